/*
 * Asks Qt for the interfaces on each call, turns the IPv4 addresses it keeps into text and caches
 * nothing.
 */
#include "platform/network_interfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>

QList<NetworkInterfaceInfo> QtNetworkInterfaces::interfaces() const
{
    QList<NetworkInterfaceInfo> result;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : all) {
        NetworkInterfaceInfo info;
        info.name = interface.name();
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            // Leaves out IPv6 entries, 127.x.x.x and 169.254.x.x; an interface that has only such
            // addresses, like a plain loopback device, stays empty and is dropped below.
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            const QHostAddress mask = entry.netmask();
            info.addresses.append({ ip.toString(), mask.isNull() ? QString() : mask.toString() });
        }
        if (!info.addresses.isEmpty())
            result.append(std::move(info));
    }
    return result;
}
