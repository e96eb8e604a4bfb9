#include "platform/screen_awake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the desktop's screen saver: hands out cookies 1, 2, ... and records the calls.
// With `holdInhibit` set it keeps the Inhibit answer until release() is called.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QStringList calls;
    bool holdInhibit = false;

    void release()
    {
        const auto held = std::exchange(_held, {});
        for (const QDBusMessage &message : held)
            _connection.send(message.createReply(QVariant::fromValue(++_lastCookie)));
    }

    void setConnection(const QDBusConnection &connection) { _connection = connection; }
    [[nodiscard]] int heldCount() const { return int(_held.size()); }

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason, const QDBusMessage &message)
    {
        calls.append(u"Inhibit %1"_s.arg(reason.isEmpty() || application.isEmpty() ? u"(empty)"_s : u"ok"_s));
        if (holdInhibit) {
            message.setDelayedReply(true);
            _held.append(message);
            return 0;
        }
        return ++_lastCookie;
    }

    void UnInhibit(uint cookie) { calls.append(u"UnInhibit %1"_s.arg(cookie)); }

private:
    QDBusConnection _connection { QString() };
    QList<QDBusMessage> _held;
    uint _lastCookie = 0;
};

// Collects what the code under test prints; the missing-service cases must print nothing.
QStringList *g_messages = nullptr;
void collectMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (g_messages)
        g_messages->append(message);
}

} // namespace

class TestScreenAwake : public QObject
{
    Q_OBJECT

private:
    static constexpr auto kServiceConnection = "fake-screen-saver";
    QString _service;
    std::unique_ptr<FakeScreenSaver> _saver;

private Q_SLOTS:
    void init()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus: run under dbus-run-session (scripts/test does)");
        // A name of this run's own, so that a desktop's real screen saver is never involved.
        _service = u"org.oakharbor.test.ScreenSaver.p%1"_s.arg(QCoreApplication::applicationPid());
        auto bus
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QLatin1String(kServiceConnection));
        _saver = std::make_unique<FakeScreenSaver>();
        _saver->setConnection(bus);
        QVERIFY(bus.registerObject(
            QString(FreedesktopScreenAwake::objectPath), _saver.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(_service));
    }

    void cleanup()
    {
        QDBusConnection::disconnectFromBus(QLatin1String(kServiceConnection));
        _saver.reset();
    }

    void inhibitAndRelease()
    {
        auto awake = std::make_unique<FreedesktopScreenAwake>(QDBusConnection::sessionBus(), _service);
        awake->enable();
        QTRY_VERIFY(awake->isInhibiting());
        QCOMPARE(_saver->calls, QStringList { u"Inhibit ok"_s });

        // A second enable() while holding the cookie asks for nothing more.
        awake->enable();
        awake->disable();
        QTRY_COMPARE(_saver->calls, (QStringList { u"Inhibit ok"_s, u"UnInhibit 1"_s }));
        QTRY_VERIFY(!awake->hasCallInFlight());
        QVERIFY(!awake->isInhibiting());

        // Destroyed while holding a cookie: it is handed back.
        awake->enable();
        QTRY_VERIFY(awake->isInhibiting());
        awake.reset();
        QTRY_COMPARE(_saver->calls.size(), 4);
        QCOMPARE(_saver->calls.last(), u"UnInhibit 2"_s);
    }

    // The switch goes off before the service has answered: the cookie that comes afterwards
    // must still be handed back, or the screen would never blank again.
    void disabledBeforeTheCookieCame()
    {
        _saver->holdInhibit = true;
        FreedesktopScreenAwake awake(QDBusConnection::sessionBus(), _service);
        awake.enable();
        awake.disable();
        QTRY_COMPARE(_saver->heldCount(), 1);
        QCOMPARE(_saver->calls, QStringList { u"Inhibit ok"_s });

        _saver->release();
        QTRY_COMPARE(_saver->calls, (QStringList { u"Inhibit ok"_s, u"UnInhibit 1"_s }));
        QTRY_VERIFY(!awake.hasCallInFlight());
        QVERIFY(!awake.isInhibiting());
    }

    void destroyedBeforeTheCookieCame()
    {
        _saver->holdInhibit = true;
        auto awake = std::make_unique<FreedesktopScreenAwake>(QDBusConnection::sessionBus(), _service);
        awake->enable();
        QTRY_COMPARE(_saver->heldCount(), 1);
        awake.reset();

        _saver->release();
        QTRY_COMPARE(_saver->calls, (QStringList { u"Inhibit ok"_s, u"UnInhibit 1"_s }));
    }

    void missingServiceIsSilent_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("no screen saver on the bus") << true;
        QTest::newRow("no bus") << false;
    }

    void missingServiceIsSilent()
    {
        QFETCH(bool, connected);
        QStringList messages;
        g_messages = &messages;
        const auto previous = qInstallMessageHandler(collectMessage);
        {
            const QDBusConnection bus
                = connected ? QDBusConnection::sessionBus() : QDBusConnection(u"never-connected"_s);
            FreedesktopScreenAwake awake(bus, _service + u".Missing"_s);
            awake.enable();
            QTRY_VERIFY(!awake.hasCallInFlight());
            QVERIFY(!awake.isInhibiting());
            awake.disable();
            // Asked again, it tries again (the screen saver may have started meanwhile).
            awake.enable();
            QTRY_VERIFY(!awake.hasCallInFlight());
            QVERIFY(!awake.isInhibiting());
        }
        QTest::qWait(50);
        qInstallMessageHandler(previous);
        g_messages = nullptr;
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
        QVERIFY(_saver->calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestScreenAwake)
#include "tst_screen_awake.moc"
