// The real oakharbor-agent process on loopback against attacks: peers that try to keep everyone
// out or to make it hold unbounded memory, and another local user who plants links where the
// agent writes.
#include "agent_fixtures.h"
#include "agent/revision.h"
#include "agent_process.h"
#include "support/hostile_peers.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray authorizedHead(const QByteArray &method, const QByteArray &path, const QByteArray &extra = {})
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + AgentProcess::token
        + "\r\n" + extra + "\r\n";
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class TestAgentAttacks : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentProcess> _agent;

private Q_SLOTS:
    void init()
    {
        _agent = std::make_unique<AgentProcess>(dashboard);
        // The limits are the server core's, inside TLS as well (tst_http_server_tls); plain HTTP
        // on loopback lets these attacks and their checks speak raw bytes.
        QVERIFY2(_agent->startPlain(_agent->path(u"docker.sock"_s)), _agent->output().constData());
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
    // over its limit, and its resident memory stays small however much the peer sends. The body
    // is JSON, as the route takes, so that the agent reads it rather than refusing its head.
    void endlessChunkLine()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, _agent->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(authorizedHead(
            "PUT", "/v1/config", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"));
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
            if (socket.isOpen())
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

    // Links at the name earlier versions wrote to first: an applied change replaces services.yaml
    // and leaves the files the links lead to as they were, mode included.
    void plantedLinksBesideTheServices()
    {
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(u"victim"_s);
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::WriteOnly));
        victimFile.write("the victim's own file");
        victimFile.close();
        QVERIFY(victimFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::link(victim, _agent->path(u"services.yaml.tmp"_s)));
        const QString services = _agent->path(u"services.yaml"_s);
        // The dashboard's own user owns the file; the agent (root here) must give it back.
        constexpr uid_t dashboardUser = 65534;
        QCOMPARE(::chown(QFile::encodeName(services).constData(), dashboardUser, dashboardUser), 0);
        QCOMPARE(::chmod(QFile::encodeName(services).constData(), 0664), 0);

        const QByteArray body = "{\"revision\":\"" + revisionOf(dashboard).toLatin1()
            + "\",\"action\":\"add\",\"service\":{\"group\":\"Media\",\"name\":\"X\"},\"confirm\":true}";
        const RawAnswer answer = rawExchange(_agent->port(),
            authorizedHead("PUT", "/v1/config",
                "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"),
            { body });
        QVERIFY2(answer.status == 200, answer.body.constData());

        QVERIFY(victimFile.open(QIODevice::ReadOnly));
        QCOMPARE(victimFile.readAll(), QByteArray("the victim's own file"));
        QCOMPARE(modeOf(victim), mode_t(0600));
        const QFileInfo written(services);
        QVERIFY(!written.isSymLink());
        QVERIFY(_agent->servicesFile().contains("X:"));
        QCOMPARE(written.ownerId(), dashboardUser);
        QCOMPARE(modeOf(services), mode_t(0664));
        QVERIFY(QFileInfo(_agent->path(u"services.yaml.tmp"_s)).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TestAgentAttacks)
#include "tst_agent_attacks.moc"
