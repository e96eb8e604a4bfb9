// Automatic unlock through the real Secret Service (gnome-keyring on a private session bus, set
// up by scripts/with-keyring): the key kept by the system opens the vault at the next start, and
// a key deleted from outside switches automatic unlock off without a word.
#include <QCoroTask>
#include <QTest>
#include <QUuid>

#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "platform/secure_store.h"
#include "services/app_storage.h"
#include "support/scripted_prompt_service.h"
#include "support/test_keyring.h"
#include "support/vault_gate_fixture.h"

using namespace Qt::StringLiterals;

class TestVaultKeychain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void automaticUnlockThroughTheKeyring()
    {
        if (!hasTestKeyring())
            QSKIP(kNoTestKeyringReason);
        VaultGateFixture fixture;
        AppStrings strings(u"en"_s);
        ScriptedPromptService prompts;
        // A store of its own, so that runs never meet each other's entries.
        const QString service = u"oakharbor-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        KeychainSecureStore keychain(service);
        auto services = fixture.services(&strings, &prompts);
        services.automaticUnlockStore = &keychain;
        const QString password = u"correct horse battery"_s;
        awaitBlocking(fixture.repository.create(password));

        auto startGate = [&] {
            auto gate = std::make_unique<VaultGate>(services);
            gate->start();
            return gate;
        };

        {
            auto gate = startGate();
            QTRY_COMPARE(gate->state(), VaultGate::State::Locked);
            gate->unlock()->setPassword(password);
            awaitBlocking(gate->unlock()->_unlock());
            QCOMPARE(gate->state(), VaultGate::State::Unlocked);
            QCOMPARE(awaitBlocking(gate->_setAutomaticUnlockEnabled(true)), std::nullopt);
            QVERIFY(AppStorage(fixture.settings).loadAutomaticUnlockEnabled());
        }
        {
            auto gate = startGate(); // the next start opens by itself
            QTRY_COMPARE_WITH_TIMEOUT(gate->state(), VaultGate::State::Unlocked, 10000);
            QVERIFY(gate->automaticUnlockEnabled());
        }

        // Someone deletes the key with another program.
        KeychainSecureStore outside(service);
        awaitBlocking(outside.remove(AutomaticVaultService::entryKey));
        {
            auto gate = startGate();
            QTRY_COMPARE_WITH_TIMEOUT(gate->state(), VaultGate::State::Locked, 10000);
            QVERIFY(!gate->automaticUnlockEnabled());
            QVERIFY(!AppStorage(fixture.settings).loadAutomaticUnlockEnabled());
            QVERIFY(gate->unlock()->errorMessage().isEmpty()); // silent
        }
        bool gone = false;
        try {
            awaitBlocking(outside.read(AutomaticVaultService::entryKey));
        } catch (const SecureStoreException &error) {
            gone = error.isNotFound();
        }
        QVERIFY(gone);
    }
};

QTEST_MAIN(TestVaultKeychain)
#include "tst_vault_keychain.moc"
