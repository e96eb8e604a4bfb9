// The real oakharbor-agent process on loopback against peers that try to keep everyone out or to
// make it hold unbounded memory.
#include "agent_fixtures.h"
#include "agent_process.h"
#include "support/hostile_peers.h"

#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QByteArray authorizedHead(const QByteArray &method, const QByteArray &path, const QByteArray &extra = {})
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + AgentProcess::token
        + "\r\n" + extra + "\r\n";
}

} // namespace

class TestAgentHostilePeers : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentProcess> _agent;

private Q_SLOTS:
    void init()
    {
        _agent = std::make_unique<AgentProcess>(dashboard);
        QVERIFY2(_agent->start(_agent->path(u"docker.sock"_s)), _agent->output().constData());
    }

    void cleanup() { _agent.reset(); }

    // Two hundred silent connections from one address and heads that never end from another,
    // each renewed as the agent closes it: a valid request from a third address is answered.
    void answersWhileHogged()
    {
        const ConnectionHog silent(ConnectionHog::Kind::Silent, QHostAddress(u"127.0.0.2"_s), _agent->port(), 200);
        const ConnectionHog slow(ConnectionHog::Kind::Slow, QHostAddress(u"127.0.0.3"_s), _agent->port(), 8);
        QTRY_VERIFY_WITH_TIMEOUT(silent.connected() + slow.connected() >= 5, 10000);
        QTest::qWait(500);
        for (int round = 0; round < 3; ++round) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, _agent->port());
            socket.write(authorizedHead("GET", "/v1/health"));
            QByteArray answer;
            QTRY_VERIFY_WITH_TIMEOUT(
                (answer += socket.readAll(), socket.state() == QAbstractSocket::UnconnectedState), 15000);
            answer += socket.readAll();
            QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
        }
    }

    // A chunked body whose chunk-size line never ends: the agent refuses it once the line is
    // over its limit, and its resident memory stays small however much the peer sends.
    void endlessChunkLine()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, _agent->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(authorizedHead("PUT", "/v1/config", "Transfer-Encoding: chunked\r\n"));
        const QByteArray zeros(1024 * 1024, '0');
        constexpr qint64 toSend = 512LL * 1024 * 1024;
        qint64 sent = 0;
        QByteArray answer;
        // As fast as the agent reads, until it closes the connection or half a gigabyte has gone.
        while (sent < toSend && socket.state() == QAbstractSocket::ConnectedState) {
            if (socket.bytesToWrite() < 4 * zeros.size()) {
                socket.write(zeros);
                sent += zeros.size();
            }
            socket.waitForBytesWritten(100);
            answer += socket.readAll();
        }
        if (socket.isOpen())
            answer += socket.readAll();
        const qint64 peak = peakResidentBytes(_agent->processId());
        QVERIFY(peak > 0);
        qInfo("peak resident memory of the agent: %lld MiB", peak >> 20);
        QVERIFY2(peak < 64LL * 1024 * 1024,
            qPrintable(u"peak resident memory %1 MiB after %2 MiB sent"_s.arg(peak >> 20).arg(sent >> 20)));
        QVERIFY2(sent < toSend, "the agent must close the connection");
        QVERIFY2(answer.isEmpty() || answer.startsWith("HTTP/1.1 400 "), answer.constData());
    }
};

QTEST_GUILESS_MAIN(TestAgentHostilePeers)
#include "tst_agent_hostile_peers.moc"
