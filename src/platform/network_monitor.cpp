/*
 * Passes on signals of the life-cycle and of Qt's network information as woke() and
 * networkChanged(), keeping no state of its own.
 */
#include "platform/network_monitor.h"

#include "platform/app_lifecycle.h"

#include <QNetworkInformation>

SystemNetworkMonitor::SystemNetworkMonitor(AppLifecycle *lifecycle, bool followLinks, QObject *parent)
    : NetworkMonitor(parent)
{
    if (lifecycle)
        connect(lifecycle, &AppLifecycle::resumedFromSleep, this, &NetworkMonitor::woke);
    // `followLinks` is tested first, so that false loads no backend. The load must precede
    // instance(), which is null until a backend is loaded.
    if (!followLinks || !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    const QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkMonitor::networkChanged);
    // A change of both reachability and medium emits networkChanged() twice.
    connect(information, &QNetworkInformation::transportMediumChanged, this, &NetworkMonitor::networkChanged);
}
