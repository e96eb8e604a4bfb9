#include "net/http_server.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <boost/beast/http/status.hpp>

#include <algorithm>

namespace {

QByteArray reasonPhrase(int status)
{
    namespace http = boost::beast::http;
    const auto text = http::obsolete_reason(http::int_to_status(unsigned(status)));
    return text.empty() ? QByteArray("Status") : QByteArray(text.data(), qsizetype(text.size()));
}

// The bytes of an answer. Every answer ends its connection.
QByteArray serialize(const HttpServerResponse &response, bool headRequest)
{
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers) {
        // A value with a line break would let a caller's text start a header of its own.
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n'))
            continue;
        out += name + ": " + value + "\r\n";
    }
    // These statuses carry neither a body nor a Content-Length. A HEAD request differs: it gets
    // the length its body would have, but not the body, so "{}" is announced as 2 and left out.
    const bool bodyless = response.status < 200 || response.status == 204 || response.status == 304;
    if (!bodyless)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!bodyless && !headRequest)
        out += response.body;
    return out;
}

// A duration of zero or less switches the deadline off, and also stops one still running from an
// earlier phase. Otherwise the countdown starts afresh.
void armTimer(QTimer &timer, std::chrono::milliseconds duration)
{
    if (duration.count() > 0)
        timer.start(duration);
    else
        timer.stop();
}

// One address, however the socket spells it: an IPv4 peer of a dual-stack listener counts with
// the same peer on an IPv4 one.
QHostAddress peerKey(const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

} // namespace

HttpServerResponse HttpServerResponse::empty(int status)
{
    HttpServerResponse response;
    response.status = status;
    return response;
}

HttpServerResponse HttpServerResponse::json(QByteArray body, int status)
{
    HttpServerResponse response;
    response.status = status;
    response.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    response.body = std::move(body);
    return response;
}

namespace {

// Hands every connection over at once, its TLS handshake started: the connection counts against the
// limits from its first moment, the handshake against the head deadline, and the socket gives
// the request's bytes once they are decrypted. A handshake that fails closes the socket.
class TlsListener : public QTcpServer
{
public:
    TlsListener(QSslConfiguration configuration, QObject *parent)
        : QTcpServer(parent)
        , _configuration(std::move(configuration))
    { }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(_configuration);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }

private:
    QSslConfiguration _configuration;
};

} // namespace

// One accepted connection and its one request, from the first byte to the end of the answer.
class HttpServer::Connection : public QObject
{
public:
    // Phases normally advance in this order. An answer given early, to a bare head or a failed
    // read, skips Queued and Handling, and drop() leads to Done from any other phase.
    enum class Phase { Head, Body, Queued, Handling, Answering, Done };

