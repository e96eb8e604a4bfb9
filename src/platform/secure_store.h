#pragma once

#include <QCoroTask>
#include <QLatin1String>
#include <QString>

#include <chrono>
#include <stdexcept>

// A secure-store call that did not succeed. Callers translate it into their own message; the
// detail (the backend's own text) is for diagnosis only and never shown.
class SecureStoreException : public std::runtime_error
{
public:
    enum class Kind {
        NotFound, // the store answered: there is no entry under that key
        NoBackend, // no protected storage on this system (there is never a plaintext fallback)
        TimedOut, // the storage did not answer in time
        Failed, // any other refusal or error (locked and not unlocked, denied, D-Bus failure)
    };

    SecureStoreException(Kind kind, const QString &detail);
    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] bool isNotFound() const { return _kind == Kind::NotFound; }

private:
    Kind _kind;
};

// Small texts kept by the operating system's secure storage for the current user, under one
// service name per store. Every call either completes or throws SecureStoreException.
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    // The text stored under `key`; Kind::NotFound when there is none.
    virtual QCoro::Task<QString> read(QString key) = 0;
    // Creates or replaces the entry.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deletes the entry. Deleting an entry that does not exist succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Service names of the two stores of the vault's unlock keys. They keep the two kinds of key
// apart in the keyring, so removing one never touches the other.
inline constexpr QLatin1String kDeviceUnlockStoreName { "oakharbor-biometric-vault" };
inline constexpr QLatin1String kAutomaticUnlockStoreName { "oakharbor-automatic-vault" };

// The store over QtKeychain: the Secret Service (libsecret) on Linux, with its plaintext
// fallback switched off. A call that gets no answer within `timeout` fails with
// Kind::TimedOut: gnome-keyring that is installed but not running lets D-Bus wait 25 s.
class KeychainSecureStore final : public SecureStore
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout { 5000 };

    explicit KeychainSecureStore(QString serviceName, std::chrono::milliseconds timeout = defaultTimeout);

    [[nodiscard]] const QString &serviceName() const { return _serviceName; }
    [[nodiscard]] std::chrono::milliseconds timeout() const { return _timeout; }

    QCoro::Task<QString> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString _serviceName;
    std::chrono::milliseconds _timeout;
};
