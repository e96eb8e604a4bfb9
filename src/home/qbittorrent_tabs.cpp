/*
 * Decides which tabs show a native QbittorrentMobilePage instead of their web page, and keeps at
 * most one such page per tab id. Changes of the tab list or the current tab, a toggle and the
 * arrival of the dashboard's services all lead to _sync, which holds each tab against _pages,
 * creates, updates or drops pages and then signals what changed. The dashboard's services are
 * requested once loading has ended, in a coroutine that finishes by running _sync again.
 */
#include "home/qbittorrent_tabs.h"

#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "core/errors.h"
#include "home/tab_set.h"
#include "homepage_admin/homepage_agent_client.h"
#include "platform/desktop_notifications.h"
#include "vault/vault_models.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// The dashboard names the service's icon by file name, or by an address ending in one.
bool isQbittorrentService(const HomepageService &service)
{
    // Trimmed and lower-cased, " qBittorrent.PNG " matches as a bare name and
    // "/icons/qbittorrent.png" by its ending. "my-qbittorrent.png" does not match, because the
    // slash is part of the ending; such a service can still count by its container name.
    const QString icon = service.icon.trimmed().toLower();
    const bool iconMatches = icon == u"qbittorrent.png" || icon.endsWith(u"/qbittorrent.png");
    return iconMatches || service.container.contains(u"qbittorrent"_s, Qt::CaseInsensitive);
}

} // namespace

QbittorrentTabs::QbittorrentTabs(TabSet &tabs, Shell fromShell, Services services)
    : _tabs(tabs)
    , _fromShell(std::move(fromShell))
    , _services(std::move(services))
{
    BrowserTabListModel *model = _tabs.model();
    connect(model, &QAbstractItemModel::dataChanged, this, &QbittorrentTabs::_sync);
    connect(model, &QAbstractItemModel::rowsInserted, this, &QbittorrentTabs::_sync);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &QbittorrentTabs::_sync);
    connect(model, &QAbstractItemModel::modelReset, this, &QbittorrentTabs::_sync);
    connect(&_tabs, &TabSet::currentChanged, this, &QbittorrentTabs::_sync);
}

void QbittorrentTabs::_screenChanged()
{
    _sync();
}

// Once the tabs are back, the dashboard's services tell which more of them are qBittorrent.
void QbittorrentTabs::_loadingChanged()
{
    if (_fromShell.loading() || _servicesRequested)
        return;
    // Set before the request starts, so a further loading change during the await does not start a
    // second one. A failed request leaves it set as well.
    _servicesRequested = true;
    QCoro::connect(_loadDashboardServices(), this, [] {});
}

// A page already deleted elsewhere reads as null, and deleting null does nothing. Left to the
// QObject parent, the pages would be destroyed only after the members of this class.
QbittorrentTabs::~QbittorrentTabs()
{
    // The pages go before the shell they were made for.
    for (auto &[id, page] : _pages)
        delete page.data();
}

// Qualifying ------------------------------------------------------------------------------------

bool QbittorrentTabs::_qualifies(const BrowserTab &tab) const
{
    if (tab.title.startsWith(u"qBittorrent"_s))
        return true;
    // A tab keeps qualifying after its title changes, as long as it stays on the origin where the
    // title was seen. If "qBittorrent" was seen on port 8080, a page titled "Login" there still
    // counts, but one on port 9090 does not.
    const auto titled = _titledOrigins.find(tab.id);
    if (titled != _titledOrigins.end() && hasSameOrigin(titled->second, tab.url))
        return true;
    for (const HomepageService &service : _dashboardServices) {
        if (isQbittorrentService(service) && _tabs.sameService(service.href, tab.url))
            return true;
    }
    return false;
}

bool QbittorrentTabs::_nativeByDefault() const
{
    return _fromShell.compact();
}

bool QbittorrentTabs::_showsNative(const BrowserTab &tab) const
{
    if (!_services.prompts || !_qualifies(tab))
        return false;
    // The set holds the tabs that differ from the default, whichever that is, and not simply those
    // showing the web page. On a compact screen a listed tab shows the web page; otherwise a
    // listed tab shows the native one. A change of compact therefore flips every qualifying tab.
    return _nativeByDefault() != _qbittorrentWebTabs.contains(tab.id);
}

