#include "core/dialog_host.h"

#include <QCoroSignal>

namespace {

// What `show` waits for: the dialog closing, or the dialog deleted before it closed (a signal of
// a deleted sender never comes, so the wait needs an object of its own).
class DialogWait : public QObject
{
    Q_OBJECT

public:
    explicit DialogWait(DialogController *dialog, QObject *parent)
        : QObject(parent)
    {
        connect(dialog, &DialogController::closed, this, &DialogWait::end);
        connect(dialog, &QObject::destroyed, this, &DialogWait::end);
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
    auto *wait = new DialogWait(dialog, this);
    _open.append(dialog);
    Q_EMIT requested(dialog);
    if (!wait->ended())
        co_await qCoro(wait, &DialogWait::finished);
    // The pointer is only compared: the dialog may be gone.
    _open.removeIf([dialog](const QPointer<DialogController> &shown) { return !shown || shown.data() == dialog; });
    wait->deleteLater();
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
