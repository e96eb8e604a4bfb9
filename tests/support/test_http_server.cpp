#include "support/test_http_server.h"

#include "net/self_signed_certificate.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QSslCertificate>
#include <QSslKey>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QSslServer>
#endif
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QUrl loopbackUrl(const QString &scheme, quint16 port, const QString &path)
{
    // The path may carry a query: set it through the text form so "?" is not escaped.
    return QUrl(scheme + u"://127.0.0.1:"_s + QString::number(port) + (path.startsWith(u'/') ? u""_s : u"/"_s)
        + path);
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

} // namespace

// The first match wins when a header is repeated. An absent header reads as an empty value.
QByteArray TestHttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

TestHttpReply TestHttpReply::text(QByteArray body, int status)
{
    return { status, { { "Content-Type", "text/plain; charset=utf-8" } }, std::move(body) };
}

TestHttpReply TestHttpReply::json(QByteArray body, int status)
{
    return { status, { { "Content-Type", "application/json" } }, std::move(body) };
}

TestHttpReply TestHttpReply::redirect(QByteArray location, int status)
{
    return { status, { { "Location", std::move(location) } }, {} };
}

TestHttpReply TestHttpReply::empty(int status)
{
    return { status, {}, {} };
}

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
    , _server(std::make_unique<QHttpServer>())
    , _fallback([](const TestHttpRequest &) { return TestHttpReply::text("not found", 404); })
{
    // No QHttpServer routes at all: every request lands here, whatever its method, and the
    // dispatch by exact path stays ours. Qt 6.8 passes the responder by reference and keeps
    // headers in QHttpHeaders; 6.4 moves the responder in and keeps headers as pairs.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    _server->setMissingHandler(this, [this](const QHttpServerRequest &request, QHttpServerResponder &responder) {
        responder.sendResponse(answer(request));
    });
#else
    _server->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        answer(request).write(std::move(responder));
    });
#endif
}

QHttpServerResponse TestHttpServer::answer(const QHttpServerRequest &request)
{
    TestHttpRequest received;
    received.method = methodName(request.method());
    received.path = request.url().path();
    received.query = request.query();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    received.headers = request.headers().toListOfPairs();
#else
    received.headers = request.headers();
#endif
    received.body = request.body();
    _requests.append(received);

    const Handler &handler = _routes.contains(received.path) ? _routes[received.path] : _fallback;
    TestHttpReply reply = handler(received);

    QByteArray contentType;
    for (const auto &[name, value] : std::as_const(reply.headers)) {
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            contentType = value;
    }
    // A HEAD answer carries no body; QHttpServer would send one and spoil the
    // connection for the next request.
    QByteArray body = received.method == "HEAD" ? QByteArray() : reply.body;
    QHttpServerResponse response(
        contentType, std::move(body), static_cast<QHttpServerResponse::StatusCode>(reply.status));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QHttpHeaders headers = response.headers();
#endif
    for (const auto &[name, value] : std::as_const(reply.headers)) {
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            continue;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        headers.append(name, value);
#else
        response.addHeader(name, value);
#endif
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    response.setHeaders(std::move(headers));
#endif
    return response;
}

TestHttpServer::~TestHttpServer() = default;

void TestHttpServer::useTls(const QSslConfiguration &configuration)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    _tlsConfiguration = configuration;
#else
    _server->sslSetup(configuration);
#endif
    _tls = true;
}

bool TestHttpServer::start(quint16 port)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Qt 6.8 serves on a listening server of ours; the HTTP server adopts it as a child.
    QTcpServer *listener = nullptr;
    if (_tls) {
        auto *tlsListener = new QSslServer;
        tlsListener->setSslConfiguration(_tlsConfiguration);
        listener = tlsListener;
    } else {
        listener = new QTcpServer;
    }
    if (!listener->listen(QHostAddress::LocalHost, port) || !_server->bind(listener)) {
        delete listener;
        return false;
    }
    _port = listener->serverPort();
#else
    _port = _server->listen(QHostAddress::LocalHost, port);
#endif
    return _port != 0;
}

QUrl TestHttpServer::url(const QString &path) const
{
    return loopbackUrl(_tls ? u"https"_s : u"http"_s, _port, path);
}

void TestHttpServer::route(const QString &path, Handler handler)
{
    _routes.insert(path, std::move(handler));
}

void TestHttpServer::setFallback(Handler handler)
{
    _fallback = std::move(handler);
}

// qFail records the failure but does not leave the test function, hence the empty request for the
// caller to go on with.
TestHttpRequest TestHttpServer::lastRequest() const
{
    if (_requests.isEmpty()) {
        QTest::qFail("the test server received no request", __FILE__, __LINE__);
        return {};
    }
    return _requests.constLast();
}

RawHttpServer::RawHttpServer(Mode mode, QObject *parent)
    : QObject(parent)
    , _mode(mode)
{
    connect(&_server, &QTcpServer::newConnection, this, &RawHttpServer::onConnection);
}

bool RawHttpServer::start(quint16 port)
{
    return _server.listen(QHostAddress::LocalHost, port);
}

QUrl RawHttpServer::url(const QString &path) const
{
    return loopbackUrl(u"http"_s, port(), path);
}

// Each byte depends only on its position in the body: offset 24 and size 4 give "yzab". A test can
// thus check any range without keeping the whole body.
QByteArray RawHttpServer::pattern(qint64 offset, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char('a' + (offset + i) % 26);
    return bytes;
}

