#include "vault/unlock_screen.h"

#include "core/secret_bytes.h"
#include "vault/device_unlock_services.h"
#include "vault/vault_repository.h"

#include <QCoroTask>

UnlockScreen::UnlockScreen(const VaultRepository &repository, BiometricVaultService *deviceUnlock,
    bool deviceUnlockEnabled, AcceptSession accept, QObject *parent)
    : QObject(parent)
    , _repository(repository)
    , _deviceUnlock(deviceUnlock)
    , _deviceUnlockEnabled(deviceUnlockEnabled && deviceUnlock)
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

void UnlockScreen::_run(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

void UnlockScreen::_setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    Q_EMIT busyChanged();
}

void UnlockScreen::_setError(const QString &message)
{
    if (message == _error)
        return;
    _error = message;
    Q_EMIT errorMessageChanged();
}

QCoro::Task<> UnlockScreen::_unlock()
{
    if (_password.isEmpty() || _busy)
        co_return;
    QPointer guard(this);
    _setBusy(true);
    _setError({});
    try {
        VaultSession session = co_await _repository.unlock(_password);
        if (!guard)
            co_return;
        wipe(_password);
        Q_EMIT passwordChanged();
        _setBusy(false);
        _accept(std::move(session)); // may replace this screen: nothing may follow
        co_return;
    } catch (const AppException &error) {
        if (guard)
            _setError(error.message());
    } catch (const std::exception &error) {
        // Not a vault failure (the file system, memory): shown as it is rather than lost.
        if (guard)
            _setError(QString::fromUtf8(error.what()));
    }
    if (guard)
        _setBusy(false);
}

QCoro::Task<> UnlockScreen::_unlockBiometric()
{
    if (_busy || !_deviceUnlock)
        co_return;
    QPointer guard(this);
    _setBusy(true);
    _setError({});
    try {
        VaultSession session = co_await _deviceUnlock->unlock(_repository);
        if (!guard)
            co_return;
        _setBusy(false);
        _accept(std::move(session));
        co_return;
    } catch (const AppException &error) {
        if (guard)
            _setError(error.message());
    } catch (const std::exception &error) {
        if (guard)
            _setError(QString::fromUtf8(error.what()));
    }
    if (guard)
        _setBusy(false);
}
