#include "platform/network_monitor.h"

#include <QNetworkInformation>

using namespace Qt::StringLiterals;

SystemNetworkMonitor::SystemNetworkMonitor(QObject *parent)
    : SystemNetworkMonitor(QDBusConnection::systemBus(), loginService, true, parent)
{
}

SystemNetworkMonitor::SystemNetworkMonitor(
    QDBusConnection bus, const QString &service, bool followLinks, QObject *parent)
    : NetworkMonitor(parent)
{
    if (bus.isConnected())
        bus.connect(service, loginPath, loginInterface, u"PrepareForSleep"_s, this, SLOT(_onPrepareForSleep(bool)));
    if (!followLinks || !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    const QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkMonitor::networkChanged);
    connect(information, &QNetworkInformation::transportMediumChanged, this, &NetworkMonitor::networkChanged);
}

void SystemNetworkMonitor::_onPrepareForSleep(bool sleeping)
{
    // The same signal says "going to sleep" (true) and "back" (false).
    if (!sleeping)
        Q_EMIT woke();
}
