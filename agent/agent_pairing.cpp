/*
 * Builds the line a user copies to a device and the HTTPS address that goes into it. The address
 * is worked out from the listening address and port, with a wildcard replaced by one a device can
 * connect to.
 */
#include "agent/agent_pairing.h"

#include <QNetworkInterface>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// 10/8, 172.16/12 and 192.168/16: where the program pins a certificate of the home network.
bool isPrivate(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol
        && (address.isInSubnet(QHostAddress(u"10.0.0.0"_s), 8) || address.isInSubnet(QHostAddress(u"172.16.0.0"_s), 12)
            || address.isInSubnet(QHostAddress(u"192.168.0.0"_s), 16));
}

} // namespace

namespace AgentPairing {

QString text(const QString &address, const QByteArray &token, const QString &sha256)
{
    return u"oakharbor-pair address="_s + address + u" token="_s + QString::fromLatin1(token) + u" sha256="_s
        + sha256;
}

QString addressFor(const QHostAddress &listen, quint16 port)
{
    QHostAddress shown = listen;
    if (listen == QHostAddress(QHostAddress::AnyIPv4) || listen == QHostAddress(QHostAddress::AnyIPv6)
        || listen == QHostAddress(QHostAddress::Any)) {
        shown = QHostAddress(QHostAddress::LocalHost);
        // Read from the interfaces' configuration only; nothing is sent.
        for (const QHostAddress &candidate : QNetworkInterface::allAddresses()) {
            if (isPrivate(candidate)) {
                shown = candidate;
                break;
            }
        }
    }
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(shown.toString());
    url.setPort(port);
    url.setPath(u"/"_s);
    return url.toString();
}

} // namespace AgentPairing
