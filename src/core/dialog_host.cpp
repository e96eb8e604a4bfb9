#include "core/dialog_host.h"

#include "core/object_wait.h"

#include <QCoroSignal>

void DialogController::setAvailableWidth(qreal width)
{
    if (qFuzzyCompare(width, _availableWidth))
        return;
    const bool wasFullScreen = fullScreen();
    _availableWidth = width;
    Q_EMIT availableWidthChanged();
    if (fullScreen() != wasFullScreen)
        Q_EMIT fullScreenChanged();
}

void DialogController::close()
{
    if (_closed)
        return;
    _closed = true;
    Q_EMIT closed();
}

QCoro::Task<> DialogHost::show(DialogController *dialog)
{
    if (!dialog || dialog->isClosed())
        co_return;
    // The host deleted under an open dialog (the window closing) ends the wait too.
    ObjectWait wait;
    wait.endOn(dialog, &DialogController::closed);
    wait.endOnDestroyed(this);
    QPointer<DialogHost> self(this);
    _open.append(dialog);
    Q_EMIT requested(dialog);
    if (!wait.ended())
        co_await qCoro(&wait, &ObjectWait::finished);
    // A host deleted meanwhile (the window closing) has nothing left to tidy.
    if (!self)
        co_return;
    // The pointer is only compared: the dialog may be gone.
    _open.removeIf([dialog](const QPointer<DialogController> &shown) { return !shown || shown.data() == dialog; });
}

QList<DialogController *> DialogHost::open() const
{
    QList<DialogController *> dialogs;
    for (const auto &dialog : _open) {
        if (dialog && !dialog->isClosed())
            dialogs.append(dialog);
    }
    return dialogs;
}

