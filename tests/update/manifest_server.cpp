/*
 * Runs an HTTPS server on the test's own event loop and writes scripted answers straight to the
 * sockets. The constructor makes the process trust the certificate; start() then picks the port
 * that authority() and site() report. Each connection gathers bytes up to the blank line, records
 * the request, asks the responder for an answer, and writes head and body with their delays before
 * closing. A test must keep the event loop running while its client waits. sampleManifest() builds
 * the JSON that tests alter and serve.
 */
#include "manifest_server.h"

#include "support/test_http_server.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

ManifestServer::ManifestServer(QObject *parent)
    : QObject(parent)
    , _tls(selfSignedServerConfiguration())
    , _previousDefault(QSslConfiguration::defaultConfiguration())
{
    _server.setSslConfiguration(_tls);
    QSslConfiguration trusting = _previousDefault;
    trusting.addCaCertificate(_tls.localCertificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &ManifestServer::onConnection);
}

ManifestServer::~ManifestServer()
{
    // The default is process-wide, so servers that live at the same time must be destroyed in
    // reverse order of their creation.
    QSslConfiguration::setDefaultConfiguration(_previousDefault);
}

bool ManifestServer::start()
{
    return _server.listen(QHostAddress::LocalHost, 0);
}

QString ManifestServer::authority() const
{
    // QTcpServer reports port 0 while it is not listening, so read this after start() and before
    // close().
    return u"127.0.0.1:"_s + QString::number(_server.serverPort());
}

UpdateSite ManifestServer::site() const
{
    return *UpdateSite::fromAuthority(authority());
}

void ManifestServer::serve(const QByteArray &json)
{
    _responder = [json](const QByteArray &) { return answer(200, json); };
}

ManifestServer::Answer ManifestServer::answer(int status, const QByteArray &body, bool announceLength, QByteArray extraHeaders)
{
    Answer result;
    // Each line in `extraHeaders` must bring its own CRLF.
    result.head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n"
        + extraHeaders;
    if (announceLength)
        result.head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    result.head += "Connection: close\r\n";
    result.body = body;
    return result;
}

void ManifestServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *next = _server.nextPendingConnection()) {
        QPointer socket = qobject_cast<QSslSocket *>(next);
        connect(next, &QTcpSocket::disconnected, next, &QObject::deleteLater);
        // Shared because the connected slot and the direct call below use copies of the lambda,
        // which must fill one buffer.
        auto received = std::make_shared<QByteArray>();
        const auto onReadable = [this, socket, received] {
            if (!socket || received->contains("\r\n\r\n"))
                return;
            *received += socket->readAll();
            if (!received->contains("\r\n\r\n"))
                return;
            // Recorded before any delay, so a test can see the request while its answer is still
            // held back.
            _requests.append(*received);
            const Answer answer = _responder ? _responder(*received) : ManifestServer::answer(404, {});
            const auto writeBody = [socket, answer] {
                if (!socket)
                    return;
                socket->write(answer.body);
                // Sends what is still queued, then closes; without a Content-Length, this is what
                // ends the body.
                socket->disconnectFromHost();
            };
            const auto writeHead = [socket, answer, writeBody] {
                if (!socket)
                    return;
                // The blank line is added only here, so responders can still append header lines
                // to `head`.
                socket->write(answer.head + "\r\n");
                if (answer.bodyDelayMs > 0)
                    QTimer::singleShot(answer.bodyDelayMs, socket, writeBody);
                else
                    writeBody();
            };
            if (answer.headDelayMs > 0)
                QTimer::singleShot(answer.headDelayMs, socket, writeHead);
            else
                writeHead();
        };
        connect(next, &QTcpSocket::readyRead, next, onReadable);
        // The request may have come with the end of the handshake, before anyone listened.
        if (next->bytesAvailable() > 0)
            onReadable();
    }
}

OrderedJson sampleManifest(const QString &site, const QString &platform)
{
    const bool windows = platform == u"windows"_s;
    OrderedJson entry;
    entry["version"] = "1.4.0";
    entry["build"] = 41;
    entry["minimumOs"] = windows ? 19041 : 231;
    entry["bytes"] = 48'213'760;
    entry["sha256"] = std::string(64, 'a');
    entry["notes"] = "Faster start.\nThe vault locks on time.";
    entry["releasedAt"] = "2024-05-01T10:00:00Z";
    entry["architecture"] = "x64";
    const QString downloadUrl = u"https://"_s + site + u"/releases/oakharbor/1.4.0/oakharbor_1.4.0_amd64"_s
        + (windows ? u".exe"_s : u".deb"_s);
    entry["downloadUrl"] = downloadUrl.toStdString();
    OrderedJson manifest;
    manifest["schema"] = 2;
    manifest["product"] = "oakharbor";
    manifest["channel"] = "public";
    manifest["releases"][platform.toStdString()] = entry;
    return manifest;
}
