#include "platform/app_lifecycle.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(AppLifecycleState)

class TestAppLifecycle : public QObject
{
    Q_OBJECT

private:
    // Plays the platform's report of a new application state.
    static void reportApplicationState(Qt::ApplicationState state)
    {
        Q_EMIT qGuiApp->applicationStateChanged(state);
    }

private Q_SLOTS:
    // Only what takes the program out of sight counts as hidden or paused: losing the focus
    // to another window does not.
    void applicationStates_data()
    {
        QTest::addColumn<Qt::ApplicationState>("reported");
        QTest::addColumn<AppLifecycleState>("expected");
        QTest::newRow("active") << Qt::ApplicationActive << AppLifecycleState::Resumed;
        QTest::newRow("inactive") << Qt::ApplicationInactive << AppLifecycleState::Inactive;
        QTest::newRow("hidden") << Qt::ApplicationHidden << AppLifecycleState::Hidden;
        QTest::newRow("suspended") << Qt::ApplicationSuspended << AppLifecycleState::Paused;
    }

    void applicationStates()
    {
        QFETCH(Qt::ApplicationState, reported);
        QFETCH(AppLifecycleState, expected);
        QtAppLifecycle lifecycle;
        reportApplicationState(Qt::ApplicationActive);
        QCOMPARE(lifecycle.state(), AppLifecycleState::Resumed);
        QSignalSpy changes(&lifecycle, &AppLifecycle::stateChanged);

        reportApplicationState(reported);
        QCOMPARE(lifecycle.state(), expected);
        QCOMPARE(changes.size(), expected == AppLifecycleState::Resumed ? 0 : 1);

        // The same report again is no change.
        reportApplicationState(reported);
        QCOMPARE(changes.size(), expected == AppLifecycleState::Resumed ? 0 : 1);
    }

    // A desktop reports a minimised window as a mere loss of focus; the watched window makes it
    // hidden, and restoring it makes the program visible again.
    void minimisedWindowIsHidden()
    {
        QtAppLifecycle lifecycle;
        reportApplicationState(Qt::ApplicationActive);
        QWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        lifecycle.watchWindow(&window);
        QCOMPARE(lifecycle.state(), AppLifecycleState::Resumed);
        QSignalSpy changes(&lifecycle, &AppLifecycle::stateChanged);

        window.showMinimized();
        reportApplicationState(Qt::ApplicationInactive);
        QTRY_COMPARE(lifecycle.state(), AppLifecycleState::Hidden);

        // Suspension outranks the minimised window.
        reportApplicationState(Qt::ApplicationSuspended);
        QCOMPARE(lifecycle.state(), AppLifecycleState::Paused);
        reportApplicationState(Qt::ApplicationInactive);
        QCOMPARE(lifecycle.state(), AppLifecycleState::Hidden);

        window.showNormal();
        QTRY_COMPARE(lifecycle.state(), AppLifecycleState::Inactive);
        reportApplicationState(Qt::ApplicationActive);
        QCOMPARE(lifecycle.state(), AppLifecycleState::Resumed);

        QCOMPARE(changes.size(), 5);
        QCOMPARE(changes.at(0).at(0).value<AppLifecycleState>(), AppLifecycleState::Hidden);
    }

    // A window that goes away while minimised no longer hides the program.
    void destroyedWindowIsForgotten()
    {
        QtAppLifecycle lifecycle;
        reportApplicationState(Qt::ApplicationActive);
        auto window = std::make_unique<QWindow>();
        window->resize(200, 100);
        window->showMinimized();
        lifecycle.watchWindow(window.get());
        QTRY_COMPARE(lifecycle.state(), AppLifecycleState::Hidden);

        window.reset();
        QCOMPARE(lifecycle.state(), AppLifecycleState::Resumed);
    }

    // logind announces a suspend with PrepareForSleep(true) and the wake-up with
    // PrepareForSleep(false); only the wake-up is reported. A logind of this run's own, on the
    // private session bus, stands in for the system's.
    void resumeFromSleepComesFromLogind()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus: run under dbus-run-session (scripts/test does)");
        const QString service = u"org.oakharbor.test.login1.p%1"_s.arg(QCoreApplication::applicationPid());
        const QString connectionName = u"fake-logind"_s;
        QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        QVERIFY(logind.registerService(service));

        QtAppLifecycle lifecycle(QDBusConnection::sessionBus(), service);
        QSignalSpy resumed(&lifecycle, &AppLifecycle::resumedFromSleep);
        // A round trip on the same connection: the bus has taken the signal subscription.
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(service));
        const auto prepareForSleep = [&](bool sleeping) {
            QDBusMessage signal = QDBusMessage::createSignal(QString(QtAppLifecycle::loginPath),
                QString(QtAppLifecycle::loginInterface), u"PrepareForSleep"_s);
            signal << sleeping;
            QVERIFY(logind.send(signal));
        };
        prepareForSleep(true);
        prepareForSleep(false);
        QTRY_COMPARE(resumed.size(), 1);
        QTest::qWait(100);
        QCOMPARE(resumed.size(), 1);

        QDBusConnection::disconnectFromBus(connectionName);
    }
};

QTEST_MAIN(TestAppLifecycle)
#include "tst_app_lifecycle.moc"
