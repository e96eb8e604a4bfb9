// The server core over TLS, as the agent serves it: a request inside TLS is answered, a peer
// that never completes its handshake holds a slot only until the head deadline, and plain HTTP
// sent to the TLS port gets no answer.
#include "core/certificate_pin.h"
#include "net/http_server.h"
#include "net/self_signed_certificate.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct TlsServer
{
    SelfSignedCertificate certificate = SelfSignedCertificate::generate(u"127.0.0.1"_s, { u"IP:127.0.0.1"_s }, 1);
    HttpServer server;

    explicit TlsServer(HttpServerLimits limits)
        : server(limits)
    {
        server.useTls(certificate.serverConfiguration());
        server.setHandler([](HttpServerRequest request) -> QCoro::Task<std::optional<HttpServerResponse>> {
            co_return HttpServerResponse::json(request.head.method + ' ' + request.head.path);
        });
        server.listen(QHostAddress::LocalHost);
    }

    [[nodiscard]] QString fingerprint() const
    {
        return certificateFingerprint(QSslCertificate(certificate.certificatePem, QSsl::Pem));
    }
};

// What comes back for `request` on a socket that trusts only `fingerprint` ("" when the handshake
// failed or nothing came).
QByteArray tlsExchange(quint16 port, const QString &fingerprint, const QByteArray &request)
{
    QSslSocket socket;
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, &fingerprint](const QList<QSslError> &errors) {
        if (matchesPin(socket.peerCertificate(), fingerprint))
            socket.ignoreSslErrors(errors);
    });
    // The server runs on this thread: every wait lets the event loop run.
    QByteArray received;
    QObject::connect(&socket, &QSslSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
    if (!QTest::qWaitFor([&] { return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState; }, 5000)
        || !socket.isEncrypted())
        return {};
    socket.write(request);
    // The server closes the connection after its answer.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000))
        return {};
    return received;
}

HttpServerLimits limits(int connections)
{
    HttpServerLimits limits;
    limits.headTimeout = 500ms;
    limits.maxConnections = connections;
    return limits;
}

} // namespace

class TestHttpServerTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersInsideTls()
    {
        TlsServer tls(limits(4));
        const QByteArray answer = tlsExchange(tls.server.port(), tls.fingerprint(), "GET /v1/health HTTP/1.1\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
        QVERIFY(answer.endsWith("GET /v1/health"));
        // Another certificate than the one expected: nothing is sent, nothing comes back.
        QCOMPARE(tlsExchange(tls.server.port(), QString(64, u'0'), "GET / HTTP/1.1\r\n\r\n"), QByteArray());
    }

    // A handshake counts as a connection from its first byte: peers that never finish it take the
    // slots only until the head deadline, and an idle one makes way for a newcomer meanwhile.
    void stalledHandshakesHoldNoOneBack()
    {
        TlsServer tls(limits(2));
        QSignalSpy refused(&tls.server, &HttpServer::connectionRefused);
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int index = 0; index < 3; ++index) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(QHostAddress::LocalHost, tls.server.port());
        }
        QTRY_COMPARE(std::count_if(silent.begin(), silent.end(),
                         [](const auto &socket) { return socket->state() == QAbstractSocket::UnconnectedState; }),
            1);
        QCOMPARE(refused.count(), 0);
        QCOMPARE(tls.server.connectionCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(tls.server.connectionCount(), 0, 5000);
        const QByteArray answer = tlsExchange(tls.server.port(), tls.fingerprint(), "GET /after HTTP/1.1\r\n\r\n");
        QVERIFY2(answer.endsWith("GET /after"), answer.constData());
    }

    void plainHttpGetsNoAnswer()
    {
        TlsServer tls(limits(4));
        QTcpSocket plain;
        plain.connectToHost(QHostAddress::LocalHost, tls.server.port());
        QTRY_COMPARE(plain.state(), QAbstractSocket::ConnectedState);
        plain.write("GET /v1/health HTTP/1.1\r\nAuthorization: Bearer secret\r\n\r\n");
        QByteArray received;
        connect(&plain, &QTcpSocket::readyRead, &plain, [&] { received += plain.readAll(); });
        QTRY_COMPARE_WITH_TIMEOUT(plain.state(), QAbstractSocket::UnconnectedState, 5000);
        QVERIFY2(!received.contains("HTTP/1.1"), received.constData());
        QTRY_COMPARE(tls.server.connectionCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHttpServerTls)
#include "tst_http_server_tls.moc"
