/*
 * Creates, replaces and loads the PEM certificate and key with which the agent serves TLS. ensure
 * and renew share one helper that generates a pair and writes both files; serverConfiguration
 * reads them back from disk, so a pair must exist before it is called, and fingerprint hashes the
 * certificate of the configuration it returns.
 */
#include "agent/agent_certificate.h"

#include "agent/agent_error.h"
#include "core/durable_file.h"
#include "net/self_signed_certificate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSslKey>

using namespace Qt::StringLiterals;

namespace {

// Long enough never to lapse under a running household: the pin, not the dates, is what the
// program checks.
constexpr int validDays = 3650;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AgentSetupError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    return file.readAll();
}

void write(const QString &configDirectory)
{
    const SelfSignedCertificate made
        = SelfSignedCertificate::generate(u"oakharbor-agent"_s, { u"DNS:localhost"_s, u"IP:127.0.0.1"_s }, validDays);
    if (made.isNull())
        throw AgentSetupError("OpenSSL could not make a certificate");
    // A FileError becomes an AgentSetupError here, so callers of ensure and renew handle a failed
    // write like a failed generation.
    try {
        // The key first: a certificate without its key would be served by nobody.
        durable::replaceFile(AgentCertificate::keyPath(configDirectory), made.keyPem, FileAccess::OwnerOnly);
        durable::replaceFile(AgentCertificate::certificatePath(configDirectory), made.certificatePem);
    } catch (const FileError &error) {
        throw AgentSetupError(error.what());
    }
}

} // namespace

namespace AgentCertificate {

QString certificatePath(const QString &configDirectory)
{
    return configDirectory + u"/agent.crt"_s;
}

QString keyPath(const QString &configDirectory)
{
    return configDirectory + u"/agent.key"_s;
}

bool ensure(const QString &configDirectory)
{
    const bool hasCertificate = QFileInfo::exists(certificatePath(configDirectory));
    const bool hasKey = QFileInfo::exists(keyPath(configDirectory));
    if (hasCertificate && hasKey)
        return false;
    // Both files present has already returned, so equal flags here mean that neither exists and a
    // first pair can be made. With only agent.key present, hasKey is true and the message names
    // agent.crt.
    if (hasCertificate != hasKey)
        // Making a new pair here would silently break every pairing: say so instead.
        throw AgentSetupError((hasKey ? certificatePath(configDirectory) : keyPath(configDirectory)).toStdString()
            + " is missing; --new-certificate makes a new pair (every device then pairs again)");
    write(configDirectory);
    return true;
}

void renew(const QString &configDirectory)
{
    // Unlike ensure, this does not look at what exists, so it also gets a folder out of the
    // half-present state that ensure refuses.
    write(configDirectory);
}

QSslConfiguration serverConfiguration(const QString &configDirectory)
{
    const SelfSignedCertificate stored { readFile(certificatePath(configDirectory)), readFile(keyPath(configDirectory)) };
    const QSslConfiguration configuration = stored.serverConfiguration();
    // An unreadable file has already thrown in readFile; a null certificate means the file was
    // read but yielded none.
    if (configuration.localCertificate().isNull())
        throw AgentSetupError(certificatePath(configDirectory).toStdString() + " holds no PEM certificate");
    if (configuration.privateKey().isNull())
        throw AgentSetupError(keyPath(configDirectory).toStdString() + " holds no PEM P-256 key");
    return configuration;
}

QString fingerprint(const QSslConfiguration &configuration)
{
    // The hash covers the DER bytes, so PEM line breaks do not affect it; its 32 bytes give 64 hex
    // digits.
    return QString::fromLatin1(
        QCryptographicHash::hash(configuration.localCertificate().toDer(), QCryptographicHash::Sha256).toHex());
}

} // namespace AgentCertificate
