// The vault gate and its two screens against a real vault file in a temporary folder, with the
// system's secure storage, authentication and life-cycle replaced by fakes.
#include "app/app_locale.h"
#include "app/app_strings.h"
#include "services/app_storage.h"
#include "support/manual_clock.h"
#include "support/scripted_prompt_service.h"
#include "support/vault_gate_fixture.h"
#include "vault/device_unlock_services.h"

#include <QCoroTask>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QString password = u"correct horse battery"_s;
}

class TestVaultGate : public QObject
{
    Q_OBJECT

    struct Fixture : VaultGateFixture
    {
        AppStrings strings { u"en"_s };
        ScriptedPromptService prompts;
        std::unique_ptr<VaultGate> gate;

        void createVault() { QCoro::waitFor(repository.create(password)); }

        // One "minute" of inactivity lasts 40 ms here unless a test says otherwise.
        std::chrono::milliseconds minute = 40ms;
        const Clock *clock = &Clock::system();

        VaultGate &start(QString platform = u"linux"_s)
        {
            VaultGate::Services gateServices = services(&strings, &prompts, std::move(platform), minute);
            gateServices.clock = clock;
            gate = std::make_unique<VaultGate>(std::move(gateServices));
            gate->start();
            [&] { QTRY_VERIFY(gate->state() != VaultGate::State::Inspecting); }();
            return *gate;
        }

        void unlockWithPassword()
        {
            gate->unlock()->setPassword(password);
            QCoro::waitFor(gate->unlock()->_unlock());
        }
    };

private Q_SLOTS:
    // First start: setup refuses short and mismatching passwords, then creates the vault,
    // stores the address and opens the shell.
    void setupCreatesTheVault()
    {
        Fixture f;
        VaultGate &gate = f.start();
        QCOMPARE(gate.state(), VaultGate::State::Setup);
        SetupScreen *setup = gate.setup();

        setup->continueSetup();
        QCOMPARE(setup->errorMessage(), u"Adresse HTTP ou HTTPS invalide."_s);
        QCOMPARE(setup->step(), 0);
        setup->setAddress(u" 192.168.1.20:3000 "_s);
        setup->continueSetup();
        QCOMPARE(setup->step(), 1);

        setup->setMaster(u"elevenchars"_s);
        setup->setConfirmation(u"elevenchars"_s);
        QCoro::waitFor(setup->_create());
        QCOMPARE(setup->errorMessage(), u"choose_master_minimum"_s);
        setup->setMaster(password);
        setup->setConfirmation(password + u'!');
        QCoro::waitFor(setup->_create());
        QCOMPARE(setup->errorMessage(), u"passwords_do_not_match"_s);
        QVERIFY(!QCoro::waitFor(f.repository.exists()));

        setup->setConfirmation(password);
        QCoro::waitFor(setup->_create());
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
        QVERIFY(gate.session());
        const StoredSession stored = AppStorage(f.settings).load();
        QCOMPARE(stored.homeUrl, u"https://192.168.1.20:3000/"_s);
        QCOMPARE(stored.experience.localHomeUrl, u"https://192.168.1.20:3000/"_s);
        QVERIFY(f.screenAwake.isEnabled());
    }

    // Locked: a wrong password keeps the text and shows the message; the right one unlocks.
    void unlockScreen()
    {
        Fixture f;
        f.createVault();
        VaultGate &gate = f.start();
        QCOMPARE(gate.state(), VaultGate::State::Locked);
        UnlockScreen *unlock = gate.unlock();
        QVERIFY(!unlock->deviceUnlockEnabled());

        QCoro::waitFor(unlock->_unlock()); // empty field: nothing happens
        QVERIFY(unlock->errorMessage().isEmpty());
        unlock->setPassword(u"not the password"_s);
        QCoro::waitFor(unlock->_unlock());
        QCOMPARE(unlock->errorMessage(), u"Mot de passe maître incorrect."_s);
        QCOMPARE(unlock->password(), u"not the password"_s);
        QVERIFY(!unlock->busy());

        f.unlockWithPassword();
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
    }

