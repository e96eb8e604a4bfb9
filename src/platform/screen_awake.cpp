#include "platform/screen_awake.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace {

QDBusMessage screenSaverCall(const QString &service, const QString &method)
{
    return QDBusMessage::createMethodCall(service, QString(FreedesktopScreenAwake::objectPath),
        QString(FreedesktopScreenAwake::interfaceName), method);
}

QDBusMessage unInhibitCall(const QString &service, uint cookie)
{
    auto message = screenSaverCall(service, u"UnInhibit"_s);
    message << cookie;
    return message;
}

} // namespace

FreedesktopScreenAwake::FreedesktopScreenAwake(QObject *parent)
    : FreedesktopScreenAwake(QDBusConnection::sessionBus(), QString(defaultService), parent)
{ }

FreedesktopScreenAwake::FreedesktopScreenAwake(QDBusConnection bus, QString service, QObject *parent)
    : QObject(parent)
    , _bus(std::move(bus))
    , _service(std::move(service))
{ }

FreedesktopScreenAwake::~FreedesktopScreenAwake()
{
    if (!_bus.isConnected())
        return;
    if (_cookie) {
        // No answer is awaited: the object is going away.
        _bus.send(unInhibitCall(_service, *_cookie));
    } else if (_pendingInhibit) {
        // The cookie is still on its way; a watcher of its own hands it back when it comes.
        auto *watcher = new QDBusPendingCallWatcher(*_pendingInhibit, QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [bus = _bus, service = _service](QDBusPendingCallWatcher *call) mutable {
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isValid())
                    bus.send(unInhibitCall(service, reply.value()));
                call->deleteLater();
            });
    }
}

void FreedesktopScreenAwake::enable()
{
    _wanted = true;
    _refused = false;
    _sync();
}

void FreedesktopScreenAwake::disable()
{
    _wanted = false;
    _sync();
}

// Brings the service in line with `_wanted`, one call at a time.
void FreedesktopScreenAwake::_sync()
{
    if (_inFlight || !_bus.isConnected())
        return;

    if (_wanted && !_cookie && !_refused) {
        auto message = screenSaverCall(_service, u"Inhibit"_s);
        message << QCoreApplication::applicationName() << u"Keeping the dashboard on screen"_s;
        _pendingInhibit = _bus.asyncCall(message);
        _inFlight = true;
        auto *watcher = new QDBusPendingCallWatcher(*_pendingInhibit, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            _onInhibitAnswered(*call);
        });
    } else if (!_wanted && _cookie) {
        const uint cookie = *std::exchange(_cookie, std::nullopt);
        _inFlight = true;
        auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(unInhibitCall(_service, cookie)), this);
        // An error here leaves nothing to do: the service drops our inhibition when we leave.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            _inFlight = false;
            _sync();
        });
    }
}

void FreedesktopScreenAwake::_onInhibitAnswered(const QDBusPendingCall &call)
{
    _inFlight = false;
    _pendingInhibit.reset();
    const QDBusPendingReply<uint> reply = call;
    if (reply.isValid())
        _cookie = reply.value();
    else
        _refused = true; // no screen saver service (or it refused): nothing to keep awake
    _sync();
}