    Connection(QTcpSocket *socket, HttpServer *server)
        : QObject(server)
        , _server(server)
        , _socket(socket)
        , _reader(server->_limits.headerLimit, server->_limits.bodyLimit)
        , _peer(peerKey(socket->peerAddress()))
    {
        _socket->setParent(this);
        _age.start();
        _timer.setSingleShot(true);
        _requestTimer.setSingleShot(true);
        connect(_socket, &QTcpSocket::readyRead, this, [this] { _onReadyRead(); });
        connect(_socket, &QTcpSocket::disconnected, this, [this] { _onDisconnected(); });
        connect(_socket, &QTcpSocket::bytesWritten, this, [this] { _onBytesWritten(); });
        connect(&_timer, &QTimer::timeout, this, [this] { _onDeadline(); });
        connect(&_requestTimer, &QTimer::timeout, this, [this] { _onDeadline(); });
        const Limits &limits = _server->_limits;
        // A peer that connects and says nothing holds a slot for the shortest time.
        const bool firstByteSooner = limits.firstByteTimeout.count() > 0
            && (limits.headTimeout.count() <= 0 || limits.firstByteTimeout < limits.headTimeout);
        armTimer(_timer, firstByteSooner ? limits.firstByteTimeout : limits.headTimeout);
        armTimer(_requestTimer, limits.requestTimeout);
        // Bytes may already wait in the socket.
        if (_socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(
                this, [this] { _onReadyRead(); }, Qt::QueuedConnection);
    }

    [[nodiscard]] Phase phase() const { return _phase; }
    [[nodiscard]] const QHostAddress &peer() const { return _peer; }
    // Still sending its request: nothing of it is with the handler yet.
    [[nodiscard]] bool isIdle() const { return _phase == Phase::Head || _phase == Phase::Body; }
    [[nodiscard]] qint64 bytesReceived() const { return _received; }
    [[nodiscard]] const HttpServerRequestHead &head() const { return _head; }

    // The head is copied, not moved, because answer() still needs the method to recognise HEAD.
    HttpServerRequest takeRequest()
    {
        _phase = Phase::Handling;
        return { _head, _reader.takeBody() };
    }

    // Sends `response`, then ends the connection; `finished` is called once, later, with whether
    // every byte left.
    void answer(HttpServerResponse response, std::function<void(bool)> finished = {})
    {
        if (_phase == Phase::Done)
            return;
        _phase = Phase::Answering;
        _requestTimer.stop();
        _onSent = std::move(response.onSent);
        _finished = std::move(finished);
        _socket->write(serialize(response, _head.method == "HEAD"));
        armTimer(_timer, _server->_limits.writeTimeout);
    }

    // Ends the connection at once, without an answer.
    void drop()
    {
        if (_phase == Phase::Done)
            return;
        const bool wasAnswering = _phase == Phase::Answering;
        _phase = Phase::Done;
        _timer.stop();
        _requestTimer.stop();
        _socket->disconnect(this);
        _socket->abort();
        if (wasAnswering)
            _reportSent(false);
        _server->_forget(this);
    }

private:
    void _onReadyRead()
    {
        const QByteArray bytes = _socket->readAll();
        if (_phase != Phase::Head && _phase != Phase::Body)
            return; // one request per connection: anything after it is ignored
        if (_received == 0 && !bytes.isEmpty() && _phase == Phase::Head) {
            // The first byte came: the head's own deadline, counted from the connection, runs on.
            const auto headTimeout = _server->_limits.headTimeout;
            const auto left = headTimeout - std::chrono::milliseconds(_age.elapsed());
            if (headTimeout.count() > 0 && left.count() <= 0) {
                drop();
                return;
            }
            armTimer(_timer, headTimeout.count() > 0 ? left : headTimeout);
        }
        _received += bytes.size();
        _reader.feed(bytes);
        if (_reader.headComplete() && _phase == Phase::Head) {
            _phase = Phase::Body;
            _head = _reader.head();
            _head.peer = _socket->peerAddress();
            _server->_onHeadComplete(this);
            if (_phase != Phase::Body)
                return; // answered from the head alone
            if (_reader.state() == HttpRequestReader::State::ReadingBody
                && _head.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0
                && _head.version >= 11)
                _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        switch (_reader.state()) {
        case HttpRequestReader::State::ReadingHead:
            break; // the head deadline runs on from the connection's start
        case HttpRequestReader::State::ReadingBody:
            armTimer(_timer, _server->_limits.bodyTimeout);
            break;
        case HttpRequestReader::State::Complete:
            _timer.stop();
            _requestTimer.stop();
            _phase = Phase::Queued;
            _server->_onRequestComplete(this);
            break;
        case HttpRequestReader::State::Failed:
            _timer.stop();
            _requestTimer.stop();
            switch (_reader.failure()) {
            case HttpRequestReader::Failure::BodyTooLarge:
                _server->_onOversize(this);
                break;
            case HttpRequestReader::Failure::HeaderTooLarge:
                answer(HttpServerResponse::empty(431));
                break;
            case HttpRequestReader::Failure::Malformed:
                answer(HttpServerResponse::empty(400));
                break;
            case HttpRequestReader::Failure::None:
            case HttpRequestReader::Failure::Incomplete:
                drop();
                break;
            }
            break;
        }
    }

    void _onBytesWritten()
    {
        // The interim 100 Continue also triggers this signal, and must not be taken for the end of
        // an answer.
        if (_phase != Phase::Answering)
            return;
        if (_socket->bytesToWrite() > 0) {
            // Progress earns the reader a full new interval; only a stalled answer times out.
            armTimer(_timer, _server->_limits.writeTimeout);
            return;
        }
        // Set before disconnecting, because disconnected may be emitted inside
        // disconnectFromHost(). In the Answering phase _onDisconnected() would then drop the
        // connection and report a delivered answer as failed.
        _phase = Phase::Done;
        _timer.stop();
        _socket->disconnectFromHost();
        _reportSent(true);
        // The socket says "disconnected" once it has closed; until then the connection counts.
        if (_socket->state() == QAbstractSocket::UnconnectedState)
            _server->_forget(this);
    }

    void _onDisconnected()
    {
        if (_phase == Phase::Done) {
            _server->_forget(this);
            return;
        }
        drop();
    }

    void _onDeadline()
    {
        // Silence, a head or body that stalls or takes too long in all, or an answer nobody
        // reads: the peer has had its chance.
        drop();
    }

    void _reportSent(bool delivered)
    {
        // Later, from the event loop: the callbacks may close or delete the server, which owns
        // this connection and its socket, whose signal may be running now.
        auto onSent = std::move(_onSent);
        auto finished = std::move(_finished);
        // A moved-from std::function has an unspecified state, so both are cleared explicitly to
        // keep the callbacks from running twice.
        _onSent = nullptr;
        _finished = nullptr;
        if (!onSent && !finished)
            return;
        // With the server as context, the queued call is discarded if the server is deleted first.
        QMetaObject::invokeMethod(
            _server,
            [onSent = std::move(onSent), finished = std::move(finished), delivered] {
                if (onSent)
                    onSent(delivered);
                if (finished)
                    finished(delivered);
            },
            Qt::QueuedConnection);
    }

    HttpServer *_server;
    QTcpSocket *_socket;
    HttpRequestReader _reader;
    QHostAddress _peer;
    QElapsedTimer _age;
    qint64 _received = 0;
    QTimer _timer; // the deadline of the current phase
    QTimer _requestTimer; // the whole request, from the connection to its last byte
    Phase _phase = Phase::Head;
    HttpServerRequestHead _head;
    std::function<void(bool)> _onSent;
    std::function<void(bool)> _finished;
};

HttpServer::HttpServer(Limits limits, QObject *parent)
    : QObject(parent)
    , _limits(limits)
    , _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &HttpServer::_accept);
}

