#include "platform/secure_store.h"
#include "support/test_keyring.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = SecureStoreException::Kind;

namespace {

struct Outcome
{
    bool finished = false;
    bool succeeded = false;
    QString value;
    std::optional<Kind> failure;
    QString detail;
    qint64 elapsedMs = 0;
};

QCoro::Task<Outcome> capture(QCoro::Task<QString> task)
{
    Outcome outcome;
    try {
        outcome.value = co_await task;
        outcome.succeeded = true;
    } catch (const SecureStoreException &error) {
        outcome.failure = error.kind();
        outcome.detail = QString::fromUtf8(error.what());
    }
    outcome.finished = true;
    co_return outcome;
}

QCoro::Task<Outcome> capture(QCoro::Task<> task)
{
    Outcome outcome;
    try {
        co_await task;
        outcome.succeeded = true;
    } catch (const SecureStoreException &error) {
        outcome.failure = error.kind();
        outcome.detail = QString::fromUtf8(error.what());
    }
    outcome.finished = true;
    co_return outcome;
}

// Runs the event loop until the call ends, at most 30 s: a call that never ends is a fault of
// the store, not a reason to hang the run.
template<typename T>
Outcome await(QCoro::Task<T> task)
{
    QElapsedTimer clock;
    clock.start();
    QObject context;
    Outcome outcome;
    QCoro::connect(
        capture(std::move(task)), &context, [&outcome](Outcome result) { outcome = std::move(result); });
    [[maybe_unused]] const bool finished = QTest::qWaitFor([&outcome] { return outcome.finished; }, 30000);
    outcome.elapsedMs = clock.elapsed();
    return outcome;
}

const char *kindName(std::optional<Kind> kind)
{
    if (!kind)
        return "success";
    switch (*kind) {
    case Kind::NotFound:
        return "NotFound";
    case Kind::NoBackend:
        return "NoBackend";
    case Kind::TimedOut:
        return "TimedOut";
    case Kind::Failed:
        return "Failed";
    }
    return "?";
}

#define EXPECT_OK(outcome)                                                                                   \
    do {                                                                                                     \
        const Outcome &o_ = (outcome);                                                                       \
        QVERIFY2(o_.finished, "the call never ended");                                                       \
        QVERIFY2(o_.succeeded, qPrintable(QString::fromLatin1(kindName(o_.failure)) + u": "_s + o_.detail)); \
    } while (false)

#define EXPECT_FAILURE(outcome, kind)                                                                        \
    do {                                                                                                     \
        const Outcome &o_ = (outcome);                                                                       \
        QVERIFY2(o_.finished, "the call never ended");                                                       \
        QCOMPARE(kindName(o_.failure), kindName(kind));                                                      \
    } while (false)

// A Secret Service that takes every call and either never answers it or refuses it, to stand
// for a keyring daemon that hangs or fails. It is served on a connection of its own.
class StandInSecretService : public QDBusVirtualObject
{
public:
    enum class Mode { Silent, Refusing };

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++received;
        if (mode == Mode::Refusing)
            connection.send(message.createErrorReply(QDBusError::AccessDenied, u"Refused by the test."_s));
        return true; // Silent: taken, and never answered
    }

    Mode mode = Mode::Silent;
    int received = 0;
};

constexpr auto kStandInConnection = "stand-in-secret-service";

} // namespace

class TestSecureStoreKeychain : public QObject
{
    Q_OBJECT

private:
    // A service name of this run's own, so that a rerun never sees an earlier run's entries.
    static QString serviceName(const QString &store)
    {
        return u"oakharbor-test-%1-%2"_s.arg(store).arg(QCoreApplication::applicationPid());
    }

    // Takes over org.freedesktop.secrets on this run's private bus; false (and a skip) when
    // the bus is not one of our own.
    bool standInForSecretService(StandInSecretService::Mode mode)
    {
        _standIn.mode = mode;
        if (_standInRegistered)
            return true;
        if (!qEnvironmentVariableIsSet("OAKHARBOR_TEST_PRIVATE_BUS"))
            return false;
        auto bus
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QLatin1String(kStandInConnection));
        if (!bus.isConnected() || !bus.registerVirtualObject(u"/"_s, &_standIn, QDBusConnection::SubPath)
            || !bus.registerService(u"org.freedesktop.secrets"_s))
            return false;
        _standInRegistered = true;
        return true;
    }

    StandInSecretService _standIn;
    bool _standInRegistered = false;
    QTemporaryDir _configHome;

