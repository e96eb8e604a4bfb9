// The server core under real sockets on 127.0.0.1: requests read as they stream, the limits and
// deadlines against slow and hostile peers, and requests handled one at a time.
#include "net/http_server.h"
#include "support/hostile_peers.h"
#include "transfer_test_support.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

HttpServerLimits shortLimits()
{
    HttpServerLimits limits;
    limits.bodyLimit = 1024;
    limits.headTimeout = 400ms;
    limits.bodyTimeout = 400ms;
    limits.writeTimeout = 400ms;
    return limits;
}

// A server on 127.0.0.1 that answers 200 with "<method> <path> <body length>" and records what it
// handled.
struct EchoServer
{
    explicit EchoServer(HttpServerLimits limits = shortLimits())
        : server(limits)
    {
        server.setHandler(
            [this](HttpServerRequest request) -> QCoro::Task<std::optional<HttpServerResponse>> {
                handled.append(request);
                co_return HttpServerResponse::json(request.head.method + ' ' + request.head.path + ' '
                    + QByteArray::number(request.body.size()));
            });
        server.listen(QHostAddress::LocalHost);
    }

    HttpServer server;
    QList<HttpServerRequest> handled;
};

QByteArray post(const QByteArray &path, const QByteArray &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

} // namespace

class TestHttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("echo");

        QTest::newRow("get with query")
            << QByteArray("GET /v1/services?group=Media HTTP/1.1\r\nHost: x\r\n\r\n") << 200
            << QByteArray("GET /v1/services 0");
        QTest::newRow("post") << post("/upload", "hello") << 200 << QByteArray("POST /upload 5");
        QTest::newRow("body at the limit")
            << post("/upload", QByteArray(1024, 'a')) << 200 << QByteArray("POST /upload 1024");
        QTest::newRow("chunked") << QByteArray(
            "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
                                 << 200 << QByteArray("POST /c 11");
        QTest::newRow("http/1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << 200 << QByteArray("GET / 0");
        QTest::newRow("announced body over the limit")
            << post("/upload", QByteArray(1025, 'a')) << 413 << QByteArray();
        QTest::newRow("chunked body over the limit")
            << QByteArray("POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n401\r\n")
                + QByteArray(1025, 'a') + "\r\n0\r\n\r\n"
            << 413 << QByteArray();
        QTest::newRow("head over the limit") << "GET / HTTP/1.1\r\nX-Long: " + QByteArray(20000, 'a')
                + "\r\n\r\n" << 431 << QByteArray();
        QTest::newRow("not http") << QByteArray("HELLO\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("bad content length")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: ten\r\n\r\n") << 400 << QByteArray();
    }

    // What the handler sees and what the peer gets back, for requests whole and broken.
    void requests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, echo);
        EchoServer echoServer;
        const QByteArray answer = exchange(echoServer.server.port(), request);
        QCOMPARE(statusOf(answer), status);
        QVERIFY(answer.contains("Connection: close\r\n"));
        if (!echo.isEmpty())
            QVERIFY2(answer.endsWith(QByteArray("\r\n\r\n" + echo)), answer.constData());
        QCOMPARE(echoServer.handled.size(), status == 200 ? 1 : 0);
    }

    // The head decides before any body is read: a refused request gets its answer while the peer
    // is still to send a body far over the limit.
    void headAnswersBeforeTheBody()
    {
        EchoServer echoServer;
        QList<QByteArray> authorizations;
        echoServer.server.setHeadHandler(
            [&authorizations](const HttpServerRequestHead &head) -> std::optional<HttpServerResponse> {
                authorizations.append(head.header("authorization"));
                if (head.header("Authorization") != "Bearer right")
                    return HttpServerResponse::empty(401);
                return std::nullopt;
            });
        const QByteArray refused = exchange(echoServer.server.port(),
            "POST /v1/x HTTP/1.1\r\nAuthorization: Bearer wrong\r\nContent-Length: 50000000\r\n\r\n");
        QCOMPARE(statusOf(refused), 401);
        const QByteArray accepted = exchange(echoServer.server.port(),
            "POST /v1/x HTTP/1.1\r\nAuthorization: Bearer right\r\nContent-Length: 2\r\n\r\nok");
        QCOMPARE(statusOf(accepted), 200);
        QCOMPARE(authorizations, (QList<QByteArray> { "Bearer wrong", "Bearer right" }));
        QCOMPARE(echoServer.handled.size(), 1);
    }

    // curl announces bodies over 1 KiB with "Expect: 100-continue" and waits for the go-ahead.
    void continueBeforeTheBody()
    {
        EchoServer echoServer;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, echoServer.server.port());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("POST /u HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&socket] { return socket.bytesAvailable() > 0; }, 2000));
        QCOMPARE(socket.readAll(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        socket.write("abc");
        QVERIFY(
            QTest::qWaitFor([&socket] { return socket.state() == QAbstractSocket::UnconnectedState; }, 2000));
        QVERIFY(socket.readAll().endsWith("POST /u 3"));
    }

    // A head that trickles in is dropped at its deadline, counted from the connection; a body that
    // stalls is dropped once no byte came for the body deadline, however long it took before.
    void deadlines()
    {
        EchoServer echoServer;
        QElapsedTimer clock;

        QTcpSocket trickle;
        trickle.connectToHost(QHostAddress::LocalHost, echoServer.server.port());
        QVERIFY(trickle.waitForConnected(2000));
        clock.start();
        const QByteArray head = "GET / HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaa\r\n";
        for (qsizetype sent = 0; sent < head.size() && trickle.state() == QAbstractSocket::ConnectedState;
             ++sent) {
            trickle.write(head.mid(sent, 1));
            QTest::qWait(50);
        }
        QTRY_COMPARE_WITH_TIMEOUT(trickle.state(), QAbstractSocket::UnconnectedState, 2000);
        QVERIFY2(clock.elapsed() < 1500, "the head deadline must not restart with every byte");

        QTcpSocket body;
        body.connectToHost(QHostAddress::LocalHost, echoServer.server.port());
        QVERIFY(body.waitForConnected(2000));
        body.write("POST / HTTP/1.1\r\nContent-Length: 20\r\n\r\n");
        // Ten bytes over a second: each one within the deadline of the one before.
        for (int index = 0; index < 10; ++index) {
            body.write("x");
            QTest::qWait(100);
        }
        QCOMPARE(body.state(), QAbstractSocket::ConnectedState);
        QTRY_COMPARE_WITH_TIMEOUT(body.state(), QAbstractSocket::UnconnectedState, 2000);
        QCOMPARE(echoServer.handled.size(), 0);
    }

    void hogsMakeWay_data()
    {
        QTest::addColumn<int>("maxConnections");
        QTest::addColumn<int>("hogs");
        QTest::addColumn<int>("connectionsPerHog");

        // One address with many connections keeps no more than its share ...
        QTest::newRow("one address") << 16 << 1 << 20;
        // ... and when a handful of addresses take every slot, an idle one makes way.
        QTest::newRow("every slot taken") << 8 << 4 << 4;
    }

    // Silent and slow peers that renew every connection the server closes: a real request from
    // another address is still answered at once, and no address holds more than its share.
    void hogsMakeWay()
    {
        QFETCH(int, maxConnections);
        QFETCH(int, hogs);
        QFETCH(int, connectionsPerHog);
        HttpServerLimits limits = shortLimits();
        limits.headTimeout = 10s;
        limits.firstByteTimeout = 5s;
        limits.maxConnections = maxConnections;
        limits.maxConnectionsPerPeer = 4;
        EchoServer echoServer(limits);
        std::vector<std::unique_ptr<ConnectionHog>> peers;
        for (int index = 0; index < hogs; ++index) {
            const auto kind = index % 2 ? ConnectionHog::Kind::Slow : ConnectionHog::Kind::Silent;
            peers.push_back(std::make_unique<ConnectionHog>(kind, QHostAddress(u"127.0.0.%1"_s.arg(index + 2)),
                echoServer.server.port(), connectionsPerHog, 100ms));
        }
        QTRY_VERIFY(echoServer.server.connectionCount() >= qMin(maxConnections, 4 * hogs) - 1);

        for (int round = 0; round < 3; ++round) {
            const QByteArray answer = exchange(echoServer.server.port(), "GET /real HTTP/1.1\r\n\r\n");
            QCOMPARE(statusOf(answer), 200);
            QVERIFY(answer.endsWith("GET /real 0"));
        }
        QVERIFY(echoServer.server.connectionCount() <= maxConnections);
        for (const auto &peer : peers)
            QVERIFY(peer->connected() <= 4);
    }

    // A peer that connects and says nothing is closed at the first-byte deadline; one that has
    // started its head keeps the head's own deadline.
    void firstByteDeadline()
    {
        HttpServerLimits limits = shortLimits();
        limits.firstByteTimeout = 300ms;
        limits.headTimeout = 5s;
        EchoServer echoServer(limits);
        QTcpSocket silent;
        QTcpSocket started;
        silent.connectToHost(QHostAddress::LocalHost, echoServer.server.port());
        started.connectToHost(QHostAddress::LocalHost, echoServer.server.port());
        QVERIFY(silent.waitForConnected(2000) && started.waitForConnected(2000));
        started.write("GET / HT");
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 4000);
        QCOMPARE(started.state(), QAbstractSocket::ConnectedState);
        started.write("TP/1.1\r\n\r\n");
        QTRY_COMPARE(started.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(started.readAll().endsWith("GET / 0"));
    }

    // A body that keeps coming, each byte within the body deadline, still ends at the deadline of
    // the whole request.
    void wholeRequestDeadline()
    {
        HttpServerLimits limits = shortLimits();
        limits.requestTimeout = 800ms;
        EchoServer echoServer(limits);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, echoServer.server.port());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("POST / HTTP/1.1\r\nContent-Length: 1000\r\n\r\n");
        int sent = 0;
        while (socket.state() == QAbstractSocket::ConnectedState && sent < 1000) {
            socket.write("x");
            ++sent;
            QTest::qWait(50);
        }
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY2(sent < 1000, "the request deadline must end a body that trickles");
        QCOMPARE(echoServer.handled.size(), 0);
    }

    // Complete requests go to the handler one at a time, in the order they completed, and the
    // next one only once the answer to the previous one has left.
    void oneAtATime()
    {
        HttpServer server(shortLimits());
        QList<QByteArray> events;
        server.setHandler(
            [&events](HttpServerRequest request) -> QCoro::Task<std::optional<HttpServerResponse>> {
                events.append("start " + request.head.path);
                co_await QCoro::sleepFor(150ms);
                events.append("end " + request.head.path);
                HttpServerResponse response = HttpServerResponse::empty(200);
                response.onSent = [&events, path = request.head.path](bool delivered) {
                    events.append((delivered ? "sent " : "lost ") + path);
                };
                co_return response;
            });
        server.listen(QHostAddress::LocalHost);
        QTcpSocket first;
        QTcpSocket second;
        first.connectToHost(QHostAddress::LocalHost, server.port());
        second.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(first.waitForConnected(2000) && second.waitForConnected(2000));
        first.write("GET /1 HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(events.size(), 1);
        second.write("GET /2 HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(events.size(), 6);
        QCOMPARE(
            events, (QList<QByteArray> { "start /1", "end /1", "sent /1", "start /2", "end /2", "sent /2" }));
    }

    // A peer that never reads its answer does not hold the queue: the answer is abandoned at the
    // write deadline and reported as not delivered.
    void answerNobodyReads()
    {
        HttpServer server(shortLimits());
        std::optional<bool> delivered;
        server.setHandler([&delivered](HttpServerRequest) -> QCoro::Task<std::optional<HttpServerResponse>> {
            HttpServerResponse response = HttpServerResponse::empty(200);
            response.body = QByteArray(64 * 1024 * 1024, 'a');
            response.onSent = [&delivered](bool ok) { delivered = ok; };
            co_return response;
        });
        server.listen(QHostAddress::LocalHost);
        QTcpSocket socket;
        socket.setReadBufferSize(1);
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("GET / HTTP/1.1\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(delivered.has_value(), 5000);
        QCOMPARE(*delivered, false);
        QTRY_COMPARE(server.connectionCount(), 0);
    }

    // Closing from inside an answer's report stops the listener and drops the waiting peers,
    // but lets the answer on its way finish.
    void closeFromTheHandler()
    {
        HttpServer server(shortLimits());
        server.setHandler([&server](HttpServerRequest) -> QCoro::Task<std::optional<HttpServerResponse>> {
            HttpServerResponse response = HttpServerResponse::json("done");
            response.onSent = [&server](bool) { server.close(); };
            co_return response;
        });
        server.listen(QHostAddress::LocalHost);
        const quint16 port = server.port();
        QTcpSocket waiting;
        waiting.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waiting.waitForConnected(2000));
        const QByteArray answer = exchange(port, "GET / HTTP/1.1\r\n\r\n");
        QVERIFY(answer.endsWith("done"));
        QTRY_COMPARE(waiting.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!server.isListening());
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!late.waitForConnected(1000));
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_http_server.moc"
