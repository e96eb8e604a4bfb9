// The wake signal of the system monitor: logind's PrepareForSleep, here sent on the test's own
// session bus by a stand-in for logind. Only the way back from sleep counts as a wake.
#include "platform/network_monitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestNetworkMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wakesOnTheWayBackFromSleep()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        // logind's stand-in on a connection of its own, under a name of this run.
        QDBusConnection login = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"login-stand-in"_s);
        const QString service = u"org.oakharbor.test.login%1"_s.arg(QCoreApplication::applicationPid());
        QVERIFY(login.registerService(service));
        // A sender that is not logind says the same thing, and is not heard.
        QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"stranger"_s);

        SystemNetworkMonitor monitor(QDBusConnection::sessionBus(), service, false);
        QSignalSpy woke(&monitor, &NetworkMonitor::woke);
        const auto prepareForSleep = [](bool sleeping) {
            QDBusMessage signal = QDBusMessage::createSignal(SystemNetworkMonitor::loginPath,
                SystemNetworkMonitor::loginInterface, u"PrepareForSleep"_s);
            signal << sleeping;
            return signal;
        };

        QVERIFY(login.send(prepareForSleep(true)));
        QVERIFY(stranger.send(prepareForSleep(false)));
        QTest::qWait(300);
        QCOMPARE(woke.count(), 0);
        QVERIFY(login.send(prepareForSleep(false)));
        QTRY_COMPARE(woke.count(), 1);

        login.unregisterService(service);
        QDBusConnection::disconnectFromBus(u"login-stand-in"_s);
        QDBusConnection::disconnectFromBus(u"stranger"_s);
    }
};

QTEST_GUILESS_MAIN(TestNetworkMonitor)
#include "tst_network_monitor.moc"
