#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>

// The common state of a screen that runs asynchronous actions: a busy flag that disables the
// action's controls and is cleared in every outcome, and the error to show under the form.
// `errorMessage` is an internal message (a French sentence or a catalogue key); views show it
// through App.strings.error().
class ScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Base of the screen controllers")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    using QObject::QObject;

    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] QString errorMessage() const { return _error; }

Q_SIGNALS:
    void busyChanged();
    void errorMessageChanged();

protected:
    void _setBusy(bool busy);
    void _setError(const QString &message);
    // The error of a failed action: the program's own message, or the text of any other
    // failure (a file system error) rather than losing it.
    void _fail(const std::exception &error);
    void _clearError() { _setError(QString()); }
    // Starts an action from a click; it ends with this object at the latest.
    void _run(QCoro::Task<> task);

private:
    bool _busy = false;
    QString _error;
};
