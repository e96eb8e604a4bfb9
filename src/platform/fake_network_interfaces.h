/*
 * Holds a list of interfaces and returns a copy of it on each call, so a test decides what users
 * of NetworkInterfaces see and can change it between calls.
 */
#pragma once

#include "platform/network_interfaces.h"

#include <QStringList>

// NetworkInterfaces for tests: reports what it was given.
class FakeNetworkInterfaces final : public NetworkInterfaces
{
public:
    FakeNetworkInterfaces() = default;
    explicit FakeNetworkInterfaces(QList<NetworkInterfaceInfo> interfaces)
        : _interfaces(std::move(interfaces))
    { }

    // One interface per address, each a /24: {"192.168.1.20"} is eth0 at 192.168.1.20.
    static FakeNetworkInterfaces withAddresses(const QStringList &addresses)
    {
        QList<NetworkInterfaceInfo> interfaces;
        for (const QString &address : addresses) {
            // The size before the append numbers the interface: the first address gets eth0, the
            // second eth1. The text is not checked, and an address given twice yields two
            // interfaces.
            interfaces.append({ QStringLiteral("eth") + QString::number(interfaces.size()),
                { { address, QStringLiteral("255.255.255.0") } } });
        }
        return FakeNetworkInterfaces(std::move(interfaces));
    }

    void setInterfaces(QList<NetworkInterfaceInfo> interfaces) { _interfaces = std::move(interfaces); }
    [[nodiscard]] QList<NetworkInterfaceInfo> interfaces() const override { return _interfaces; }

private:
    QList<NetworkInterfaceInfo> _interfaces;
};
