/*
 * Runs the two ways of unlocking as coroutines of one shape: refuse while busy, mark busy, clear
 * the old error, await a session and hand it to the accept callback. The screen may be destroyed
 * during the wait, so a QPointer is checked before any member is touched again.
 */
#include "vault/unlock_screen.h"

#include "core/secret_bytes.h"
#include "vault/device_unlock_services.h"
#include "vault/vault_repository.h"

#include <QCoroTask>

// The enabled flag tests the member _deviceUnlock, because the parameter has been moved from by
// then; with an empty source it is false. The repository is held by reference and must outlive the
// screen.
UnlockScreen::UnlockScreen(const VaultRepository &repository, DeviceUnlockSource deviceUnlock,
    bool deviceUnlockEnabled, AcceptSession accept, QObject *parent)
    : ScreenController(parent)
    , _repository(repository)
    , _deviceUnlock(std::move(deviceUnlock))
    , _deviceUnlockEnabled(deviceUnlockEnabled && _deviceUnlock)
    , _accept(std::move(accept))
{ }

void UnlockScreen::setPassword(const QString &password)
{
    if (password == _password)
        return;
    _password = password;
    Q_EMIT passwordChanged();
}

void UnlockScreen::toggleObscured()
{
    _obscured = !_obscured;
    Q_EMIT obscuredChanged();
}

QCoro::Task<> UnlockScreen::_unlock()
{
    if (_password.isEmpty() || busy())
        co_return;
    QPointer guard(this);
    _setBusy(true);
    _clearError();
    try {
        VaultSession session = co_await _repository.unlock(_password);
        if (!guard)
            co_return;
        // A failed attempt never gets here, so the typed password stays for another try.
        wipe(_password);
        Q_EMIT passwordChanged();
        _setBusy(false);
        _accept(std::move(session)); // may replace this screen: nothing may follow
        co_return;
    } catch (const std::exception &error) {
        if (guard)
            _fail(error);
    }
    if (guard)
        _setBusy(false);
}

QCoro::Task<> UnlockScreen::_unlockBiometric()
{
    const std::shared_ptr<BiometricVaultService> service = _deviceUnlock ? _deviceUnlock() : nullptr;
    if (busy() || !service)
        co_return;
    QPointer guard(this);
    _setBusy(true);
    _clearError();
    try {
        VaultSession session = co_await service->unlock(_repository);
        if (!guard)
            co_return;
        // Busy ends before _accept, which may destroy this screen.
        _setBusy(false);
        _accept(std::move(session));
        co_return;
    } catch (const std::exception &error) {
        if (guard)
            _fail(error);
    }
    if (guard)
        _setBusy(false);
}
