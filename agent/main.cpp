// oakharbor-agent: the companion that runs beside Homepage and lets Oakharbor edit its
// services.yaml, list the Docker containers and share the household's network settings.
#include "agent/agent_certificate.h"
#include "agent/agent_error.h"
#include "agent/agent_pairing.h"
#include "agent/agent_server.h"
#include "agent/agent_token.h"
#include "core/durable_file.h"
#include "platform/core_dumps.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Returns the exit status, so callers can report and leave in one statement.
int fail(const std::string &message)
{
    std::fprintf(stderr, "oakharbor-agent: %s\n", message.c_str());
    return 1;
}

// The address, token and fingerprint a device pairs with, for an agent of `directory` reached at
// `address`. Throws AgentSetupError.
std::string pairingText(const QString &directory, const QString &address)
{
    const QByteArray token = AgentToken::readFromEnvFile(directory);
    const QString fingerprint = AgentCertificate::fingerprint(AgentCertificate::serverConfiguration(directory));
    return AgentPairing::text(address, token, fingerprint).toStdString();
}

// The install step: a new token in DIR/agent.env and the certificate beside it; prints the token,
// then the pairing text, once, for the person setting up Oakharbor. An existing token is only
// replaced on request, since every device uses it.
int generateToken(const QString &directory, bool force, const QString &address)
{
    if (!QDir().mkpath(directory))
        return fail("cannot create " + directory.toStdString());
    if (!force) {
        try {
            AgentToken::readFromEnvFile(directory);
            return fail(AgentToken::envFilePath(directory).toStdString()
                + " already holds a token; --force replaces it (every device then needs the new one)");
        } catch (const AgentSetupError &) {
            // No token yet: make one.
        }
    }
    const QByteArray token = AgentToken::generate();
    try {
        AgentToken::writeToEnvFile(directory, token);
        AgentCertificate::ensure(directory);
        std::printf("%s\n%s\n", token.constData(), pairingText(directory, address).c_str());
    } catch (const FileError &error) {
        return fail(error.what());
    } catch (const AgentSetupError &error) {
        return fail(error.what());
    }
    return 0;
}

// A new certificate in place of the old one: what to do when its key may have leaked.
int newCertificate(const QString &directory, const QString &address)
{
    try {
        AgentCertificate::renew(directory);
        std::fprintf(stderr, "oakharbor-agent: new certificate made; pair every device again with:\n");
        std::printf("%s\n", pairingText(directory, address).c_str());
    } catch (const AgentSetupError &error) {
        return fail(error.what());
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    disableCoreDumps(); // before any secret is in memory
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"oakharbor-agent"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Companion of Oakharbor beside a Homepage dashboard."_s);
    parser.addHelpOption();
    const QCommandLineOption configDirectory(u"config-dir"_s,
        u"Folder of services.yaml, agent.env, backups/ and the shared network settings."_s, u"DIR"_s);
    const QCommandLineOption listen(u"listen"_s, u"Address and port to serve on (default 0.0.0.0:3001)."_s,
        u"HOST:PORT"_s, u"0.0.0.0:3001"_s);
    const QCommandLineOption dockerSocket(u"docker-socket"_s, u"The Docker Engine's socket."_s, u"PATH"_s,
        QString::fromLatin1(DockerClient::defaultSocket));
    const QCommandLineOption generate(u"generate-token"_s,
        u"Write a new access token into DIR/agent.env (owner-only) and print it."_s);
    const QCommandLineOption force(u"force"_s, u"With --generate-token: replace an existing token."_s);
    const QCommandLineOption renew(u"new-certificate"_s,
        u"Replace the certificate DIR/agent.crt and its key, and print the new pairing text."_s);
    const QCommandLineOption pairing(u"pairing-text"_s, u"Print the pairing text (address, token, fingerprint)."_s);
    const QCommandLineOption pairingAddress(u"pairing-address"_s,
        u"The https address devices reach the agent at, for the pairing text (default: from --listen)."_s,
        u"URL"_s);
    const QCommandLineOption plainHttp(u"plain-http"_s,
        u"Serve plain HTTP instead of HTTPS; only on a loopback address, behind a proxy that speaks TLS."_s);
    const QCommandLineOption backupsKept(u"backups-kept"_s,
        u"Copies of services.yaml kept in DIR/backups, the newest first (default 20, 1 to 1000)."_s, u"N"_s,
        QString::number(BackupStore::defaultKeep));
    parser.addOptions({ configDirectory, listen, dockerSocket, generate, force, renew, pairing, pairingAddress,
        plainHttp, backupsKept });
    parser.process(application);

    if (!parser.isSet(configDirectory))
        return fail("--config-dir DIR is required");
    const QString directory = QDir::cleanPath(QDir::current().absoluteFilePath(parser.value(configDirectory)));
    const auto address = AgentServer::parseListenAddress(parser.value(listen));
    if (!address)
        return fail("--listen wants HOST:PORT, for example 0.0.0.0:3001 or [::1]:3001");
    const QString shownAddress = parser.isSet(pairingAddress)
        ? parser.value(pairingAddress)
        : AgentPairing::addressFor(address->first, address->second);
    if (parser.isSet(generate))
        return generateToken(directory, parser.isSet(force), shownAddress);
    if (parser.isSet(renew))
        return newCertificate(directory, shownAddress);
    if (parser.isSet(pairing)) {
        try {
            std::printf("%s\n", pairingText(directory, shownAddress).c_str());
            return 0;
        } catch (const AgentSetupError &error) {
            return fail(error.what());
        }
    }
    // Plain HTTP would carry the token in clear across whatever network lies between.
    if (parser.isSet(plainHttp) && !address->first.isLoopback())
        return fail("--plain-http only on a loopback address (127.0.0.1 or [::1]); the token must not cross a "
                    "network in clear");

    AgentServer::Options options;
    options.configDirectory = directory;
    options.address = address->first;
    options.port = address->second;
    options.dockerSocket = parser.value(dockerSocket);
    options.tls = !parser.isSet(plainHttp);
    bool keptIsNumber = false;
    options.backupsKept = parser.value(backupsKept).toInt(&keptIsNumber);
    if (!keptIsNumber || options.backupsKept < BackupStore::minimumKeep || options.backupsKept > BackupStore::maximumKeep)
        return fail("--backups-kept wants a number from 1 to 1000");
    try {
        AgentServer server(options);
        struct stat info {};
        const QByteArray env = QFile::encodeName(AgentToken::envFilePath(directory));
        if (::stat(env.constData(), &info) == 0 && (info.st_mode & 077) != 0)
            std::fprintf(stderr, "oakharbor-agent: warning: %s can be read by other users; chmod 600 it\n",
                env.constData());
        server.listen();
        const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
            ? u'[' + options.address.toString() + u']'
            : options.address.toString();
        // One line that a launcher reads to learn the port the system chose, then the fingerprint
        // a device compares when it pairs without the pairing text. The token is never printed
        // here: this output ends up in logs.
        std::printf("Listening on %s://%s:%u\n", options.tls ? "https" : "http", host.toUtf8().constData(),
            unsigned(server.port()));
        if (options.tls) {
            // In groups of four, as the program shows it for comparing.
            QString grouped = server.certificateFingerprint();
            for (qsizetype at = grouped.size() - 4; at > 0; at -= 4)
                grouped.insert(at, u' ');
            std::printf("Certificate SHA-256: %s\n", grouped.toLatin1().constData());
        }
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const AgentSetupError &error) {
        return fail(error.what());
    } catch (const HttpServerException &error) {
        return fail(std::string("cannot listen on ") + parser.value(listen).toStdString() + ": " + error.what());
    }
}
