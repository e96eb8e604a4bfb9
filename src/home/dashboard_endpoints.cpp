/*
 * Asks a resolver which address to use for the dashboard and for each service tab, and moves the
 * open tabs to the answers. refresh() runs from the timer and is also handed to _wake, while
 * adopt() takes new settings with an address already resolved. Both move the home tabs through
 * _pointHomeTabsAt() and share a ticket count, by which an older refresh gives way to newer
 * results.
 */
#include "home/dashboard_endpoints.h"

#include "core/detached_task.h"
#include "home/tab_set.h"
#include "services/home_endpoint_resolver.h"

#include <QPointer>
#include <QStringList>

DashboardEndpoints::DashboardEndpoints(TabSet &tabs, const HomeEndpointResolver &resolver, NetworkMonitor *monitor,
    Timings timings, Screen screen, QObject *parent)
    : QObject(parent)
    , _tabs(tabs)
    , _resolver(resolver)
    , _screen(std::move(screen))
    , _wake(monitor,
          { [this] { return refresh(); }, [this] { return _tabs.list().failedTabIds(); },
              [this](const QString &id) {
                  if (BrowserHandle *handle = _tabs.handleFor(id))
                      runDetached(handle->reload(), this);
              } },
          timings.settle)
{
    _timer.setInterval(timings.interval);
    connect(&_timer, &QTimer::timeout, this, [this] { runDetached(refresh(), this); });
}

// Sets the starting state without loading the home tabs: a later refresh() that resolves to this
// same address leaves them alone.
void DashboardEndpoints::takeRestored(
    const QString &homeUrl, const ExperienceSettings &experience, const QString &activeHomeUrl)
{
    _takeSettings(homeUrl, experience);
    _activeHomeUrl = activeHomeUrl;
}

void DashboardEndpoints::_takeSettings(const QString &homeUrl, const ExperienceSettings &experience)
{
    _homeUrl = homeUrl;
    _localHomeUrl = experience.localHomeUrl;
    _automaticNetwork = experience.automaticNetwork;
    _tabs.setServiceMappings(experience.serviceMappings);
}

QCoro::Task<> DashboardEndpoints::refresh()
{
    if (!_automaticNetwork || _screen.loading())
        co_return;
    QPointer guard(this);
    // Tickets number the refreshes in starting order; _appliedTicket is the newest one whose
    // result was used. If 1 and 2 overlap and 2 resolves first, 1 stops on 1 < 2. If 1 resolves
    // first, it starts on the tabs and stops at its next check after 2 has resolved.
    const quint64 ticket = ++_tickets;
    const QString resolved = co_await _resolver.resolve(true, _localHomeUrl, _homeUrl);
    if (!guard || ticket < _appliedTicket)
        co_return;
    _appliedTicket = ticket;
    if (resolved != _activeHomeUrl)
        _pointHomeTabsAt(resolved, false);

    // One tab after the other; a tab closed meanwhile is left alone, and a newer refresh
    // takes over the rest.
    const QList<BrowserTab> tabs = _tabs.list().tabs();
    for (const BrowserTab &tab : tabs) {
        if (tab.isHome)
            continue;
        const QString address = co_await _resolver.resolveService(true, _tabs.serviceMappings(), tab.url);
        if (!guard || ticket < _appliedTicket)
            co_return;
        // Read again after the wait: if the tab has moved on, the address resolved for its old one
        // no longer applies.
        const auto now = _tabs.byId(tab.id);
        if (!now || now->url != tab.url || address == tab.url)
            continue;
        _tabs.update(tab.id, [&address](BrowserTab &changed) {
            changed.url = address;
            changed.errorMessage.reset();
        });
        _tabs.loadInPage(tab.id, address);
    }
    _tabs.requestSave();
}

// With refreshes 3 and 4 running, the applied ticket becomes 5 and both stop at their next check.
// Unlike in refresh(), the home tabs are loaded even if the address is unchanged.
void DashboardEndpoints::adopt(const QString &homeUrl, const ExperienceSettings &experience, const QString &resolved)
{
    // Refreshes still running resolved the settings being replaced.
    _appliedTicket = ++_tickets;
    _takeSettings(homeUrl, experience);
    _pointHomeTabsAt(resolved, true);
}

void DashboardEndpoints::_pointHomeTabsAt(const QString &url, bool retitle)
{
    // Compared before _activeHomeUrl is overwritten, or no move would ever be seen.
    const bool moved = url != _activeHomeUrl;
    _activeHomeUrl = url;
    BrowserTabListModel &tabs = *_tabs.model();
    QStringList homeIds;
    for (qsizetype row = 0; row < tabs.count(); ++row) {
        BrowserTab tab = tabs.at(row);
        if (!tab.isHome)
            continue;
        tab.url = url;
        tab.errorMessage.reset();
        if (retitle)
            tab.title = _screen.homeTitle();
        tabs.replace(row, tab);
        homeIds.append(tab.id);
    }
    Q_EMIT changed();
    _tabs.syncCurrent();
    // Each page learns the new dashboard address before the home tabs load it, or the
    // dashboard's links would stay in their tab.
    if (moved) {
        for (const auto &[id, handle] : _tabs.handles())
            handle->setHomeUrl(url);
    }
    for (const QString &id : std::as_const(homeIds))
        _tabs.loadInPage(id, url);
}
