#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QLatin1String>
#include <QObject>
#include <QString>

#include <optional>

// The switch that keeps the screen from blanking while the program runs (a wall display must
// stay on). Best effort: a system that cannot keep the screen awake simply ignores it, without
// any error or message.
class ScreenAwake
{
public:
    virtual ~ScreenAwake() = default;

    virtual void enable() = 0;
    virtual void disable() = 0;
};

// Linux: the freedesktop ScreenSaver interface on the session bus. enable() asks `Inhibit`
// for a cookie, disable() hands it back with `UnInhibit`. The calls are asynchronous and kept
// in order: a disable() that comes before the cookie releases it as soon as it arrives. A
// missing bus or service leaves the screen as it is.
class FreedesktopScreenAwake final : public QObject, public ScreenAwake
{
    Q_OBJECT

public:
    static constexpr QLatin1String defaultService { "org.freedesktop.ScreenSaver" };
    static constexpr QLatin1String objectPath { "/org/freedesktop/ScreenSaver" };
    static constexpr QLatin1String interfaceName { "org.freedesktop.ScreenSaver" };

    explicit FreedesktopScreenAwake(QObject *parent = nullptr);
    // Tests point it at their own bus connection and service name.
    FreedesktopScreenAwake(QDBusConnection bus, QString service, QObject *parent = nullptr);
    // Releases a held cookie, or one still on its way.
    ~FreedesktopScreenAwake() override;

    void enable() override;
    void disable() override;

    // True while the service has granted a cookie that was not handed back yet.
    [[nodiscard]] bool isInhibiting() const { return _cookie.has_value(); }
    // True while a call to the service awaits its answer.
    [[nodiscard]] bool hasCallInFlight() const { return _inFlight; }

private:
    void _sync();
    void _onInhibitAnswered(const QDBusPendingCall &call);

    QDBusConnection _bus;
    QString _service;
    bool _wanted = false;
    bool _refused = false; // the service is missing or refused; not asked again until enable()
    bool _inFlight = false;
    std::optional<QDBusPendingCall> _pendingInhibit;
    std::optional<uint> _cookie;
};
