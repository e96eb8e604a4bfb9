#pragma once

#include "core/clock.h"
#include "services/app_storage.h"
#include "vault/device_unlock_services.h"
#include "vault/setup_screen.h"
#include "vault/unlock_screen.h"
#include "vault/vault_models.h"
#include "vault/vault_transfer_page.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class AndroidVaultChannel;
class AppLifecycle;
class AppStrings;
class LocalAuthenticator;
class PromptService;
class QSettings;
#include <QWindow>
class ScreenAwake;
class SecureStore;
class VaultRepository;

// Decides what the program shows under the update gate: a wait while the vault is inspected,
// setup without a vault, the unlock screen while it is locked, the home shell while a session
// is held. It owns the lock (inactivity, background, explicit) and the device and automatic
// unlock switches, and keeps the screen awake while it runs.
class VaultGate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the composition root")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(SetupScreen *setup READ setup NOTIFY stateChanged)
    Q_PROPERTY(UnlockScreen *unlock READ unlock NOTIFY stateChanged)
    Q_PROPERTY(bool biometricSupported READ biometricSupported CONSTANT)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY flagsChanged)
    Q_PROPERTY(bool automaticUnlockEnabled READ automaticUnlockEnabled NOTIFY flagsChanged)
    // The home shell while the vault is unlocked, null otherwise.
    Q_PROPERTY(QObject *shell READ shell NOTIFY stateChanged)

public:
    enum class State { Inspecting, Setup, Locked, Unlocked };
    Q_ENUM(State)

    struct Services
    {
        VaultRepository *repository = nullptr;
        QSettings *preferences = nullptr;
        SecureStore *deviceUnlockStore = nullptr;
        SecureStore *automaticUnlockStore = nullptr;
        LocalAuthenticator *authenticator = nullptr;
        AndroidVaultChannel *androidChannel = nullptr; // Android only
        AppLifecycle *lifecycle = nullptr;
        ScreenAwake *screenAwake = nullptr;
        AppStrings *strings = nullptr;
        PromptService *prompts = nullptr;
        SetupScreen::Discover discover; // the setup screen's network search; none: no search
        VaultTransferServices transfer; // the setup screen's import; no interfaces: no import
        QString setupAddress; // the setup screen's dashboard address at first ("": none)
        bool demo = false; // the setup screen says that this is a throwaway demo
        QString platform; // BiometricVaultService::currentPlatform() in the program
        // Makes the home shell for the session just opened, parented to the gate. The shell
        // lives in a module above this one, so the program passes the maker in. None: the
        // unlocked state has no shell (some tests).
        std::function<QObject *(VaultGate &gate)> makeShell;
        std::chrono::milliseconds minute { std::chrono::minutes(1) }; // shortened by tests
        // The inactivity deadline is a point in this clock's time, which goes on while the
        // machine sleeps.
        const Clock *clock = &Clock::system();
    };

    // The longest inactivity period taken: longer ones (a hand-edited or transferred setting)
    // are cut to it, so that no timer interval ever overflows.
    static constexpr int maxInactivityMinutes = std::numeric_limits<int>::max() / 60'000;

    explicit VaultGate(Services services, QObject *parent = nullptr);
    ~VaultGate() override;

    // initState: watch the life-cycle, keep the screen awake, inspect the vault.
    void start();

    [[nodiscard]] State state() const { return _state; }
    [[nodiscard]] SetupScreen *setup() const { return _setup; }
    [[nodiscard]] UnlockScreen *unlock() const { return _unlock; }
    [[nodiscard]] QObject *shell() const { return _shell; }
    [[nodiscard]] VaultRepository *repository() const { return _services.repository; }
    [[nodiscard]] VaultSession *session() const { return _session.get(); }
    [[nodiscard]] const VaultLockSettings &lockSettings() const { return _lockSettings; }
    [[nodiscard]] bool biometricSupported() const;
    [[nodiscard]] bool biometricEnabled() const { return _biometricEnabled; }
    [[nodiscard]] bool automaticUnlockEnabled() const { return _automaticUnlockEnabled; }
    [[nodiscard]] bool inactivityTimerActive() const { return _inactivityTimer.isActive(); }
    // When the vault locks for inactivity, in the clock's epoch milliseconds; none when it does not.
    [[nodiscard]] std::optional<qint64> inactivityDeadline() const { return _inactivityDeadline; }
    [[nodiscard]] const BiometricVaultService &deviceUnlockService() const { return *_deviceUnlock; }

    // Pointer and key events anywhere in `window` count as activity.
    Q_INVOKABLE void watchWindow(QWindow *window);

    void _acceptSession(VaultSession &&session);
    Q_INVOKABLE void _recordActivity();
    Q_INVOKABLE void _lock();
    void _updateLockSettings(const VaultLockSettings &settings);
    // nullopt on success, otherwise the text to show in the user's language.
    QCoro::Task<std::optional<QString>> _setBiometricEnabled(bool enabled);
    QCoro::Task<std::optional<QString>> _setAutomaticUnlockEnabled(bool enabled);

Q_SIGNALS:
    void stateChanged();
    void flagsChanged();
    void sessionChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> _inspectVault();
    // Locks when the inactivity deadline has passed, else waits for it again.
    void _checkInactivity();
    void _rebuildDeviceUnlockService();
    void _setState(State state);
    void _showScreenFor(State state);

    Services _services;
    // Shared with what runs on it: an unlock or a switch that waits on the system's prompt keeps
    // the service it started with when the language changes meanwhile.
    std::shared_ptr<BiometricVaultService> _deviceUnlock;
    QString _languageCode;
    std::unique_ptr<AutomaticVaultService> _automaticUnlock;
    std::unique_ptr<VaultSession> _session;
    State _state = State::Inspecting;
    VaultLockSettings _lockSettings;
    bool _biometricEnabled = false;
    bool _automaticUnlockEnabled = false;
    QTimer _inactivityTimer;
    std::optional<qint64> _inactivityDeadline;
    QPointer<SetupScreen> _setup;
    QPointer<UnlockScreen> _unlock;
    QPointer<QObject> _shell;
    bool _started = false;
};
