#include "home/network_wake.h"

#include "platform/network_monitor.h"

#include <QCoroTask>
#include <QPointer>

NetworkWake::NetworkWake(
    NetworkMonitor *monitor, Actions actions, std::chrono::milliseconds settle, QObject *parent)
    : QObject(parent)
    , _actions(std::move(actions))
{
    _settle.setSingleShot(true);
    _settle.setInterval(settle);
    connect(&_settle, &QTimer::timeout, this, [this] { QCoro::connect(_catchUp(), this, [] { }); });
    if (monitor) {
        connect(monitor, &NetworkMonitor::woke, this, &NetworkWake::_schedule);
        connect(monitor, &NetworkMonitor::networkChanged, this, &NetworkWake::_schedule);
    }
}

void NetworkWake::_schedule()
{
    // Each event restarts the wait: the round runs once the link has settled.
    _settle.start();
}

QCoro::Task<> NetworkWake::_catchUp()
{
    if (_running) {
        _again = true;
        co_return;
    }
    QPointer guard(this);
    _running = true;
    do {
        _again = false;
        if (_actions.reprobe) {
            try {
                co_await _actions.reprobe();
            } catch (const std::exception &) {
                // A probe that failed leaves the addresses as they are; the failed pages below
                // still get their second chance.
            }
            if (!guard)
                co_return;
        }
        if (_actions.failedTabs && _actions.reload) {
            for (const QString &id : _actions.failedTabs())
                _actions.reload(id);
        }
    } while (_again);
    _running = false;
    Q_EMIT caughtUp();
}
