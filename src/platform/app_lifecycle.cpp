/*
 * Merges the Qt application state and the minimised state of the watched windows into one
 * AppLifecycleState. Application, window and destruction signals all lead to _update(), which
 * works the state out afresh and hands it to _setState(), where repeats are dropped. A wake-up
 * from sleep takes its own path from D-Bus to resumedFromSleep() and leaves the state alone.
 */
#include "platform/app_lifecycle.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

AppLifecycle::AppLifecycle(QObject *parent)
    : QObject(parent)
{ }

void AppLifecycle::_setState(AppLifecycleState state)
{
    if (state == _state)
        return;
    // Stored before the signal goes out, so a slot that calls state() already sees the new value.
    _state = state;
    Q_EMIT stateChanged(state);
}

QtAppLifecycle::QtAppLifecycle(QObject *parent)
    : QtAppLifecycle(QDBusConnection::systemBus(), QString(loginService), parent)
{ }

QtAppLifecycle::QtAppLifecycle(QDBusConnection bus, const QString &service, QObject *parent)
    : AppLifecycle(parent)
    , _applicationState(qGuiApp->applicationState())
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        _applicationState = state;
        _update();
    });
    // Replaces the initial Resumed with the real state; nobody can be connected to stateChanged
    // yet, so callers read state() for the starting value.
    _update();
    if (bus.isConnected())
        bus.connect(service, QString(loginPath), QString(loginInterface), u"PrepareForSleep"_s, this,
            SLOT(_onPrepareForSleep(bool)));
}

void QtAppLifecycle::_onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        _reportResumeFromSleep();
}

void QtAppLifecycle::watchWindow(QWindow *window)
{
    if (!window || _windows.contains(window))
        return;
    _windows.append(window);
    connect(window, &QWindow::windowStateChanged, this, &QtAppLifecycle::_update);
    connect(window, &QWindow::visibilityChanged, this, &QtAppLifecycle::_update);
    connect(window, &QObject::destroyed, this, [this] {
        // Qt clears the QPointers to an object before it emits destroyed, so the dead window is
        // found as a null entry.
        _windows.removeAll(nullptr);
        _update();
    });
    _update();
}

void QtAppLifecycle::_update()
{
    const bool minimised
        = std::any_of(_windows.cbegin(), _windows.cend(), [](const QPointer<QWindow> &window) {
              return window
                  && ((window->windowStates() & Qt::WindowMinimized)
                      || window->visibility() == QWindow::Minimized);
          });

    switch (_applicationState) {
    case Qt::ApplicationSuspended:
        _setState(AppLifecycleState::Paused);
        return;
    case Qt::ApplicationHidden:
        _setState(AppLifecycleState::Hidden);
        return;
    case Qt::ApplicationInactive:
    case Qt::ApplicationActive:
        break;
    }
    // One minimised window is enough: with two watched, the state is Hidden even while the other
    // has the focus.
    if (minimised)
        _setState(AppLifecycleState::Hidden);
    else
        _setState(_applicationState == Qt::ApplicationActive ? AppLifecycleState::Resumed
                                                             : AppLifecycleState::Inactive);
}