void HttpServer::useTls(const QSslConfiguration &configuration)
{
    if (_server->isListening())
        throw HttpServerException("TLS must be set before the server listens");
    auto *server = new TlsListener(configuration, this);
    connect(server, &QTcpServer::newConnection, this, &HttpServer::_accept);
    delete _server;
    _server = server;
}

HttpServer::~HttpServer()
{
    _closed = true;
    // The connections are children: they go with the server, their sockets with them.
    for (Connection *connection : std::as_const(_connections))
        connection->disconnect();
}

// Closing is final: a closed server throws here instead of listening again. A failure to bind is
// thrown too, with the socket's error text.
void HttpServer::listen(const QHostAddress &address, quint16 port)
{
    if (_closed)
        throw HttpServerException("the server is closed");
    if (!_server->listen(address, port))
        throw HttpServerException(_server->errorString().toStdString());
}

bool HttpServer::isListening() const
{
    return _server->isListening();
}

quint16 HttpServer::port() const
{
    return _server->serverPort();
}

// Answers already being written may finish; connections that are reading, queued or being handled
// are dropped.
void HttpServer::close()
{
    _closed = true;
    _server->close();
    _queue.clear();
    // drop() removes entries from _connections through _forget(), so the loop walks a copy.
    const QList<Connection *> connections = _connections;
    for (Connection *connection : connections) {
        if (connection->phase() != Connection::Phase::Answering
            && connection->phase() != Connection::Phase::Done)
            connection->drop();
    }
}

void HttpServer::_accept()
{
    while (_server->hasPendingConnections()) {
        QTcpSocket *socket = _server->nextPendingConnection();
        bool refuse = _closed;
        Connection *evicted = refuse ? nullptr : _evictionFor(peerKey(socket->peerAddress()), &refuse);
        if (refuse) {
            socket->abort();
            socket->deleteLater();
            if (!_closed)
                Q_EMIT connectionRefused();
            continue;
        }
        if (evicted)
            evicted->drop();
        _connections.append(new Connection(socket, this));
    }
}