void RawHttpServer::onConnection()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied
    // each time.
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        ++_connections;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        switch (_mode) {
        case Mode::Silent:
            // Reads and drops what arrives, so the client can finish sending and then waits for an
            // answer that never comes.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            break;
        case Mode::HangUp:
            socket->abort();
            socket->deleteLater();
            break;
        case Mode::Stream: {
            // The request may arrive in pieces, so they are gathered until the blank line that
            // ends the headers. The lambda owns the buffer, which lives as long as the connection
            // to the slot.
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                // The property marks a socket already being served, so further data does not start
                // a second response.
                if (!socket->property("streaming").isNull() || !received->contains("\r\n\r\n"))
                    return;
                socket->setProperty("streaming", true);
                received->clear();
                startStreaming(socket);
            });
            break;
        }
        }
    }
}

// `head` must hold the status line and any headers, each ended by CRLF, because more header lines
// are appended to it. With a negative length no Content-Length is sent, and the client can tell
// the end of the body only by the close.
void RawHttpServer::startStreaming(QTcpSocket *socket)
{
    QByteArray head = _body.head;
    if (_body.length >= 0)
        head += "Content-Length: " + QByteArray::number(_body.length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // The position is kept on the socket, so each connection streams from the start on its own.
    socket->setProperty("offset", qint64(0));
    // Without an interval the socket sets the pace: a new chunk is queued once less than one chunk
    // is waiting, which keeps memory bounded for a long body. With an interval, the timer in
    // sendMore does this instead.
    if (_body.intervalMs == 0)
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
            if (socket->bytesToWrite() < _body.chunkSize)
                sendMore(socket);
        });
    sendMore(socket);
}

// Sends one chunk, then closes or arranges the next. With length 100, chunkSize 64 and closeAfter
// 80, the first call sends bytes 0 to 63, the second sends 16 more and closes 20 bytes short of
// the announced length.
void RawHttpServer::sendMore(QTcpSocket *socket)
{
    // Still called while the last bytes drain after disconnectFromHost(), as those also emit
    // bytesWritten; the state is then no longer connected and nothing more may be queued.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 offset = socket->property("offset").toLongLong();
    qint64 end = offset + _body.chunkSize;
    if (_body.length >= 0)
        end = qMin(end, _body.length);
    if (_body.closeAfter >= 0)
        end = qMin(end, _body.closeAfter);
    // A length of 0 writes nothing and still reaches the close below.
    if (end > offset) {
        socket->write(pattern(offset, end - offset));
        // Counts bytes handed to the sockets, summed over all connections; the client may not have
        // received them yet.
        _bytesSent += end - offset;
        socket->setProperty("offset", end);
    }
    // With neither limit set, both stay false and the stream runs until the client leaves.
    const bool cut = _body.closeAfter >= 0 && end >= _body.closeAfter;
    const bool done = _body.length >= 0 && end >= _body.length;
    if (cut || done) {
        // Closes only after the queued bytes are written, so the client receives the final chunk.
        socket->disconnectFromHost();
        return;
    }
    // The socket is the timer's context, so a pending call is dropped if the socket is deleted
    // first.
    if (_body.intervalMs > 0)
        QTimer::singleShot(_body.intervalMs, socket, [this, socket] { sendMore(socket); });
}

// Any early return before the end of the filler loop leaves without setting _stalled, so a caller
// has to check that the stall was reached.
StalledListener::StalledListener()
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listener < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so bind() chooses one and getsockname() writes it back into
    // `address`, which the fillers then connect to.
    socklen_t length = sizeof address;
    // Backlog 0: Linux queues one finished handshake, and drops the SYN of any connection
    // beyond that while nobody accepts.
    if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(_listener, 0) != 0
        || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    _port = ntohs(address.sin_port);

    // Connect fillers until one no longer gets through: from then on the queue is full.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Non-blocking, because a blocking connect() to the full queue would hang here just as it
        // is meant to for the client under test.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0)
            return;
        if (::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            _fillers.append(filler);
            continue;
        }
        pollfd waiting { filler, POLLOUT, 0 };
        int error = 0;
        socklen_t errorLength = sizeof error;
        // errno still comes from connect(), as only plain initialisations stand between. poll()
        // also reports a failed connection as writable, so SO_ERROR has to confirm that the
        // handshake succeeded within 300 ms.
        if (errno == EINPROGRESS && ::poll(&waiting, 1, 300) == 1
            && ::getsockopt(filler, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error == 0) {
            _fillers.append(filler);
            continue;
        }
        ::close(filler);
        // At least one filler must have got through; otherwise the failure says nothing about a
        // full queue. If all eight attempts connect, the loop ends without reaching this.
        _stalled = !_fillers.isEmpty();
        return;
    }
}

StalledListener::~StalledListener()
{
    for (int filler : std::as_const(_fillers))
        ::close(filler);
    if (_listener >= 0)
        ::close(_listener);
}

QUrl StalledListener::url(const QString &path) const
{
    return loopbackUrl(u"http"_s, _port, path);
}

QSslConfiguration selfSignedServerConfiguration()
{
    return SelfSignedCertificate::generate(u"127.0.0.1"_s, { u"IP:127.0.0.1"_s }, 1).serverConfiguration();
}
