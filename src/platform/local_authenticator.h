#pragma once

#include <QCoroTask>
#include <QString>

// How the operating system may authenticate the user. The defaults are what unlocking the
// vault asks for: any method the system offers (face, fingerprint or PIN), no error dialogs of
// the system's own, no silent resumption after the program lost focus, and the request marked
// as a sensitive transaction.
struct LocalAuthenticationOptions
{
    bool biometricOnly = false;
    bool useErrorDialogs = false;
    bool stickyAuth = false;
    bool sensitiveTransaction = true;

    friend bool operator==(const LocalAuthenticationOptions &, const LocalAuthenticationOptions &) = default;
};

enum class LocalAuthenticationResult {
    Succeeded,
    Failed, // the system did not recognise the user
    Cancelled, // the user dismissed the prompt
    Unavailable, // no local authentication is set up or supported
};

// The operating system's own user authentication (Windows Hello; biometrics or the screen-lock
// code on Android). Errors of the platform may also arrive as exceptions; callers treat them
// as "not supported" or "not authenticated".
class LocalAuthenticator
{
public:
    virtual ~LocalAuthenticator() = default;

    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Shows the system's prompt with `reason` and waits for the user.
    virtual QCoro::Task<LocalAuthenticationResult> authenticate(
        QString reason, LocalAuthenticationOptions options)
        = 0;
};

// Linux has no system prompt that this program can rely on (polkit agents vary by desktop and
// prove nothing to the keyring), so device unlock is not offered there: the device reports
// itself unsupported and every request is answered Unavailable without showing anything.
class LinuxLocalAuthenticator final : public LocalAuthenticator
{
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<LocalAuthenticationResult> authenticate(
        QString reason, LocalAuthenticationOptions options) override;
};
