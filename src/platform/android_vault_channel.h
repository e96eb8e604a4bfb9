#pragma once

#include <QCoroTask>
#include <QLatin1String>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <stdexcept>

// An error answer of the native side to a method call.
class PlatformChannelException : public std::runtime_error
{
public:
    PlatformChannelException(QString code, const QString &message);
    [[nodiscard]] const QString &code() const { return _code; }

private:
    QString _code;
};

// The Android program's own channel to its native side, for the vault's device unlock. Calls use
// the standard method-call encoding: a method name, a map of arguments, one result value. Only
// the Android build has a real channel; elsewhere nothing calls it.
class AndroidVaultChannel
{
public:
    static constexpr QLatin1String getVaultAuthModeMethod { "getVaultAuthMode" };
    static constexpr QLatin1String verifyVaultIdentityMethod { "verifyVaultIdentity" };

    virtual ~AndroidVaultChannel() = default;

    // One call. A null QVariant is the native side's "no answer" (a null result); an error
    // answer throws PlatformChannelException.
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) = 0;

    // The text naming the authentication mode the device offers; empty when there is no answer.
    QCoro::Task<QString> getVaultAuthMode();
    // Asks the native side to verify the user. `deviceCredential` accepts the screen-lock code;
    // `title` and `cancel` are the prompt's title and cancel label. True only when the native
    // side answered true: no answer, or any other answer, counts as not verified.
    QCoro::Task<bool> verifyVaultIdentity(bool deviceCredential, QString title, QString cancel);
};
