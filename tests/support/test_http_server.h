#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;
class QTcpSocket;

using TestHeaders = QList<QPair<QByteArray, QByteArray>>;

// A request as the test server received it.
struct TestHttpRequest
{
    QByteArray method; // "GET", "POST", "DELETE" ...
    QString path; // decoded, without the query
    QUrlQuery query;
    TestHeaders headers;
    QByteArray body;

    // Case-insensitive; the first value, or an empty array.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

// What a route answers.
struct TestHttpReply
{
    int status = 200;
    TestHeaders headers;
    QByteArray body;

    static TestHttpReply text(QByteArray body, int status = 200);
    static TestHttpReply json(QByteArray body, int status = 200);
    static TestHttpReply redirect(QByteArray location, int status = 302);
    static TestHttpReply empty(int status);
};

// A QHttpServer on 127.0.0.1 (a free port) with routes by exact path and a log of every
// request. Requests to a path without a route get the fallback, by default 404. QHttpServer
// answers at once: for peers that stall, hang up or trickle use the raw servers below.
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<TestHttpReply(const TestHttpRequest &)>;

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    // Serve HTTPS with this configuration (certificate and key); call before start().
    void useTls(const QSslConfiguration &configuration);
    // Listens on 127.0.0.1, on `port` or (0) one chosen by the system; false when it cannot.
    bool start(quint16 port = 0);
    [[nodiscard]] quint16 port() const { return _port; }
    // "http://127.0.0.1:<port><path>" ("https" with TLS); `path` may carry a query.
    [[nodiscard]] QUrl url(const QString &path = QStringLiteral("/")) const;

    // Any method; a later route for the same path replaces the earlier one.
    void route(const QString &path, Handler handler);
    void setFallback(Handler handler);

    [[nodiscard]] const QList<TestHttpRequest> &requests() const { return _requests; }
    [[nodiscard]] qsizetype requestCount() const { return _requests.size(); }
    // The last request; fails the test (returns an empty one) when there is none.
    [[nodiscard]] TestHttpRequest lastRequest() const;
    void clearRequests() { _requests.clear(); }

private:
    QHttpServerResponse answer(const QHttpServerRequest &request);

    std::unique_ptr<QHttpServer> _server;
    QHash<QString, Handler> _routes;
    Handler _fallback;
    QList<TestHttpRequest> _requests;
    quint16 _port = 0;
    bool _tls = false;
    QSslConfiguration _tlsConfiguration;
};

// A raw TCP listener on 127.0.0.1 for what QHttpServer cannot play: it accepts connections
// and then, depending on the mode, never answers, hangs up at once, or sends a response head
// and then the body in chunks (trickled at an interval, or as fast as the socket drains).
class RawHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Mode {
        Silent, // reads and drops whatever comes, never answers
        HangUp, // closes each connection as soon as it is accepted
        Stream, // once the request head arrived: `head`, then the body
    };

    struct Body
    {
        // Status line and header lines, each ending in CRLF; "Content-Length" (when the
        // length is known), "Connection: close" and the blank line are added.
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        // Total body bytes; the head gets "Content-Length" for them. -1: endless, and the
        // head announces no length (the body runs until the connection closes).
        qint64 length = -1;
        qint64 chunkSize = 64 * 1024;
        int intervalMs = 0; // 0: the next chunk as soon as the previous one left
        // Close the connection after this many body bytes (less than `length`: a cut body).
        qint64 closeAfter = -1;
    };

    explicit RawHttpServer(Mode mode, QObject *parent = nullptr);
    void setBody(Body body) { _body = std::move(body); }

    // On `port`, so that an address that did not answer can answer later; 0: any free port.
    bool start(quint16 port = 0);
    [[nodiscard]] quint16 port() const { return _server.serverPort(); }
    [[nodiscard]] QUrl url(const QString &path = QStringLiteral("/")) const;
    [[nodiscard]] int connectionCount() const { return _connections; }
    // Body bytes written to all connections so far.
    [[nodiscard]] qint64 bytesSent() const { return _bytesSent; }

    // The body bytes from `offset` on: a repeating a..z pattern, so a test can check a prefix.
    static QByteArray pattern(qint64 offset, qint64 size);

private:
    void onConnection();
    void startStreaming(QTcpSocket *socket);
    void sendMore(QTcpSocket *socket);

    QTcpServer _server;
    Mode _mode;
    Body _body;
    int _connections = 0;
    qint64 _bytesSent = 0;
};

// A listening socket on 127.0.0.1 whose accept queue is full and never drained: new
// connections get no SYN-ACK and hang until the client gives up. The one reliable way to
// make a connect time out on loopback. Linux only.
class StalledListener
{
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    // False when the queue could not be filled (then connects would not stall).
    [[nodiscard]] bool isStalled() const { return _stalled; }
    [[nodiscard]] quint16 port() const { return _port; }
    [[nodiscard]] QUrl url(const QString &path = QStringLiteral("/")) const;

private:
    int _listener = -1;
    QList<int> _fillers;
    quint16 _port = 0;
    bool _stalled = false;
};

// A fresh self-signed certificate for 127.0.0.1 (RSA 2048, subject alternative name
// IP:127.0.0.1, valid for a day) with its key, ready for TestHttpServer::useTls().
QSslConfiguration selfSignedServerConfiguration();