void QbittorrentTabs::_setDashboardServices(const QList<HomepageService> &services)
{
    _dashboardServices.clear();
    for (const HomepageService &service : services) {
        if (isQbittorrentService(service))
            _dashboardServices.append(service);
    }
    _sync();
}

// The agent is asked once per shell; without an agent, or when it does not answer, only the
// titles count.
QCoro::Task<> QbittorrentTabs::_loadDashboardServices()
{
    if (!_fromShell.session || !_fromShell.session->data.homepageAgent)
        co_return;
    QPointer guard(this);
    QList<HomepageService> services;
    // The inner try swallows a failed request so that close() is still reached; the outer one
    // covers creating and closing the client. After a failure the list stays empty and is set all
    // the same.
    try {
        HomepageAgentClient client(*_fromShell.session->data.homepageAgent, _fromShell.agentRequestTimeout);
        try {
            const HomepageConfiguration configuration = co_await client.getConfiguration();
            for (const HomepageGroup &group : configuration.groups)
                services.append(group.services);
        } catch (const std::exception &) { }
        client.close();
    } catch (const std::exception &) { }
    if (guard)
        _setDashboardServices(services);
}

// The toggle ------------------------------------------------------------------------------------

void QbittorrentTabs::toggleCurrent()
{
    if (const auto tab = _tabs.current())
        _toggleQbittorrentView(tab->id);
}

void QbittorrentTabs::_toggleQbittorrentView(const QString &tabId)
{
    const auto tab = _tabs.byId(tabId);
    if (!tab || !_qualifies(*tab))
        return;
    // remove() returns false when the id was not in the set, and only then is it inserted, so two
    // toggles restore the first state.
    if (!_qbittorrentWebTabs.remove(tabId))
        _qbittorrentWebTabs.insert(tabId);
    _sync();
}

void QbittorrentTabs::_forgetTab(const QString &tabId)
{
    _qbittorrentWebTabs.remove(tabId);
    _titledOrigins.erase(tabId);
    _dropPage(tabId);
}

// The pages -------------------------------------------------------------------------------------

bool QbittorrentTabs::currentQualifies() const
{
    const auto tab = _tabs.current();
    return tab && _services.prompts && _qualifies(*tab);
}

bool QbittorrentTabs::currentNative() const
{
    const auto tab = _tabs.current();
    return tab && _showsNative(*tab);
}

// Returns false when no native page took the refresh, which leaves the caller to handle the tab in
// another way.
bool QbittorrentTabs::refreshCurrentNative()
{
    const auto tab = _tabs.current();
    QbittorrentMobilePage *native = tab && _showsNative(*tab) ? page(tab->id) : nullptr;
    if (native)
        native->refresh();
    return native != nullptr;
}

QbittorrentMobilePage *QbittorrentTabs::page(const QString &tabId) const
{
    const auto found = _pages.find(tabId);
    return found == _pages.end() ? nullptr : found->second.data();
}

QVariantMap QbittorrentTabs::pageMap() const
{
    QVariantMap map;
    for (const auto &[id, page] : _pages)
        map.insert(id, QVariant::fromValue(page.data()));
    return map;
}

std::optional<QbittorrentCredential> QbittorrentTabs::_credentialFor(const QString &url) const
{
    const std::optional<VaultCredential> credential = _fromShell.credentialFor(url);
    if (!credential)
        return std::nullopt;
    return QbittorrentCredential { credential->username, credential->password };
}

QbittorrentMobilePage *QbittorrentTabs::_makePage(const BrowserTab &tab)
{
    QbittorrentMobilePage::Services services;
    services.prompts = _services.prompts;
    services.strings = _fromShell.strings;
    services.refreshInterval = _services.refreshInterval;
    services.backgroundInterval = _services.backgroundInterval;
    services.timeouts = _services.timeouts;
    services.preferences = _services.preferences;
    services.onActivity = _fromShell.onActivity;
    const QPointer guard(this);
    const QString id = tab.id;
    // "Open web interface" on the page: the tab leaves its native page, whichever was the default.
    services.onOpenWeb = [guard, id] {
        // The callback can come after the tab has gone or has already left its native page.
        // Without the _showsNative check, a second call would toggle the tab back to the native
        // page.
        if (!guard)
            return;
        const auto current = guard->_tabs.byId(id);
        if (current && guard->_showsNative(*current))
            guard->_toggleQbittorrentView(id);
    };
    auto *page = new QbittorrentMobilePage(tab.url, _credentialFor(tab.url), std::move(services), this);
    connect(page, &QbittorrentMobilePage::torrentCompleted, this,
        [this, id](const QString &, const QString &name) { _tellCompleted(id, name); });
    return page;
}

