#pragma once

#include <QDBusConnection>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWindow;

// Where the program stands in its life-cycle. Hidden and Paused mean the user no longer sees
// it (the vault locks then when asked to); Inactive is only a loss of focus.
enum class AppLifecycleState {
    Resumed, // shown and in use
    Inactive, // shown, but another window has the focus
    Hidden, // not visible: a minimised window, or the system hid the program
    Paused, // suspended by the system (a phone in the background)
};

// Life-cycle notifications: stateChanged is emitted on every change of state(), resumedFromSleep
// when the whole system wakes up from a suspend.
class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    [[nodiscard]] AppLifecycleState state() const { return _state; }

Q_SIGNALS:
    void stateChanged(AppLifecycleState state);
    // The system was suspended and runs again. The program's timers, which count on the
    // monotonic clock, stood still meanwhile; what must count the time asleep checks now.
    void resumedFromSleep();

protected:
    explicit AppLifecycle(QObject *parent = nullptr);
    // Emits stateChanged when `state` differs from the current one.
    void _setState(AppLifecycleState state);
    void _reportResumeFromSleep() { Q_EMIT resumedFromSleep(); }

private:
    AppLifecycleState _state = AppLifecycleState::Resumed;
};

// The state of the Qt application (QGuiApplication::applicationState) combined with that of the
// windows it watches. A desktop window manager does not report a minimised window as a hidden
// application, only as an inactive one; so a watched window that is minimised makes the state
// Hidden, unless the application is Paused.
//
// The system's suspends come from logind: its PrepareForSleep signal on the system bus, with
// false once the system runs again. Without a system bus or logind nothing is reported.
class QtAppLifecycle final : public AppLifecycle
{
    Q_OBJECT

public:
    static constexpr QLatin1String loginService { "org.freedesktop.login1" };
    static constexpr QLatin1String loginPath { "/org/freedesktop/login1" };
    static constexpr QLatin1String loginInterface { "org.freedesktop.login1.Manager" };

    // Needs a QGuiApplication.
    explicit QtAppLifecycle(QObject *parent = nullptr);
    // Tests point it at their own bus and service name.
    QtAppLifecycle(QDBusConnection bus, const QString &service, QObject *parent = nullptr);

    // Follows the window's minimised state until the window is destroyed.
    void watchWindow(QWindow *window);

private Q_SLOTS:
    void _onPrepareForSleep(bool sleeping);

private:
    void _update();

    Qt::ApplicationState _applicationState;
    QList<QPointer<QWindow>> _windows;
};
