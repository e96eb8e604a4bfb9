#pragma once

#include "core/screen_controller.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class BiometricVaultService;
class VaultRepository;

using AcceptSession = std::function<void(VaultSession &&)>;
// The gate's device unlock service of the moment (none without device unlock). The gate makes a
// new one when the language changes, so the screen asks at each press; the service an unlock
// runs with stays alive until that unlock ends.
using DeviceUnlockSource = std::function<std::shared_ptr<BiometricVaultService>()>;

// The unlock screen: opens the vault with the master password or, when switched on, with device
// unlock, and hands the session to the gate.
class UnlockScreen : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the vault gate")
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool obscured READ obscured NOTIFY obscuredChanged)
    Q_PROPERTY(bool deviceUnlockEnabled READ deviceUnlockEnabled CONSTANT)

public:
    UnlockScreen(const VaultRepository &repository, DeviceUnlockSource deviceUnlock, bool deviceUnlockEnabled,
        AcceptSession accept, QObject *parent = nullptr);

    [[nodiscard]] QString password() const { return _password; }
    void setPassword(const QString &password);
    [[nodiscard]] bool obscured() const { return _obscured; }
    [[nodiscard]] bool deviceUnlockEnabled() const { return _deviceUnlockEnabled; }

    Q_INVOKABLE void toggleObscured();
    Q_INVOKABLE void unlock() { _run(_unlock()); }
    Q_INVOKABLE void unlockBiometric() { _run(_unlockBiometric()); }

    QCoro::Task<> _unlock();
    QCoro::Task<> _unlockBiometric();

Q_SIGNALS:
    void passwordChanged();
    void obscuredChanged();

private:
    const VaultRepository &_repository;
    DeviceUnlockSource _deviceUnlock;
    bool _deviceUnlockEnabled;
    AcceptSession _accept;
    QString _password;
    bool _obscured = true;
};
