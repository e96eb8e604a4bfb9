#include "platform/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

using namespace Qt::StringLiterals;

FreedesktopNotifications::FreedesktopNotifications(QString applicationName, QString iconName, QObject *parent)
    : FreedesktopNotifications(
          QDBusConnection::sessionBus(), defaultService, std::move(applicationName), std::move(iconName), parent)
{ }

FreedesktopNotifications::FreedesktopNotifications(
    QDBusConnection bus, QString service, QString applicationName, QString iconName, QObject *parent)
    : QObject(parent)
    , _bus(std::move(bus))
    , _service(std::move(service))
    , _applicationName(std::move(applicationName))
    , _iconName(std::move(iconName))
{
    if (!_bus.isConnected())
        return;
    _bus.connect(_service, objectPath, interfaceName, u"ActionInvoked"_s, this,
        SLOT(_onActionInvoked(uint, QString)));
    _bus.connect(_service, objectPath, interfaceName, u"NotificationClosed"_s, this, SLOT(_onClosed(uint, uint)));
}

void FreedesktopNotifications::show(const QString &title, const QString &body, std::function<void()> onClicked)
{
    if (!_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(_service, objectPath, interfaceName, u"Notify"_s);
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // server's default). The body is plain text: servers that read markup get it escaped.
    call << _applicationName << uint(0) << _iconName << title << body.toHtmlEscaped()
         << QStringList { u"default"_s, title } << QVariantMap {} << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    // The watcher is a child: a reply after this object went never reaches it.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, onClicked = std::move(onClicked)](QDBusPendingCallWatcher *finished) {
            const QDBusPendingReply<uint> reply = *finished;
            finished->deleteLater();
            // No service: nothing shown, nothing kept.
            if (reply.isError())
                return;
            if (onClicked)
                _handlers.insert(reply.value(), onClicked);
        });
}

void FreedesktopNotifications::_onActionInvoked(uint id, const QString &action)
{
    const auto handler = _handlers.constFind(id);
    if (handler == _handlers.cend() || action != u"default")
        return;
    // Copied: the handler may show another notice, which changes the table.
    const std::function<void()> run = *handler;
    run();
}

void FreedesktopNotifications::_onClosed(uint id, uint)
{
    _handlers.remove(id);
}
