#pragma once

#include <QSslConfiguration>
#include <QString>

// The agent's own TLS certificate: `agent.crt` and its key `agent.key` (owner-only) in the
// configuration folder, beside agent.env. No public authority vouches for an address on the home
// network, so the program pins this certificate by its SHA-256 fingerprint, which the pairing
// text carries; the token only ever travels inside that TLS.
namespace AgentCertificate {

QString certificatePath(const QString &configDirectory);
QString keyPath(const QString &configDirectory);

// Makes a new certificate and key when the folder has none yet; true when it made them. Throws
// AgentSetupError when one of the two files is missing or cannot be written.
bool ensure(const QString &configDirectory);

// Replaces the certificate and key by new ones; every paired device must then be paired again.
// Throws AgentSetupError.
void renew(const QString &configDirectory);

// The folder's certificate and key as a server configuration. Throws AgentSetupError when they
// cannot be read or do not belong together.
QSslConfiguration serverConfiguration(const QString &configDirectory);

// Lower-case hex SHA-256 of the certificate's DER, as the program pins it.
QString fingerprint(const QSslConfiguration &configuration);

} // namespace AgentCertificate