    // Inactivity locks after the configured minutes; activity postpones it; none means never.
    // The shell is made for each session and goes on lock only after the views had their turn
    // to let go of it; the session lives exactly as long as the shell.
    void shellPerSession()
    {
        Fixture f;
        f.createVault();
        int made = 0;
        QPointer<QObject> shell;
        VaultSession *sessionSeen = nullptr;
        VaultGate::Services services = f.services(&f.strings, &f.prompts);
        services.makeShell = [&](VaultGate &gate) {
            ++made;
            sessionSeen = gate.session();
            shell = new QObject(&gate);
            return shell.data();
        };
        VaultGate gate(std::move(services));
        gate.start();
        QTRY_COMPARE(gate.state(), VaultGate::State::Locked);
        QCOMPARE(gate.shell(), nullptr);
        gate.unlock()->setPassword(password);
        QCoro::waitFor(gate.unlock()->_unlock());
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
        QCOMPARE(made, 1);
        QCOMPARE(gate.shell(), shell.data());
        QVERIFY(sessionSeen && sessionSeen == gate.session());

        QSignalSpy stateChanged(&gate, &VaultGate::stateChanged);
        gate._lock();
        QCOMPARE(gate.shell(), nullptr);
        QCOMPARE(gate.session(), nullptr);
        QVERIFY(shell); // still there for the views of this turn
        QTRY_VERIFY(!shell);
        QCOMPARE(stateChanged.size(), 1);

        gate.unlock()->setPassword(password);
        QCoro::waitFor(gate.unlock()->_unlock());
        QCOMPARE(made, 2);
        QVERIFY(gate.shell());
    }

    void inactivityLock()
    {
        Fixture f;
        f.createVault();
        AppStorage(f.settings).saveLockSettings({ false, 2 }); // 2 × 40 ms
        VaultGate &gate = f.start();
        f.unlockWithPassword();
        QVERIFY(gate.inactivityTimerActive());

        QTest::qWait(60);
        gate._recordActivity(); // postpones by a full period
        QTest::qWait(50);
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
        QTRY_COMPARE_WITH_TIMEOUT(gate.state(), VaultGate::State::Locked, 1000);
        QVERIFY(!gate.session());

        gate._recordActivity(); // locked: nothing to postpone
        QVERIFY(!gate.inactivityTimerActive());

        f.unlockWithPassword();
        gate._updateLockSettings({ false, std::nullopt });
        QVERIFY(!gate.inactivityTimerActive());
        QTest::qWait(120);
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
    }

    // The period is counted on the clock, which goes on while the machine sleeps, unlike the
    // timer's: waking up past the deadline locks at once, within the period it does not.
    void inactivityCountsTimeAsleep_data()
    {
        QTest::addColumn<int>("asleepMinutes");
        QTest::addColumn<QString>("wakeUp");
        QTest::addColumn<bool>("locks");
        QTest::newRow("system asleep past the deadline") << 61 << u"system"_s << true;
        QTest::newRow("system asleep within the period") << 59 << u"system"_s << false;
        QTest::newRow("program paused past the deadline") << 61 << u"program"_s << true;
        QTest::newRow("program paused within the period") << 30 << u"program"_s << false;
    }

