#pragma once

#include "core/errors.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QString>

class AndroidVaultChannel;
class LocalAuthenticator;
class SecureStore;
class VaultRepository;

class BiometricVaultException : public AppException
{
public:
    using AppException::AppException;
};

class AutomaticVaultException : public AppException
{
public:
    using AppException::AppException;
};

// The texts of the system's authentication prompt, in the user's language.
struct BiometricPromptTexts
{
    QString promptTitle = QStringLiteral("Unlock Oakharbor");
    QString promptSubtitle = QStringLiteral("Confirm your identity");
    QString promptCancel = QStringLiteral("Cancel");
};

// Device unlock: the vault key is kept by the system's secure storage and read back only after
// the user passed the system's own authentication. Offered on Windows, Android and iOS; on
// Linux `supportsCurrentPlatform` is false, so the switch and the button never show.
class BiometricVaultService
{
public:
    using Texts = BiometricPromptTexts;

    static const QString entryKey; // "vault-windows-hello-key-v1"

    // `platform` names the running system ("linux", "windows", "android", ...); the channel is
    // used on Android only and may be null elsewhere.
    BiometricVaultService(QString platform, SecureStore &store, LocalAuthenticator &authenticator,
        AndroidVaultChannel *channel = nullptr, Texts texts = {});

    // The system this build runs on, in the names above.
    static QString currentPlatform();

    [[nodiscard]] bool supportsCurrentPlatform() const;
    [[nodiscard]] const Texts &texts() const { return _texts; }
    QCoro::Task<bool> isAvailable() const;
    QCoro::Task<> enable(const VaultSession &session);
    QCoro::Task<> disable();
    QCoro::Task<VaultSession> unlock(const VaultRepository &repository);

private:
    // One authentication request; anything but a success fails with `biometric_cancelled`.
    QCoro::Task<> _authenticateWindows();

    QString _platform;
    SecureStore &_store;
    LocalAuthenticator &_authenticator;
    AndroidVaultChannel *_channel;
    Texts _texts;
};

// Automatic unlock: the vault key is kept by the system's secure storage and read back at start
// without asking, so the vault opens by itself for whoever uses this system account.
class AutomaticVaultService
{
public:
    static const QString entryKey; // "vault-derived-key-v1"

    explicit AutomaticVaultService(SecureStore &store);

    QCoro::Task<> enable(const VaultSession &session);
    QCoro::Task<> disable();
    QCoro::Task<VaultSession> unlock(const VaultRepository &repository);

private:
    SecureStore &_store;
};