void QbittorrentTabs::_tellCompleted(const QString &tabId, const QString &name)
{
    QbittorrentMobilePage *native = page(tabId);
    const auto tab = _tabs.byId(tabId);
    if (!_services.notifications || !native || !native->completionNotices() || !tab || !_fromShell.strings)
        return;
    // The server by the dashboard's name for it, else by its address.
    QString server = QUrl(tab->url).host();
    // The loop does not stop at the first match, so with several matching services the last one
    // with a name wins.
    for (const HomepageService &service : _dashboardServices) {
        if (_tabs.sameService(service.href, tab->url) && !service.name.isEmpty())
            server = service.name;
    }
    const QPointer guard(this);
    _services.notifications->show(_fromShell.strings->text(u"qb_download_complete"_s),
        _fromShell.strings->format(u"qb_download_complete_body"_s, { { u"name"_s, name }, { u"server"_s, server } }),
        [guard, tabId] {
            // The notification may be clicked much later, so both this object and the tab are
            // checked again before selecting.
            if (guard && guard->_tabs.byId(tabId))
                guard->_tabs.select(tabId);
        });
}

void QbittorrentTabs::_dropPage(const QString &tabId)
{
    const auto found = _pages.find(tabId);
    if (found == _pages.end())
        return;
    // Copied out because erase() destroys the entry. The page leaves the map before pagesChanged
    // is emitted, so a handler reading pageMap() no longer finds it, and the QPointer notices if a
    // handler deleted the page.
    QPointer<QbittorrentMobilePage> page = found->second;
    _pages.erase(found);
    Q_EMIT pagesChanged();
    // The view may still hold the page while it takes its loader down.
    if (page)
        page->deleteLater();
}

void QbittorrentTabs::_sync()
{
    const BrowserTabListModel &tabs = _tabs.list();
    const auto current = _tabs.current();
    bool pagesChangedNow = false;
    QSet<QString> present;
    for (qsizetype row = 0; row < tabs.count(); ++row) {
        const BrowserTab &tab = tabs.at(row);
        present.insert(tab.id);
        // Recorded before _showsNative is asked and renewed on each pass while the title matches,
        // so the remembered address follows the tab.
        if (tab.title.startsWith(u"qBittorrent"_s))
            _titledOrigins[tab.id] = tab.url;
        if (!_showsNative(tab)) {
            _dropPage(tab.id);
            continue;
        }
        QbittorrentMobilePage *page = this->page(tab.id);
        if (!page) {
            page = _makePage(tab);
            _pages[tab.id] = page;
            pagesChangedNow = true;
        } else {
            // A new address or a credential saved meanwhile: the page connects again.
            page->setInputs(tab.url, _credentialFor(tab.url));
        }
        page->setActive(current && current->id == tab.id);
    }
    // Tabs gone without a word (a restore replaced them all).
    for (auto it = _pages.begin(); it != _pages.end();) {
        // The id is copied and the iterator moved on first, because _forgetTab erases this entry
        // and would invalidate an iterator still standing on it.
        const QString id = it->first;
        ++it;
        if (!present.contains(id))
            _forgetTab(id);
    }
    // Tabs that show their web page have an entry here but none in _pages, so the loop above does
    // not reach them.
    for (auto it = _titledOrigins.begin(); it != _titledOrigins.end();)
        it = present.contains(it->first) ? std::next(it) : _titledOrigins.erase(it);
    // Sent once after all tabs are handled, so three new pages give one signal. Dropped pages have
    // already been announced by _dropPage.
    if (pagesChangedNow)
        Q_EMIT pagesChanged();

    const bool qualifies = currentQualifies();
    const bool native = currentNative();
    // The stored values are updated before the signal, so a handler that leads back into _sync
    // compares against the new state and does not set off the same signal again.
    if (qualifies != _shownQualifies || native != _shownNative) {
        _shownQualifies = qualifies;
        _shownNative = native;
        Q_EMIT currentChanged();
    }
}
