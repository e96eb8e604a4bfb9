/*
 * Reads, writes and checks the agent's token. tokenOfLine alone decides what a token line is, for
 * the reader and the writer both, so they agree on which lines count. A request's Authorization
 * value goes through bearerToken and then matches, which needs only the stored digest. No state is
 * kept between calls.
 */
#include "agent/agent_token.h"

#include "agent/agent_error.h"
#include "core/durable_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The value of the token line, or none when `line` is another line.
std::optional<QByteArray> tokenOfLine(QByteArray line)
{
    // Also removes the carriage return that a file with Windows line ends leaves after the split.
    line = line.trimmed();
    if (line.startsWith("export "))
        line = line.sliced(7).trimmed();
    // The equals sign is part of the comparison, so a variable whose name merely begins the same
    // way is another line.
    const QByteArray name = QByteArray(AgentToken::variable) + '=';
    if (!line.startsWith(name))
        return std::nullopt;
    QByteArray value = line.sliced(name.size()).trimmed();
    // The size check keeps a lone quote from being taken as both ends of a pair. 'abc' gives abc,
    // while "abc' keeps its unmatched quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    // May be empty, which is not the same as none: the writer still replaces such a line, and the
    // reader reports a missing token.
    return value;
}

} // namespace

namespace AgentToken {

QString envFilePath(const QString &configDirectory)
{
    return configDirectory + u"/agent.env"_s;
}

QByteArray generate()
{
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray readFromEnvFile(const QString &configDirectory)
{
    const QString path = envFilePath(configDirectory);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AgentSetupError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    QByteArray token;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The last token line wins, as in a shell, even when its value is empty.
        if (const auto value = tokenOfLine(line))
            token = *value;
    }
    if (token.isEmpty())
        throw AgentSetupError(path.toStdString() + " has no " + variable + " line with a token");
    return token;
}

void writeToEnvFile(const QString &configDirectory, const QByteArray &token)
{
    const QString path = envFilePath(configDirectory);
    QByteArray text;
    bool replaced = false;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        QList<QByteArray> lines = existing.readAll().split('\n');
        // Splitting "a\n" gives "a" and an empty piece; kept, it would add a blank line at each
        // write.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QByteArray &line : std::as_const(lines)) {
            if (tokenOfLine(line)) {
                // Further token lines are dropped: the reader takes the last one, so an old token
                // left below would win over the new.
                if (replaced)
                    continue;
                text += QByteArray(variable) + '=' + token + '\n';
                replaced = true;
            } else {
                text += line + '\n';
            }
        }
    }
    if (!replaced)
        text += QByteArray(variable) + '=' + token + '\n';
    durable::replaceFile(path, text, FileAccess::OwnerOnly);
}

QByteArray digest(QByteArrayView token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

bool matches(const QByteArray &expectedDigest, QByteArrayView presented)
{
    const QByteArray actual = digest(presented);
    if (actual.size() != expectedDigest.size())
        return false;
    // Both digests have the same length whatever was sent; the loop never leaves early.
    unsigned char difference = 0;
    for (qsizetype index = 0; index < actual.size(); ++index)
        difference |= static_cast<unsigned char>(actual.at(index) ^ expectedDigest.at(index));
    return difference == 0;
}

QByteArray bearerToken(QByteArrayView authorization)
{
    const QByteArray value = authorization.toByteArray().trimmed();
    const qsizetype space = value.indexOf(' ');
    // The scheme is compared without case, as HTTP has it: "bearer  abc" gives "abc". A value
    // without a space has no token.
    if (space <= 0 || value.first(space).toLower() != "bearer")
        return {};
    return value.sliced(space + 1).trimmed();
}

} // namespace AgentToken
