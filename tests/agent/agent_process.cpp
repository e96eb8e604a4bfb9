/*
 * Runs the agent binary as a child process, talks raw HTTP to it, and plays the Docker Engine on a
 * local socket. The constructor lays out the configuration folder, and a start then waits until
 * the agent's printed output gives its port and, over TLS, its fingerprint. Those two values are
 * what rawExchange() and the tests need to connect, so a start has to succeed first. The fake
 * engine needs no thread of its own: it answers from Qt signals, so the test's event loop must be
 * running while the agent asks it something.
 */
#include "agent_process.h"

#include "core/certificate_pin.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSslSocket>

#include <memory>

using namespace Qt::StringLiterals;

// The files are written here, before a start, because the agent is given this folder with
// --config-dir. The token file is narrowed to its owner's read and write.
AgentProcess::AgentProcess(const QByteArray &services)
{
    QFile file(path(u"services.yaml"_s));
    if (file.open(QIODevice::WriteOnly))
        file.write(services);
    QFile env(path(u"agent.env"_s));
    if (env.open(QIODevice::WriteOnly)) {
        env.write(QByteArray("VELMORA_AGENT_TOKEN=") + token + '\n');
        env.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
}

AgentProcess::~AgentProcess()
{
    stop();
}

bool AgentProcess::start(const QString &dockerSocket, quint16 port)
{
    return _start({ u"--config-dir"_s, folder(), u"--listen"_s, u"127.0.0.1:"_s + QString::number(port),
                      u"--docker-socket"_s, dockerSocket },
        true);
}

bool AgentProcess::startPlain(const QString &dockerSocket)
{
    return _start({ u"--config-dir"_s, folder(), u"--listen"_s, u"127.0.0.1:0"_s, u"--docker-socket"_s, dockerSocket,
                      u"--plain-http"_s },
        false);
}

// Both ways of starting end here. The output of an earlier run is cleared first, so that its
// address line cannot match for the new process.
bool AgentProcess::_start(const QStringList &arguments, bool tls)
{
    _process.setProgram(QString::fromUtf8(OAKHARBOR_AGENT_BINARY));
    _process.setArguments(arguments);
    _output.clear();
    _process.start();
    if (!_process.waitForStarted(10000))
        return false;
    // The agent prints one line with the address it serves on, then, over TLS, its certificate's
    // fingerprint.
    static const QRegularExpression listening(
        u"Listening on https://127\\.0\\.0\\.1:(\\d+)\\s+Certificate SHA-256: ([0-9a-f]{4}(?: [0-9a-f]{4}){15})"_s);
    // The white space after the digits must have arrived too: without it, a read that ends inside
    // "43127" could give port 4312.
    static const QRegularExpression listeningPlain(u"Listening on http://127\\.0\\.0\\.1:(\\d+)\\s"_s);
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && _process.state() == QProcess::Running) {
        // The wait is kept at 1 ms or more, since a negative timeout would mean waiting without
        // end.
        _process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        _output += _process.readAllStandardOutput();
        // The match runs over all the output so far, as the lines may arrive in several reads.
        const QRegularExpressionMatch match = (tls ? listening : listeningPlain).match(QString::fromUtf8(_output));
        if (match.hasMatch()) {
            _port = quint16(match.captured(1).toUInt());
            // Sixteen groups of four digits become 64 hex digits without spaces, the form the pins
            // are compared in.
            if (tls)
                _fingerprint = match.captured(2).remove(u' ');
            return true;
        }
    }
    _output += _process.readAllStandardError();
    return false;
}

void AgentProcess::stop()
{
    // Makes a second call harmless, such as the destructor's after a test's own stop().
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

QUrl AgentProcess::url() const
{
    return QUrl(u"https://127.0.0.1:"_s + QString::number(_port) + u'/');
}

QByteArray AgentProcess::servicesFile() const
{
    QFile file(path(u"services.yaml"_s));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

RawAnswer rawExchange(quint16 port, const QByteArray &head, const QList<QByteArray> &bodyPieces,
    const QString &fingerprint)
{
    QSslSocket socket;
    if (fingerprint.isEmpty()) {
        socket.connectToHost(u"127.0.0.1"_s, port);
        if (!socket.waitForConnected(5000))
            return {};
    } else {
        // Only the certificate named: what a paired program accepts.
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, &fingerprint](const QList<QSslError> &errors) {
            // Without this call the handshake fails on the certificate's errors, and the caller
            // gets status 0.
            if (matchesPin(socket.peerCertificate(), fingerprint))
                socket.ignoreSslErrors(errors);
        });
        socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
        if (!socket.waitForEncrypted(5000))
            return {};
    }
    socket.write(head);
    for (const QByteArray &piece : bodyPieces) {
        if (socket.state() != QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0)
            break; // answered already: the server stopped reading
        socket.write(piece);
        socket.waitForBytesWritten(5000);
    }
    QByteArray received = socket.readAll();
    // Reads until the server closes the connection or stays silent for five seconds.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        received += socket.readAll();
    received += socket.readAll();

    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (!received.startsWith("HTTP/1.1 ") || headEnd < 0)
        return {};
    // In "HTTP/1.1 404 Not Found" the status is the three characters from offset 9; the body
    // starts after the four bytes of the blank line and is not unchunked.
    return { received.mid(9, 3).toInt(), received.mid(headEnd + 4) };
}

FakeDockerEngine::FakeDockerEngine(QString path)
    : _path(std::move(path))
{
    connect(&_server, &QLocalServer::newConnection, this, &FakeDockerEngine::_onConnection);
}

bool FakeDockerEngine::start()
{
    // A socket file left at the path would make listen() fail.
    QLocalServer::removeServer(_path);
    return _server.listen(_path);
}

void FakeDockerEngine::stop()
{
    _server.close();
    QLocalServer::removeServer(_path);
}

QByteArray FakeDockerEngine::plainAnswer(const QByteArray &body, int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray FakeDockerEngine::chunkedAnswer(const QByteArray &body)
{
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    // A body of 250 bytes goes out as chunks of 100, 100 and 50, announced in hex as 64, 64 and
    // 32.
    for (qsizetype at = 0; at < body.size(); at += 100) {
        const QByteArray chunk = body.mid(at, 100);
        answer += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return answer + "0\r\n\r\n";
}

void FakeDockerEngine::_onConnection()
{
    while (QLocalSocket *socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Each connection has its own buffer, kept alive by the lambda that holds it.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            const qsizetype headEnd = received->indexOf("\r\n\r\n");
            // A head may come in parts; nothing is answered before its blank line.
            if (headEnd < 0 || received->isEmpty())
                return;
            requestLines.append(received->first(received->indexOf("\r\n")));
            received->clear();
            socket->write(answer);
            socket->flush();
            // Closes once the pending bytes are written, so the answer's end is also the
            // connection's.
            socket->disconnectFromServer();
        });
    }
}
