/*
 * Every path here changes the tab set in one order: put in or find the row, move the selection to
 * its id, publish with syncCurrent, then ask for the save. setSelectedId tells nobody by itself,
 * so the two calls after it belong to it. Opening a service suspends at the resolver, and it
 * chooses between an existing and a new tab only after that wait, from the tabs present then.
 */
#include "home/tab_opener.h"

#include "browser/address_rules.h"
#include "core/ids.h"
#include "home/tab_set.h"
#include "services/app_storage.h"
#include "services/home_endpoint_resolver.h"

#include <QPointer>

using namespace Qt::StringLiterals;

TabOpener::TabOpener(
    TabSet &tabs, const HomeEndpointResolver &resolver, const Clock &clock, Screen screen, QObject *parent)
    : QObject(parent)
    , _tabs(tabs)
    , _resolver(resolver)
    , _clock(clock)
    , _screen(std::move(screen))
{
}

void TabOpener::openHome()
{
    if (_screen.loading())
        return;
    const BrowserTab tab = AppStorage::newHomeTab(_screen.homeUrl(), _clock);
    _tabs.insert(_tabs.list().count(), tab);
    _tabs.setSelectedId(tab.id);
    _tabs.syncCurrent();
    _tabs.requestSave();
}

void TabOpener::showHome()
{
    if (_screen.loading())
        return;
    const QString homeUrl = _screen.homeUrl();
    BrowserTabListModel &tabs = *_tabs.model();
    qsizetype row = -1;
    for (qsizetype index = 0; index < tabs.count(); ++index) {
        if (tabs.at(index).isHome) {
            row = index;
            break;
        }
    }
    if (row < 0) {
        _tabs.insert(0, AppStorage::newHomeTab(homeUrl, _clock));
        row = 0;
    }
    BrowserTab tab = tabs.at(row);
    _tabs.setSelectedId(tab.id);
    // The row gets the address as well as the page, because loadInPage does nothing while the tab
    // has no page handle.
    if (!hasSameOrigin(tab.url, homeUrl)) {
        tab.url = homeUrl;
        tabs.replace(row, tab);
        _tabs.loadInPage(tab.id, homeUrl);
    }
    _tabs.syncCurrent();
    _tabs.requestSave();
}

QCoro::Task<> TabOpener::openService(QString url, std::optional<QString> title)
{
    if (_screen.loading())
        co_return;
    const auto parsed = parseAddress(url);
    if (!parsed || !parsed->hasAuthority || parsed->url.host().isEmpty())
        co_return;
    const QString scheme = parsed->url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        co_return;

    // Taken before the wait and tested before any member is used after it. The address and title
    // are parameters by value, so they live in the coroutine and outlast the caller's strings.
    QPointer guard(this);
    const QString resolved = co_await _resolver.resolveService(_screen.automaticNetwork(), _tabs.serviceMappings(), url);
    if (!guard)
        co_return;

    // Any address but a console page goes to the tab that already shows its service, which
    // keeps its page as it is.
    if (!isDetachedConsoleUrl(resolved)) {
        const BrowserTabListModel &tabs = _tabs.list();
        for (qsizetype row = 0; row < tabs.count(); ++row) {
            // The first match in strip order wins. select() publishes and asks for the save
            // itself, so nothing is left to do here.
            if (_tabs.sameService(tabs.at(row).url, resolved)) {
                _tabs.select(tabs.at(row).id);
                co_return;
            }
        }
    }

    BrowserTab tab;
    tab.id = newId(_clock);
    const QString trimmed = title ? title->trimmed() : QString();
    // " NAS " becomes "NAS"; a title of blanks gives the host of the requested address, not of the
    // resolved one.
    tab.title = trimmed.isEmpty() ? parsed->url.host() : trimmed;
    tab.url = resolved;
    tab.isHome = false;
    tab.isLoading = true;
    _tabs.insert(_tabs.list().count(), tab);
    _tabs.setSelectedId(tab.id);
    _tabs.syncCurrent();
    _tabs.requestSave();
}
