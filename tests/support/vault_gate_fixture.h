#pragma once

// A vault gate's surroundings for tests: a private folder and settings file, a real vault
// repository in it, and fakes for the secure storage, authentication, life-cycle and
// keep-awake. Header-only: tests that include it link oakharbor_vault and the platform fakes.

#include <QSettings>
#include <QTemporaryDir>

#include "platform/fake_app_lifecycle.h"
#include "platform/fake_local_authenticator.h"
#include "platform/fake_screen_awake.h"
#include "platform/fake_secure_store.h"
#include "vault/vault_gate.h"
#include "vault/vault_repository.h"

#include <chrono>

struct VaultGateFixture
{
    QTemporaryDir dir;
    QSettings settings { dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    VaultRepository repository { [this] { return dir.path(); } };
    FakeSecureStore deviceStore;
    FakeSecureStore automaticStore;
    FakeLocalAuthenticator authenticator;
    FakeAppLifecycle lifecycle;
    FakeScreenAwake screenAwake;

    VaultGate::Services services(AppStrings *strings, PromptService *prompts,
                                 QString platform = QStringLiteral("linux"),
                                 std::chrono::milliseconds minute = std::chrono::minutes(1))
    {
        VaultGate::Services services;
        services.repository = &repository;
        services.preferences = &settings;
        services.deviceUnlockStore = &deviceStore;
        services.automaticUnlockStore = &automaticStore;
        services.authenticator = &authenticator;
        services.lifecycle = &lifecycle;
        services.screenAwake = &screenAwake;
        services.strings = strings;
        services.prompts = prompts;
        services.platform = std::move(platform);
        services.minute = minute;
        return services;
    }
};
