/*
 * Keeps a screen's busy flag and error text, signalling only when a value really changes, so that
 * setting the same value again does not wake the views' bindings.
 */
#include "core/screen_controller.h"

#include "core/errors.h"

void ScreenController::_setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    Q_EMIT busyChanged();
}

void ScreenController::_setError(const QString &message)
{
    if (message == _error)
        return;
    _error = message;
    Q_EMIT errorMessageChanged();
}

void ScreenController::_fail(const std::exception &error)
{
    _setError(messageOf(error));
}

void ScreenController::_run(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}
