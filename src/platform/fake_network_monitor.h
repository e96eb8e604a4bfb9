#pragma once

#include "platform/network_monitor.h"

// A NetworkMonitor for tests, told by the test when the machine woke or the network changed.
class FakeNetworkMonitor final : public NetworkMonitor
{
    Q_OBJECT

public:
    using NetworkMonitor::NetworkMonitor;

    void wake() { Q_EMIT woke(); }
    void changeNetwork() { Q_EMIT networkChanged(); }
};
