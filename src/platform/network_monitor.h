#pragma once

#include <QDBusConnection>
#include <QLatin1String>
#include <QObject>
#include <QString>

// Tells when the network around the machine may have changed under the program: the machine
// woke from sleep, or the link changed (another network joined, the LAN lost, a VPN up). The
// program then probes its addresses again at once instead of waiting for the next round.
class NetworkMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // The machine resumed from sleep or hibernation.
    void woke();
    // Reachability or the kind of link changed.
    void networkChanged();
};

// Linux: logind's PrepareForSleep(false) on the system bus for the wake, and the toolkit's
// network information (NetworkManager's, where it runs) for the link. Either may be missing: a
// machine without logind or NetworkManager simply reports less, and the periodic probe still runs.
class SystemNetworkMonitor final : public NetworkMonitor
{
    Q_OBJECT

public:
    static constexpr QLatin1String loginService { "org.freedesktop.login1" };
    static constexpr QLatin1String loginPath { "/org/freedesktop/login1" };
    static constexpr QLatin1String loginInterface { "org.freedesktop.login1.Manager" };

    explicit SystemNetworkMonitor(QObject *parent = nullptr);
    // Tests point it at their own bus and sender instead of the system's logind, and leave the
    // toolkit's network information alone.
    SystemNetworkMonitor(QDBusConnection bus, const QString &service, bool followLinks, QObject *parent = nullptr);

private Q_SLOTS:
    void _onPrepareForSleep(bool sleeping);
};
