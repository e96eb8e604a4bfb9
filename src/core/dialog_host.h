#pragma once

#include "core/screen_controller.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// A screen shown over the current one until it closes: the vault dialog, the credential editor.
// Its owner makes it, hands it to the dialog host and awaits the host; the controller closes
// itself when its work is done or the user leaves it. Whether it fills the window or sits in a
// box follows the width the view reports.
class DialogController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Base of the dialog controllers")
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY fullScreenChanged)
    // A press outside the box closes the dialog (as cancel) unless the dialog asks otherwise.
    Q_PROPERTY(bool closesOnPressOutside READ closesOnPressOutside CONSTANT)

public:
    // Below this window width a dialog takes the whole window instead of a box.
    static constexpr qreal fullScreenBelow = 600;

    using ScreenController::ScreenController;

    [[nodiscard]] qreal availableWidth() const { return _availableWidth; }
    void setAvailableWidth(qreal width);
    [[nodiscard]] bool fullScreen() const { return _availableWidth < fullScreenBelow; }
    [[nodiscard]] bool isClosed() const { return _closed; }
    [[nodiscard]] bool closesOnPressOutside() const { return _closesOnPressOutside; }

    // Leaves the dialog; the first call only. A view closed by other means (Escape, a press
    // outside the box) calls it too, which counts as cancelling.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void availableWidthChanged();
    void fullScreenChanged();
    void closed();

protected:
    // For forms whose typed text a stray press must not throw away; set in the constructor.
    void _keepOpenOnPressOutside() { _closesOnPressOutside = false; }

private:
    // Before the view reports a width the box form is assumed.
    qreal _availableWidth = fullScreenBelow;
    bool _closed = false;
    bool _closesOnPressOutside = true;
};

// The only way a controller shows a dialog. It awaits `show`; the QML host (qml/app/DialogHostView.qml)
// draws the dialog's view for as long as it is open, and tests script it
// (tests/support/scripted_dialog_host.h).
class DialogHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")

public:
    using QObject::QObject;

    // Shows `dialog` and finishes when it closes or is deleted (its owner went away), or when the
    // host itself is deleted. The caller keeps ownership.
    virtual QCoro::Task<> show(DialogController *dialog);

    // The dialogs shown now, oldest first.
    [[nodiscard]] QList<DialogController *> open() const;

Q_SIGNALS:
    // The host draws `dialog` until it emits `closed` or is deleted.
    void requested(DialogController *dialog);

private:
    QList<QPointer<DialogController>> _open;
};