HttpServer::Connection *HttpServer::_evictionFor(const QHostAddress &peer, bool *refuse) const
{
    // Closing the newcomer would let one address, or a handful, keep everyone out by holding
    // connections open; an idle one makes way instead. The one that sent the least has shown
    // the least sign of a real request, and the oldest of those has had its chance longest.
    const auto idlest = [this](const QHostAddress *only) -> Connection * {
        Connection *chosen = nullptr;
        for (Connection *connection : _connections) {
            if (!connection->isIdle() || (only && connection->peer() != *only))
                continue;
            if (!chosen || connection->bytesReceived() < chosen->bytesReceived())
                chosen = connection;
        }
        return chosen;
    };
    const auto fromPeer = std::count_if(_connections.cbegin(), _connections.cend(),
        [&peer](const Connection *connection) { return connection->peer() == peer; });
    Connection *evicted = nullptr;
    if (_limits.maxConnectionsPerPeer > 0 && fromPeer >= _limits.maxConnectionsPerPeer)
        evicted = idlest(&peer);
    else if (_connections.size() >= _limits.maxConnections)
        evicted = idlest(nullptr);
    else
        return nullptr;
    *refuse = evicted == nullptr;
    return evicted;
}

// An empty result lets the request go on to its body, while an exception becomes a 500 answer.
void HttpServer::_onHeadComplete(Connection *connection)
{
    if (!_headHandler)
        return;
    std::optional<HttpServerResponse> response;
    try {
        response = _headHandler(connection->head());
    } catch (...) {
        response = HttpServerResponse::empty(500);
    }
    if (response)
        connection->answer(std::move(*response));
}

void HttpServer::_onRequestComplete(Connection *connection)
{
    _queue.emplace_back(connection);
    _dispatchNext();
}

// Answers 413 unless a handler decides otherwise. An empty result or an exception from that
// handler ends the connection without an answer.
void HttpServer::_onOversize(Connection *connection)
{
    std::optional<HttpServerResponse> response = HttpServerResponse::empty(413);
    if (_oversizeHandler) {
        try {
            response = _oversizeHandler(connection->head());
        } catch (...) {
            response = std::nullopt;
        }
    }
    if (response)
        connection->answer(std::move(*response));
    else
        connection->drop();
}

void HttpServer::_forget(Connection *connection)
{
    // A connection can be forgotten twice, from _onBytesWritten() and from _onDisconnected(), and
    // only the first removal schedules the deletion. That is deferred because the connection's own
    // methods may still be on the stack.
    if (_connections.removeAll(connection) > 0)
        connection->deleteLater();
}

void HttpServer::_dispatchNext()
{
    while (!_handling && !_closed && !_queue.empty()) {
        QPointer<Connection> connection = _queue.front();
        _queue.pop_front();
        if (!connection || connection->phase() != Connection::Phase::Queued)
            continue; // the peer went away while it waited
        // Set before the coroutine starts, since it runs at once up to its first suspension and
        // may already clear the flag again.
        _handling = true;
        QCoro::connect(_handle(connection, connection->takeRequest()), this, [] {});
    }
}

QCoro::Task<> HttpServer::_handle(QPointer<Connection> connection, HttpServerRequest request)
{
    // The server or the connection may be deleted while the handler is awaited, so both are held
    // by QPointer and checked afterwards.
    QPointer<HttpServer> self(this);
    std::optional<HttpServerResponse> response;
    if (_handler) {
        // Covers both a handler that throws when called and a task that fails while awaited.
        try {
            auto task = _handler(std::move(request));
            response = co_await std::move(task);
        } catch (...) {
            response = HttpServerResponse::empty(500);
        }
    } else {
        response = HttpServerResponse::empty(404);
    }
    if (!self)
        co_return;
    // Frees the handler slot and starts the next request. It checks the server again because an
    // onSent callback run just before may have deleted it.
    const auto next = [self](bool) {
        if (!self)
            return;
        self->_handling = false;
        self->_dispatchNext();
    };
    // The peer left, or close() dropped the connection, while the handler worked: the answer is
    // reported as undelivered and the queue moves on.
    if (!connection || connection->phase() != Connection::Phase::Handling) {
        if (response && response->onSent)
            response->onSent(false);
        next(false);
    } else if (!response) {
        connection->drop();
        next(false);
    } else {
        // The slot is freed only when the answer has left or failed, so a slow reader holds back
        // the queue for as long as the write deadline allows.
        connection->answer(std::move(*response), next);
    }
}
