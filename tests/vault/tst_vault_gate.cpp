// The vault gate and its two screens against a real vault file in a temporary folder, with the
// system's secure storage, authentication and life-cycle replaced by fakes.
#include "app/app_strings.h"
#include "services/app_storage.h"
#include "support/scripted_prompt_service.h"
#include "support/vault_gate_fixture.h"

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

        VaultGate &start(QString platform = u"linux"_s)
        {
            // One "minute" of inactivity lasts 40 ms here.
            gate = std::make_unique<VaultGate>(services(&strings, &prompts, std::move(platform), 40ms));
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
};

QTEST_MAIN(TestVaultGate)
#include "tst_vault_gate.moc"