    void inactivityCountsTimeAsleep()
    {
        QFETCH(int, asleepMinutes);
        QFETCH(QString, wakeUp);
        QFETCH(bool, locks);
        Fixture f;
        ManualClock clock;
        f.clock = &clock;
        f.minute = 1min;
        f.createVault();
        AppStorage(f.settings).saveLockSettings({ false, 60 });
        VaultGate &gate = f.start();
        f.unlockWithPassword();
        QCOMPARE(gate.inactivityDeadline(), std::optional(clock.nowMillis() + 60 * 60'000));

        clock.advanceMillis(asleepMinutes * 60'000);
        if (wakeUp == u"system") {
            f.lifecycle.resumeFromSleep();
        } else {
            f.lifecycle.setState(AppLifecycleState::Paused);
            f.lifecycle.setState(AppLifecycleState::Resumed);
        }
        QCOMPARE(gate.state(), locks ? VaultGate::State::Locked : VaultGate::State::Unlocked);
        QCOMPARE(gate.inactivityTimerActive(), !locks);
    }

    // A timer that fires before the clock reached the deadline only waits again.
    void inactivityTimerWaitsForTheClock()
    {
        Fixture f;
        ManualClock clock;
        f.clock = &clock;
        f.createVault();
        AppStorage(f.settings).saveLockSettings({ false, 2 }); // 2 × 40 ms
        VaultGate &gate = f.start();
        f.unlockWithPassword();
        QTest::qWait(250);
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
        QVERIFY(gate.inactivityTimerActive());

        clock.advanceMillis(80);
        QTRY_COMPARE_WITH_TIMEOUT(gate.state(), VaultGate::State::Locked, 1000);
    }

    // A period longer than a timer can hold (a hand-edited setting) is cut to the longest one
    // instead of firing at once or never.
    void inactivityBeyondTheTimersRange()
    {
        Fixture f;
        ManualClock clock;
        f.clock = &clock;
        f.minute = 1min;
        f.createVault();
        AppStorage(f.settings).saveLockSettings({ false, 50'000 });
        VaultGate &gate = f.start();
        f.unlockWithPassword();
        const qint64 longest = qint64(VaultGate::maxInactivityMinutes) * 60'000;
        QVERIFY(gate.inactivityTimerActive());
        QCOMPARE(gate.inactivityDeadline(), std::optional(clock.nowMillis() + longest));
        QTest::qWait(100);
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);

        clock.advanceMillis(longest);
        f.lifecycle.resumeFromSleep();
        QCOMPARE(gate.state(), VaultGate::State::Locked);
    }

    void backgroundLock_data()
    {
        QTest::addColumn<bool>("lockOnBackground");
        QTest::addColumn<AppLifecycleState>("state");
        QTest::addColumn<bool>("locks");
        QTest::newRow("off, hidden") << false << AppLifecycleState::Hidden << false;
        QTest::newRow("on, hidden") << true << AppLifecycleState::Hidden << true;
        QTest::newRow("on, paused") << true << AppLifecycleState::Paused << true;
        QTest::newRow("on, inactive") << true << AppLifecycleState::Inactive << false;
    }

    void backgroundLock()
    {
        QFETCH(bool, lockOnBackground);
        QFETCH(AppLifecycleState, state);
        QFETCH(bool, locks);
        Fixture f;
        f.createVault();
        AppStorage(f.settings).saveLockSettings({ lockOnBackground, std::nullopt });
        VaultGate &gate = f.start();
        f.unlockWithPassword();
        f.lifecycle.setState(state);
        QCOMPARE(gate.state(), locks ? VaultGate::State::Locked : VaultGate::State::Unlocked);
    }

    // Automatic unlock opens the vault at start; a key deleted from outside switches it off
    // silently, entry and flag alike.
    void automaticUnlock()
    {
        Fixture f;
        f.createVault();
        {
            VaultGate &gate = f.start();
            f.unlockWithPassword();
            QCOMPARE(QCoro::waitFor(gate._setAutomaticUnlockEnabled(true)), std::nullopt);
            QVERIFY(gate.automaticUnlockEnabled());
            // Device unlock cannot join it.
            QCOMPARE(QCoro::waitFor(gate._setBiometricEnabled(true)),
                f.strings.text(u"disable_automatic_first"_s));
        }
        {
            VaultGate &gate = f.start();
            QCOMPARE(gate.state(), VaultGate::State::Unlocked);
            QVERIFY(gate.automaticUnlockEnabled());
        }
        f.automaticStore.entries().clear();
        {
            VaultGate &gate = f.start();
            QCOMPARE(gate.state(), VaultGate::State::Locked);
            QVERIFY(!gate.automaticUnlockEnabled());
            QVERIFY(!AppStorage(f.settings).loadAutomaticUnlockEnabled());
        }
    }

    // Automatic unlock stored on without a vault: setup, and the flag is off.
    void automaticFlagWithoutVault()
    {
        Fixture f;
        AppStorage(f.settings).saveAutomaticUnlockEnabled(true);
        VaultGate &gate = f.start();
        QCOMPARE(gate.state(), VaultGate::State::Setup);
        QVERIFY(!gate.automaticUnlockEnabled());
    }

    // Device unlock where the platform offers it: the prompt speaks the current language, a
    // cancelled prompt changes nothing, and the unlock button opens the vault.
    void deviceUnlock()
    {
        Fixture f;
        f.createVault();
        f.authenticator.setSupported(true);
        VaultGate &gate = f.start(u"windows"_s);
        QVERIFY(gate.biometricSupported());
        f.unlockWithPassword();

        f.authenticator.setResult(LocalAuthenticationResult::Cancelled);
        QCOMPARE(
            QCoro::waitFor(gate._setBiometricEnabled(true)), f.strings.text(u"biometric_enable_failed"_s));
        QVERIFY(!gate.biometricEnabled());
        QVERIFY(f.deviceStore.entries().isEmpty());

        f.authenticator.setResult(LocalAuthenticationResult::Succeeded);
        QCOMPARE(QCoro::waitFor(gate._setBiometricEnabled(true)), std::nullopt);
        QVERIFY(gate.biometricEnabled());
        QVERIFY(AppStorage(f.settings).loadBiometricEnabled());

        gate._lock();
        QVERIFY(gate.unlock()->deviceUnlockEnabled());
        QCoro::waitFor(gate.unlock()->_unlockBiometric());
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
        QCOMPARE(f.authenticator.reasons().last(), f.strings.text(u"unlock_title"_s));
    }

    // The gate makes a new device unlock service when the language changes. The unlock screen
    // shown meanwhile prompts in the new language, and an unlock or a switch that waits on the
    // prompt while the language changes ends on the service it started with.
    void deviceUnlockAcrossLanguageChanges()
    {
        Fixture f;
        f.createVault();
        f.authenticator.setSupported(true);
        AppLocaleController locale(u"en"_s, nullptr);
        AppStrings strings(&locale);
        VaultGate gate(f.services(&strings, &f.prompts, u"windows"_s));
        gate.start();
        QTRY_COMPARE(gate.state(), VaultGate::State::Locked);
        gate.unlock()->setPassword(password);
        QCoro::waitFor(gate.unlock()->_unlock());

        f.authenticator.holdAnswers();
        auto enabling = gate._setBiometricEnabled(true);
        locale.change(u"de"_s);
        f.authenticator.release();
        QCOMPARE(QCoro::waitFor(std::move(enabling)), std::nullopt);
        QVERIFY(gate.biometricEnabled());

        gate._lock();
        locale.change(u"fr"_s);
        QCoro::waitFor(gate.unlock()->_unlockBiometric());
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
        QCOMPARE(f.authenticator.reasons().last(), u"Déverrouiller Oakharbor"_s);

        gate._lock();
        f.authenticator.holdAnswers();
        auto unlocking = gate.unlock()->_unlockBiometric();
        locale.change(u"pt"_s);
        locale.change(u"en"_s);
        f.authenticator.release();
        QCoro::waitFor(std::move(unlocking));
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
    }

    // The key goes into the secure storage even when the vault locks while the prompt waits:
    // it is the session's key as it was when device unlock was switched on.
    void deviceUnlockKeyTakenBeforeThePrompt()
    {
        Fixture f;
        f.createVault();
        f.authenticator.setSupported(true);
        VaultGate &gate = f.start(u"windows"_s);
        f.unlockWithPassword();
        const QString key = QString::fromLatin1(gate.session()->key.view().toByteArray().toBase64());

        f.authenticator.holdAnswers();
        auto enabling = gate._setBiometricEnabled(true);
        gate._lock(); // without a shell the session goes at once
        QVERIFY(!gate.session());
        f.authenticator.release();
        QCOMPARE(QCoro::waitFor(std::move(enabling)), std::nullopt);
        QCOMPARE(f.deviceStore.entries().value(BiometricVaultService::entryKey), key);

        QCoro::waitFor(gate.unlock()->_unlockBiometric());
        QCOMPARE(gate.state(), VaultGate::State::Unlocked);
    }

    // What the unlock screen says when device unlock fails, by cause.
    void deviceUnlockFailures_data()
    {
        QTest::addColumn<QString>("entry"); // "(none)": no entry
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("message");
        QTest::newRow("prompt cancelled") << u"(key)"_s << true << u"biometric_cancelled"_s;
        QTest::newRow("entry deleted from outside")
            << u"(none)"_s << false << u"La clé biométrique est absente. Utilisez le mot de passe maître."_s;
        QTest::newRow("damaged entry, not base64")
            << u"@@ not a key @@"_s << false << u"Authentification annulée ou biométrie indisponible."_s;
        QTest::newRow("entry of the wrong length")
            << u"AAAA"_s << false << u"Clé biométrique invalide."_s;
        QTest::newRow("key of another vault")
            << QString::fromLatin1(QByteArray(32, 'k').toBase64()) << false
            << u"La clé biométrique ne correspond plus au coffre."_s;
    }

    void deviceUnlockFailures()
    {
        QFETCH(QString, entry);
        QFETCH(bool, cancelled);
        QFETCH(QString, message);
        Fixture f;
        f.createVault();
        f.authenticator.setSupported(true);
        VaultGate &gate = f.start(u"windows"_s);
        f.unlockWithPassword();
        QCOMPARE(QCoro::waitFor(gate._setBiometricEnabled(true)), std::nullopt);
        gate._lock();
        if (entry == u"(none)")
            f.deviceStore.entries().clear();
        else if (entry != u"(key)")
            f.deviceStore.entries()[BiometricVaultService::entryKey] = entry;
        f.authenticator.setResult(
            cancelled ? LocalAuthenticationResult::Cancelled : LocalAuthenticationResult::Succeeded);

        QCoro::waitFor(gate.unlock()->_unlockBiometric());
        QCOMPARE(gate.state(), VaultGate::State::Locked);
        QCOMPARE(gate.unlock()->errorMessage(), message);
        QVERIFY(!gate.unlock()->busy());
    }
};

QTEST_MAIN(TestVaultGate)
#include "tst_vault_gate.moc"
