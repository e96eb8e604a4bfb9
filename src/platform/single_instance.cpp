#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// One line of text; a link is far shorter.
constexpr qint64 maximumMessage = 64 * 1024;
constexpr int readDeadlineMs = 2000;
// sun_path holds 108 bytes with its terminating zero; a path that does not fit cannot be listened on.
constexpr qsizetype longestSocketPath = 107;

// Whether the process at the other end runs as this user. The socket file is owner-only already;
// this also holds where the folder is shared or its permissions were loosened.
bool sameUser(QLocalSocket *socket)
{
#ifdef Q_OS_LINUX
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
#else
    Q_UNUSED(socket);
    return true; // the named pipe is created for this user only
#endif
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent)
    , _path(key)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::keyFor(const QString &dataDirectory)
{
    // One folder, however it is written: symbolic links resolved, no trailing separator.
    const QFileInfo folder(dataDirectory);
    const QString canonical
        = folder.exists() ? folder.canonicalFilePath() : QDir::cleanPath(folder.absoluteFilePath());
    const QString inFolder = QDir(canonical).filePath(u"instance.socket"_s);
    if (QFile::encodeName(inFolder).size() <= longestSocketPath)
        return inFolder;
    // Qt gives the runtime folder only when it exists and is the user's own (0700); the shared
    // temporary folder is never a fallback.
    const QString runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
        ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
        : QString();
    if (runtime.isEmpty())
        return inFolder; // too long to listen on: this profile runs without the hand-over
    const QByteArray hash
        = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(runtime).filePath(u"oakharbor-"_s + QString::fromLatin1(hash));
}

bool SingleInstance::sendToRunning(const QString &message, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(_path);
    if (!socket.waitForConnected(int(timeout.count())))
        return false;
    // The link carries the transfer's key: it goes to this user's own program or to nobody.
    if (!sameUser(&socket))
        return false;
    QString line = message;
    line.remove(u'\n').remove(u'\r');
    socket.write(line.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(int(timeout.count())))
        return false;
    // The running instance answers once it has the message.
    if (!socket.waitForReadyRead(int(timeout.count())))
        return false;
    return socket.readLine(16).startsWith("ok");
}

bool SingleInstance::listen()
{
    if (_server)
        return _server->isListening();
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_accept);
    if (_server->listen(_path))
        return true;
    // Nobody answered on it (sendToRunning came first): a socket file left by a program that ended
    // without cleaning up.
    QLocalServer::removeServer(_path);
    return _server->listen(_path);
}

void SingleInstance::_accept()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        if (!sameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(maximumMessage);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing is not waited for.
        QTimer::singleShot(readDeadlineMs, socket, [socket] { socket->abort(); });
    }
}

void SingleInstance::_read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= maximumMessage)
            socket->abort();
        return;
    }
    const QString message = QString::fromUtf8(socket->readLine(maximumMessage)).trimmed();
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT messageReceived(message);
}
