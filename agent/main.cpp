// oakharbor-agent: the companion that runs beside Homepage and lets Oakharbor edit its
// services.yaml, list the Docker containers and share the household's network settings.
#include "agent/agent_error.h"
#include "agent/agent_server.h"
#include "agent/agent_token.h"
#include "core/durable_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

int fail(const std::string &message)
{
    std::fprintf(stderr, "oakharbor-agent: %s\n", message.c_str());
    return 1;
}

// The install step: a new token in DIR/agent.env, printed once for the person setting up
// Oakharbor. An existing token is only replaced on request, since every device uses it.
int generateToken(const QString &directory, bool force)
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
    } catch (const FileError &error) {
        return fail(error.what());
    }
    std::printf("%s\n", token.constData());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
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
    const QCommandLineOption backupsKept(u"backups-kept"_s,
        u"Copies of services.yaml kept in DIR/backups, the newest first (default 20, 1 to 1000)."_s, u"N"_s,
        QString::number(BackupStore::defaultKeep));
    parser.addOptions({ configDirectory, listen, dockerSocket, generate, force, backupsKept });
    parser.process(application);

    if (!parser.isSet(configDirectory))
        return fail("--config-dir DIR is required");
    const QString directory = QDir::cleanPath(QDir::current().absoluteFilePath(parser.value(configDirectory)));
    if (parser.isSet(generate))
        return generateToken(directory, parser.isSet(force));

    const auto address = AgentServer::parseListenAddress(parser.value(listen));
    if (!address)
        return fail("--listen wants HOST:PORT, for example 0.0.0.0:3001 or [::1]:3001");

    AgentServer::Options options;
    options.configDirectory = directory;
    options.address = address->first;
    options.port = address->second;
    options.dockerSocket = parser.value(dockerSocket);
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
        // One line that a launcher reads to learn the port the system chose.
        std::printf("Listening on http://%s:%u\n", host.toUtf8().constData(), unsigned(server.port()));
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const AgentSetupError &error) {
        return fail(error.what());
    } catch (const HttpServerException &error) {
        return fail(std::string("cannot listen on ") + parser.value(listen).toStdString() + ": " + error.what());
    }
}
