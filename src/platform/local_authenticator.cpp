/*
 * Both coroutines finish with fixed results and await nothing, whatever reason and options they
 * are given.
 */
#include "platform/local_authenticator.h"

QCoro::Task<bool> LinuxLocalAuthenticator::isDeviceSupported()
{
    co_return false;
}

QCoro::Task<LocalAuthenticationResult> LinuxLocalAuthenticator::authenticate(
    QString reason, LocalAuthenticationOptions options)
{
    Q_UNUSED(reason)
    Q_UNUSED(options)
    co_return LocalAuthenticationResult::Unavailable;
}
