/*
 * Runs FreedesktopNotifications against a fake notification service and checks both directions of
 * the D-Bus traffic. The fake is exported on a second, named connection to the same session bus,
 * so each call and signal travels through the bus and the event loop; results are therefore
 * awaited, not read at once. init() builds a new fake for each test, and cleanup() takes it down
 * with its connection.
 */
#include "platform/desktop_notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the desktop's notification service: numbers the notices 1, 2, ... and keeps
// what each Notify carried.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString application;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Call> calls;
    // Starts as an unconnected placeholder; init() has to assign the real connection before
    // emitSignal() can reach anyone.
    QDBusConnection connection { QString() };

    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QString(FreedesktopNotifications::objectPath), QString(FreedesktopNotifications::interfaceName), name);
        signal.setArguments(arguments);
        connection.send(signal);
    }

public Q_SLOTS:
    // The parameter types form the D-Bus signature that callers must match, so the unused ones
    // have to stay. The id is the list size after appending: the first call returns 1, the second
    // 2.
    uint Notify(const QString &application, uint, const QString &, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({ application, summary, body, actions });
        return uint(calls.size());
    }
};

} // namespace

class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private:
    static constexpr auto kServiceConnection = "fake-notifications";
    QString _service;
    std::unique_ptr<FakeNotificationService> _fake;

private Q_SLOTS:
    void init()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus: run under dbus-run-session (scripts/test does)");
        // A name of this run's own, so that a desktop's real notification service is never used.
        _service = u"org.oakharbor.test.Notifications.p%1"_s.arg(QCoreApplication::applicationPid());
        auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QLatin1String(kServiceConnection));
        _fake = std::make_unique<FakeNotificationService>();
        _fake->connection = bus;
        // The object is exported before the name is claimed, so a caller that finds the name also
        // finds the object.
        QVERIFY(bus.registerObject(
            QString(FreedesktopNotifications::objectPath), _fake.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(_service));
    }

    void cleanup()
    {
        // This only removes the connection from Qt's list; the fake's own copy keeps it open until
        // the reset below. After that the next init() can claim the same bus name on a new
        // connection.
        QDBusConnection::disconnectFromBus(QLatin1String(kServiceConnection));
        _fake.reset();
    }

    // A notice with the default action; a click on it runs its handler, another notice's click
    // or a closed notice runs nothing; markup in the body is shown as text.
    void showAndClick()
    {
        FreedesktopNotifications notifications(QDBusConnection::sessionBus(), _service, u"Oakharbor"_s, u"icon"_s);
        QStringList clicked;
        notifications.show(u"Download complete"_s, u"a <b> & c"_s, [&clicked] { clicked.append(u"first"_s); });
        notifications.show(u"Download complete"_s, u"second"_s, [&clicked] { clicked.append(u"second"_s); });
        QTRY_COMPARE(notifications.openCount(), 2);
        QCOMPARE(_fake->calls.size(), 2);
        QCOMPARE(_fake->calls.first().application, u"Oakharbor"_s);
        QCOMPARE(_fake->calls.first().summary, u"Download complete"_s);
        QCOMPARE(_fake->calls.first().body, u"a &lt;b&gt; &amp; c"_s);
        // Actions travel as pairs of key and label; here the label repeats the summary.
        QCOMPARE(_fake->calls.first().actions, (QStringList { u"default"_s, u"Download complete"_s }));

        _fake->emitSignal(u"ActionInvoked"_s, { uint(2), u"default"_s });
        QTRY_COMPARE(clicked, QStringList { u"second"_s });
        // Signals from one connection arrive in order, so once the close of notice 1 has been
        // handled, the "other" action has been delivered too.
        _fake->emitSignal(u"ActionInvoked"_s, { uint(1), u"other"_s });
        _fake->emitSignal(u"NotificationClosed"_s, { uint(1), uint(2) });
        QTRY_COMPARE(notifications.openCount(), 1);
        _fake->emitSignal(u"ActionInvoked"_s, { uint(1), u"default"_s });
        // An ignored signal leaves nothing to wait for, so it gets 100 ms to arrive before the
        // list is checked for growth.
        QTest::qWait(100);
        QCOMPARE(clicked, QStringList { u"second"_s });
    }

    // No such service: nothing is shown and nothing kept, without a word.
    void missingServiceShowsNothing()
    {
        FreedesktopNotifications notifications(
            QDBusConnection::sessionBus(), _service + u".absent"_s, u"Oakharbor"_s, u"icon"_s);
        notifications.show(u"t"_s, u"b"_s, [] { });
        // Leaves time for the bus to answer that nobody owns the name; the count is read only
        // afterwards.
        QTest::qWait(200);
        QCOMPARE(notifications.openCount(), 0);
        QVERIFY(_fake->calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifications)
#include "tst_desktop_notifications.moc"
