#pragma once

#include "net/http_request_reader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QTcpServer;
class QTcpSocket;

// What the server answers to one request. The connection is closed after every answer.
struct HttpServerResponse
{
    int status = 200;
    // Sent as given; "Content-Length" and "Connection: close" are added.
    HttpFields headers;
    QByteArray body;
    // Called once the answer has left (true: every byte was handed to the system) or could not be
    // sent (false: the peer went away, or stopped reading for longer than the write deadline).
    std::function<void(bool delivered)> onSent;

    static HttpServerResponse empty(int status);
    static HttpServerResponse json(QByteArray body, int status = 200);
};

// The server could not listen (address in use, no such address).
class HttpServerException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The limits of an HttpServer (see there). Zero durations mean no deadline of that kind.
struct HttpServerLimits
{
    qint64 headerLimit = 16 * 1024;
    qint64 bodyLimit = 1024 * 1024;
    std::chrono::milliseconds firstByteTimeout { std::chrono::seconds(2) };
    std::chrono::milliseconds headTimeout { std::chrono::seconds(10) };
    std::chrono::milliseconds bodyTimeout { std::chrono::seconds(10) };
    std::chrono::milliseconds requestTimeout { std::chrono::seconds(30) };
    std::chrono::milliseconds writeTimeout { std::chrono::seconds(10) };
    int maxConnections = 16;
    int maxConnectionsPerPeer = 4;
};

// A small HTTP/1.1 server for the program's one-shot transfer host and for the companion agent.
// Every connection carries one request; it is read by a real parser as the bytes arrive, under
// limits that hold against slow and hostile peers:
// - the first byte must arrive within `firstByteTimeout` of the connection, the whole request head
//   within `headTimeout`, and no head may be longer than `headerLimit` (see HttpRequestReader);
// - a body stalls when no byte came for `bodyTimeout`, and may not exceed `bodyLimit` (announced
//   or counted while it streams); the whole request must have arrived within `requestTimeout`;
// - at most `maxConnectionsPerPeer` connections from one address and `maxConnections` in all are
//   open at once. A newcomer over either cap takes the place of the idle connection (still
//   sending its request) that has sent the fewest bytes, the oldest of those first, of that
//   address or of all; it is closed at once only when no connection is idle;
// - an answer that the peer does not read for `writeTimeout` is abandoned.
// A connection that breaks a limit is dropped (or answered 400/413/431) without holding back the
// others. Complete requests are handled one at a time, in the order they became complete, and
// each answer has left before the next request is handled.
//
// Everything runs on the thread that owns the server.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    using Limits = HttpServerLimits;

    // Decides on a request as soon as its head is complete, before any body is read: an answer
    // ends the request there (404, 405, 401 ...); none lets the body be read and the request go
    // to the handler. Called synchronously, in the order the heads complete.
    using HeadHandler = std::function<std::optional<HttpServerResponse>(const HttpServerRequestHead &)>;
    // Answers a complete request. None drops the connection without an answer. A failure that
    // escapes is answered 500.
    using Handler = std::function<QCoro::Task<std::optional<HttpServerResponse>>(HttpServerRequest)>;
    // A request that the head handler let through and whose body is over the limit. None drops the
    // connection without an answer; the default answers 413.
    using OversizeHandler = std::function<std::optional<HttpServerResponse>(const HttpServerRequestHead &)>;

    explicit HttpServer(Limits limits = {}, QObject *parent = nullptr);
    ~HttpServer() override;

    void setHeadHandler(HeadHandler handler) { _headHandler = std::move(handler); }
    void setHandler(Handler handler) { _handler = std::move(handler); }
    void setOversizeHandler(OversizeHandler handler) { _oversizeHandler = std::move(handler); }

    // Serves HTTPS with this certificate and key instead of plain HTTP; call before listen().
    // The handshake counts against the head deadline.
    void useTls(const QSslConfiguration &configuration);
    // Starts listening; port 0 lets the system choose. Throws HttpServerException.
    void listen(const QHostAddress &address, quint16 port = 0);
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] const Limits &limits() const { return _limits; }
    // Open connections, whatever their state.
    [[nodiscard]] int connectionCount() const { return int(_connections.size()); }

    // Stops listening and drops every connection at once, except an answer already on its way
    // (it is let go to its end). Requests waiting for the handler are dropped. Safe to call more
    // than once, and from inside a handler.
    void close();

Q_SIGNALS:
    // A connection was closed at once: every slot was taken by a connection that is not idle.
    void connectionRefused();

private:
    class Connection;

    void _accept();
    // The idle connection a newcomer from `peer` replaces, when a cap is reached; none when the
    // newcomer fits, or when no connection may make way (then `*refuse` is set).
    Connection *_evictionFor(const QHostAddress &peer, bool *refuse) const;
    void _onHeadComplete(Connection *connection);
    void _onRequestComplete(Connection *connection);
    void _onOversize(Connection *connection);
    void _forget(Connection *connection);
    void _dispatchNext();
    QCoro::Task<> _handle(QPointer<Connection> connection, HttpServerRequest request);

    Limits _limits;
    QTcpServer *_server;
    HeadHandler _headHandler;
    Handler _handler;
    OversizeHandler _oversizeHandler;
    QList<Connection *> _connections;
    std::deque<QPointer<Connection>> _queue;
    bool _handling = false;
    bool _closed = false;
};
