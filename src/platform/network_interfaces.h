#pragma once

#include <QList>
#include <QString>

// One IPv4 address of an interface, as dotted-quad text.
struct NetworkAddress
{
    QString ip; // "192.168.1.20"
    QString netmask; // "255.255.255.0"; empty when the system does not say
};

struct NetworkInterfaceInfo
{
    QString name; // "eth0", "wlan0"
    QList<NetworkAddress> addresses; // in the order the system reports them
};

// The machine's network interfaces with their IPv4 addresses. Loopback and link-local
// addresses are left out; an interface left without addresses is not listed.
class NetworkInterfaces
{
public:
    virtual ~NetworkInterfaces() = default;

    [[nodiscard]] virtual QList<NetworkInterfaceInfo> interfaces() const = 0;
};

// Linux (and every system Qt runs on): QNetworkInterface, read afresh on every call.
class QtNetworkInterfaces final : public NetworkInterfaces
{
public:
    [[nodiscard]] QList<NetworkInterfaceInfo> interfaces() const override;
};
