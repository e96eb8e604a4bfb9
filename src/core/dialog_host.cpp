#include "core/dialog_host.h"

#include <QCoroSignal>

namespace {

// What `show` waits for: the dialog closing, the dialog deleted before it closed (its owner went
// away), or the host deleted under it. The wait belongs to the waiting coroutine, not to either
// of them: a signal of a deleted sender never comes (QCoro 0.8 then never resumes) or resumes
// into freed memory (later QCoro resume even when the sender went), so the coroutine awaits an
// object that lives exactly as long as it does.
class DialogWait : public QObject
{
    Q_OBJECT

public:
    DialogWait(DialogController *dialog, DialogHost *host)
    {
        connect(dialog, &DialogController::closed, this, &DialogWait::end);
        connect(dialog, &QObject::destroyed, this, &DialogWait::end);
        connect(host, &QObject::destroyed, this, &DialogWait::end);
    }

    [[nodiscard]] bool ended() const { return _ended; }

Q_SIGNALS:
    void finished();

private:
    void end()
    {
        if (_ended)
            return;
        _ended = true;
        Q_EMIT finished();
    }

    bool _ended = false;
};

} // namespace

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
    DialogWait wait(dialog, this);
    QPointer<DialogHost> self(this);
    _open.append(dialog);
    Q_EMIT requested(dialog);
    if (!wait.ended())
        co_await qCoro(&wait, &DialogWait::finished);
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

#include "dialog_host.moc"
