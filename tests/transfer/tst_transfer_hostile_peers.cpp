// A real pull between two transfer sides on loopback while other addresses try to keep everyone
// out of the host: one holds two hundred silent connections, another sends heads that never end,
// and both open a new connection for every one the host closes.
#include "core/await_blocking.h"
#include "platform/fake_network_interfaces.h"
#include "support/hostile_peers.h"
#include "vault/vault_transfer_service.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestTransferHostilePeers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pullWhileHogged()
    {
        FakeNetworkInterfaces interfaces;
        VaultTransferOptions options;
        options.requestTimeout = 15s;
        const VaultTransferService transfer(interfaces, options);
        VaultTransferBundle bundle;
        bundle.credentials.append(
            { u"1718000000000000"_s, u"NAS"_s, u"http://192.168.1.2"_s, u"admin"_s, u"s3cret!"_s, {} });
        const auto host = transfer.share(bundle, QHostAddress(QHostAddress::LocalHost));

        const ConnectionHog silent(ConnectionHog::Kind::Silent, QHostAddress(u"127.0.0.2"_s), host->port(), 200);
        const ConnectionHog slow(ConnectionHog::Kind::Slow, QHostAddress(u"127.0.0.3"_s), host->port(), 8);
        // The hogs are in place: they hold the slots they can get.
        QTRY_VERIFY_WITH_TIMEOUT(silent.connected() + slow.connected() >= 5, 10000);
        QTest::qWait(500);

        QElapsedTimer clock;
        clock.start();
        VaultTransferBundle received;
        try {
            received = awaitBlocking(transfer.pull(host->invitation().clone()));
        } catch (const VaultTransferException &error) {
            QFAIL(qPrintable(u"the pull failed after %1 ms: "_s.arg(clock.elapsed()) + error.message()));
        }
        QCOMPARE(received, bundle);
        QVERIFY2(clock.elapsed() < 15000, qPrintable(u"the pull took %1 ms"_s.arg(clock.elapsed())));
        QTRY_VERIFY(host->succeeded());
    }
};

QTEST_GUILESS_MAIN(TestTransferHostilePeers)
#include "tst_transfer_hostile_peers.moc"
