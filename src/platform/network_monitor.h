#pragma once

#include <QObject>

class AppLifecycle;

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

// The wake from the life-cycle's resume from sleep (logind's on Linux), and the link from the
// toolkit's network information (NetworkManager's backend, where it runs). A machine without
// either simply reports less, and the periodic probe still runs.
class SystemNetworkMonitor final : public NetworkMonitor
{
    Q_OBJECT

public:
    // Tests leave the toolkit's network information, which is one per process, alone.
    explicit SystemNetworkMonitor(AppLifecycle *lifecycle, bool followLinks = true, QObject *parent = nullptr);
};
