#pragma once

#include "home/network_wake.h"
#include "services/app_storage.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class HomeEndpointResolver;
class NetworkMonitor;
class TabSet;

// The dashboard addresses in force (the configured one, this device's local one, whether the
// network is chosen automatically, and the one that answered, which the home tabs show), and the
// moves of the tabs to the addresses that answer: every `interval` once started, after a wake or
// a change of network, and when saved settings are taken over.
//
// Stands on the tab set and the resolver; the screen tells it when the tab set is being restored
// and how a home tab is titled. Every call runs on the UI thread; a refresh checks after each
// wait that this object still exists.
class DashboardEndpoints : public QObject
{
    Q_OBJECT

public:
    // What the screen decides.
    struct Screen
    {
        // The tab set is being restored: the restore probes for itself.
        std::function<bool()> loading;
        // The title of a home tab in the current language.
        std::function<QString()> homeTitle;
    };

    struct Timings
    {
        std::chrono::milliseconds interval { std::chrono::seconds(45) };
        std::chrono::milliseconds settle { NetworkWake::defaultSettle };
    };

    // `monitor` reports wakes and changes of network; none: only the periodic refresh.
    DashboardEndpoints(TabSet &tabs, const HomeEndpointResolver &resolver, NetworkMonitor *monitor, Timings timings,
        Screen screen, QObject *parent = nullptr);

    [[nodiscard]] const QString &homeUrl() const { return _homeUrl; }
    [[nodiscard]] const QString &localHomeUrl() const { return _localHomeUrl; }
    [[nodiscard]] bool automaticNetwork() const { return _automaticNetwork; }
    // The address the home tabs show.
    [[nodiscard]] const QString &activeHomeUrl() const { return _activeHomeUrl; }

    // The addresses the restore found, taken as they are: the restored tabs already show them.
    // Nothing is signalled; the caller does once its tabs are in place.
    void takeRestored(const QString &homeUrl, const ExperienceSettings &experience, const QString &activeHomeUrl);
    // The periodic refresh, from the end of the restore on.
    void startRefreshing() { _timer.start(); }
    [[nodiscard]] bool refreshing() const { return _timer.isActive(); }

    // Probes the addresses again: the home tabs go to the dashboard address that answers, each
    // other tab to the best address of its service. A tab that went elsewhere meanwhile is not
    // pulled back. A refresh whose result is older than one already applied (two may overlap:
    // the periodic one and one after Save) leaves it alone. Nothing while the tab set is restored
    // or the network is not chosen automatically.
    QCoro::Task<> refresh();
    // Takes saved settings over: the configured and local dashboard addresses, the automatic
    // flag and the mappings; every home tab goes to `resolved` (reloaded even when it is already
    // there) with the title in the current language and no error. Refreshes that started before
    // no longer apply their results.
    void adopt(const QString &homeUrl, const ExperienceSettings &experience, const QString &resolved);

Q_SIGNALS:
    // The addresses in force changed.
    void changed();

private:
    // The configured and local dashboard addresses, the automatic flag and the mappings.
    void _takeSettings(const QString &homeUrl, const ExperienceSettings &experience);
    // The dashboard in use becomes `url`: every page learns it, and every home tab goes there
    // with its error cleared (and, with `retitle`, the title in the current language).
    void _pointHomeTabsAt(const QString &url, bool retitle);

    TabSet &_tabs;
    const HomeEndpointResolver &_resolver;
    Screen _screen;
    QString _homeUrl;
    QString _localHomeUrl;
    bool _automaticNetwork = false;
    QString _activeHomeUrl;
    QTimer _timer;
    // Each refresh takes the next ticket; a result is applied only while no later ticket's has
    // been. Adopting saved settings takes one too.
    quint64 _tickets = 0;
    quint64 _appliedTicket = 0;
    NetworkWake _wake;
};
