/*
 * Records each dialog and runs its step before the base class shows it.
 */
#include "scripted_dialog_host.h"

QCoro::Task<> ScriptedDialogHost::show(DialogController *dialog)
{
    _shown.append(dialog);
    if (!_steps.isEmpty())
        _steps.takeFirst()(dialog);
    co_await DialogHost::show(dialog);
}