private Q_SLOTS:
    void initTestCase()
    {
        // QtKeychain's plaintext fallback would write its file below the configuration folder;
        // point it at an empty one that the tests check stays empty.
        QVERIFY(_configHome.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_configHome.path()));
        QCoreApplication::setOrganizationName(u"oakharbor-test"_s);
        QCoreApplication::setApplicationName(u"tst_secure_store_keychain"_s);
    }

    void cleanupTestCase()
    {
        QVERIFY2(QDir(_configHome.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            "something was written outside the keyring");
        if (_standInRegistered)
            QDBusConnection::disconnectFromBus(QLatin1String(kStandInConnection));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("base64 key") << u"q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA="_s;
        QTest::newRow("non-ASCII text") << u"clé d’été ✓"_s;
    }

    void roundTrip()
    {
        if (!hasTestKeyring())
            QSKIP(kNoTestKeyringReason);
        QFETCH(QString, value);
        KeychainSecureStore store(serviceName(u"round-trip"_s));
        const QString key = u"vault-derived-key-v1"_s;

        EXPECT_OK(await(store.write(key, value)));
        Outcome read = await(store.read(key));
        EXPECT_OK(read);
        QCOMPARE(read.value, value);

        // A second write replaces the entry rather than adding a second one.
        EXPECT_OK(await(store.write(key, value + u"2"_s)));
        read = await(store.read(key));
        EXPECT_OK(read);
        QCOMPARE(read.value, value + u"2"_s);

        EXPECT_OK(await(store.remove(key)));
        EXPECT_FAILURE(await(store.read(key)), Kind::NotFound);
        // Removing what is already gone succeeds: the wanted state is reached.
        EXPECT_OK(await(store.remove(key)));
    }

    void missingEntryIsNotFound()
    {
        if (!hasTestKeyring())
            QSKIP(kNoTestKeyringReason);
        KeychainSecureStore store(serviceName(u"missing"_s));
        const Outcome read = await(store.read(u"vault-windows-hello-key-v1"_s));
        EXPECT_FAILURE(read, Kind::NotFound);
    }

    // The two unlock stores share entry names only by accident of design; each must see its own.
    void storesAreSeparate()
    {
        if (!hasTestKeyring())
            QSKIP(kNoTestKeyringReason);
        KeychainSecureStore device(serviceName(QString(kDeviceUnlockStoreName)));
        KeychainSecureStore automatic(serviceName(QString(kAutomaticUnlockStoreName)));
        const QString key = u"key-v1"_s;

        EXPECT_OK(await(device.write(key, u"device"_s)));
        EXPECT_FAILURE(await(automatic.read(key)), Kind::NotFound);
        EXPECT_OK(await(automatic.write(key, u"automatic"_s)));

        EXPECT_OK(await(device.remove(key)));
        const Outcome kept = await(automatic.read(key));
        EXPECT_OK(kept);
        QCOMPARE(kept.value, u"automatic"_s);
        EXPECT_OK(await(automatic.remove(key)));
    }

    // Run by CTest on a private bus of its own (tst_secure_store_keychain_timeout), before
    // silentSecretService: a hung call would hold QtKeychain's queue for 25 s.
    void refusingSecretService()
    {
        if (!standInForSecretService(StandInSecretService::Mode::Refusing))
            QSKIP("needs a private bus of its own: run by CTest as tst_secure_store_keychain_timeout");
        KeychainSecureStore store(serviceName(u"refusing"_s), 5s);

        EXPECT_FAILURE(await(store.write(u"k"_s, u"secret"_s)), Kind::Failed);
        // A refusal is not an answer about the entry: it must not read as "not found".
        EXPECT_FAILURE(await(store.read(u"k"_s)), Kind::Failed);
        QVERIFY(_standIn.received > 0);
    }

    void silentSecretService()
    {
        if (!standInForSecretService(StandInSecretService::Mode::Silent))
            QSKIP("needs a private bus of its own: run by CTest as tst_secure_store_keychain_timeout");
        const auto timeout = 300ms;
        KeychainSecureStore store(serviceName(u"silent"_s), timeout);

        // D-Bus itself would wait 25 s; the store gives up at its own limit, and so does every
        // call queued behind the one that hangs.
        for (int call = 0; call < 2; ++call) {
            const Outcome read = await(store.read(u"k"_s));
            EXPECT_FAILURE(read, Kind::TimedOut);
            QVERIFY2(read.elapsedMs >= timeout.count() - 50, qPrintable(QString::number(read.elapsedMs)));
            QVERIFY2(read.elapsedMs < 5000, qPrintable(QString::number(read.elapsedMs)));
        }
        const Outcome write = await(store.write(u"k"_s, u"secret"_s));
        EXPECT_FAILURE(write, Kind::TimedOut);
        QVERIFY(write.elapsedMs < 5000);
    }
};

QTEST_GUILESS_MAIN(TestSecureStoreKeychain)
#include "tst_secure_store_keychain.moc"
