#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The agent's access token. It lives in `agent.env` in the configuration folder, on the line
// "VELMORA_AGENT_TOKEN=<token>", readable by its owner only; the agent keeps nothing but its
// SHA-256 in memory and compares digests in constant time.
namespace AgentToken {

inline constexpr const char *variable = "VELMORA_AGENT_TOKEN";

// agent.env in `configDirectory`.
QString envFilePath(const QString &configDirectory);

// 32 random bytes from the system's secure source, base64url without padding (43 characters).
QByteArray generate();

// The token of agent.env. Throws AgentSetupError when the file cannot be read or has no
// non-empty token line. Blanks around the value, "export " before the name and one pair of
// quotes around the value are allowed, as a shell would read them.
QByteArray readFromEnvFile(const QString &configDirectory);

// Writes `token` into agent.env durably with owner-only access, replacing an existing token
// line and keeping the other lines. Throws FileError.
void writeToEnvFile(const QString &configDirectory, const QByteArray &token);

QByteArray digest(QByteArrayView token);

// Whether `presented` hashes to `expectedDigest`, in a time that does not depend on where they
// differ.
bool matches(const QByteArray &expectedDigest, QByteArrayView presented);

// The token of an "Authorization: Bearer <token>" value; empty when it has another form.
QByteArray bearerToken(QByteArrayView authorization);

} // namespace AgentToken
