// The system monitor: the life-cycle's resume from sleep is a wake (logind's signal itself is
// checked with the life-cycle), and nothing else is.
#include "platform/fake_app_lifecycle.h"
#include "platform/network_monitor.h"

#include <QSignalSpy>
#include <QTest>

class TestNetworkMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wakesWithTheSystem()
    {
        FakeAppLifecycle lifecycle;
        SystemNetworkMonitor monitor(&lifecycle, false);
        QSignalSpy woke(&monitor, &NetworkMonitor::woke);
        QSignalSpy changed(&monitor, &NetworkMonitor::networkChanged);
        lifecycle.setState(AppLifecycleState::Hidden);
        lifecycle.setState(AppLifecycleState::Resumed);
        QCOMPARE(woke.count(), 0);
        lifecycle.resumeFromSleep();
        QCOMPARE(woke.count(), 1);
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNetworkMonitor)
#include "tst_network_monitor.moc"
