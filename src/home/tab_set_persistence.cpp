#include "home/tab_set_persistence.h"

#include "home/shared_settings_review.h"

#include "app/app_strings.h"
#include "core/ids.h"
#include "home/tab_set.h"
#include "services/home_endpoint_resolver.h"
#include "vault/vault_models.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The default tab titles of the French and English program, which a restore retitles in the
// language of the moment.
bool isDefaultTabTitle(const QString &title)
{
    return title == u"Onglet" || title == u"Tab";
}

} // namespace

TabSetPersistence::TabSetPersistence(
    TabSet &tabs, const HomeEndpointResolver &resolver, Screen screen, Services services)
    : _tabs(tabs)
    , _resolver(resolver)
    , _screen(std::move(screen))
    , _services(std::move(services))
    , _storage(*_services.preferences, *_services.clock)
{
    _saveTimer.setSingleShot(true);
    _saveTimer.setInterval(_services.saveDelay);
    connect(&_saveTimer, &QTimer::timeout, this, &TabSetPersistence::_saveNow);
}

// Restoring ------------------------------------------------------------------------------------

QCoro::Task<std::optional<RestoredTabSet>> TabSetPersistence::restore()
{
    QPointer guard(this);
    // A restore that started before another one (an import came in while the shell was still
    // loading) read an older store: only the last one's result is shown.
    const int generation = ++_restoreGeneration;
    const StoredSession stored = _storage.load();
    RestoredTabSet restored;
    restored.homeUrl = stored.homeUrl;
    restored.experience = stored.experience;
    ExperienceSettings &experience = restored.experience;

    // The household's settings, kept by the agent, win over this device's; the display
    // profile stays this device's own. A change of the dashboard's addresses, or mappings that
    // would widen stored logins, is taken only once the user agreed.
    if (_services.session && _services.session->data.homepageAgent) {
        const std::optional<SharedEndpointConfiguration> shared
            = co_await _screen.fetchShared();
        if (!guard)
            co_return std::nullopt;
        bool adopt = false;
        if (shared && shared->configured) {
            const SharedSettingsReview review(
                stored.homeUrl, stored.experience, *shared, _services.session->data.credentials);
            adopt = co_await review.confirm(_services.prompts, _services.strings, *_services.preferences);
            if (!guard)
                co_return std::nullopt;
        }
        if (adopt) {
            restored.homeUrl = shared->homeUrl;
            experience.localHomeUrl = shared->localHomeUrl;
            experience.automaticNetwork = shared->automaticNetwork;
            experience.serviceMappings = shared->serviceMappings;
            _storage.saveHomeUrl(restored.homeUrl);
            _storage.saveExperienceSettings(experience);
        }
    }

    const HomeEndpointResolver &resolver = _resolver;
    restored.activeHomeUrl
        = co_await resolver.resolve(experience.automaticNetwork, experience.localHomeUrl, restored.homeUrl);
    if (!guard)
        co_return std::nullopt;

    QList<BrowserTab> tabs = stored.tabs;
    QSet<QString> seenIds;
    for (BrowserTab &tab : tabs) {
        // Every tab id names one tab: a repeated id (a hand-edited or merged store) gets a
        // fresh one rather than two tabs sharing one page handle.
        if (seenIds.contains(tab.id))
            tab.id = newId(*_services.clock);
        seenIds.insert(tab.id);
        if (tab.isHome) {
            tab.url = restored.activeHomeUrl;
            tab.title = _text(u"home"_s);
        } else if (isDefaultTabTitle(tab.title)) {
            tab.title = _text(u"tab"_s);
        }
    }

    // All tasks start at once; awaiting them one after the other waits for the slowest.
    // Nothing of the shell is touched until all have finished and the guard is checked.
    std::vector<qsizetype> serviceRows;
    for (qsizetype row = 0; row < tabs.size(); ++row) {
        if (!tabs.at(row).isHome)
            serviceRows.push_back(row);
    }
    std::vector<QCoro::Task<QString>> resolving;
    for (const qsizetype row : serviceRows)
        resolving.push_back(
            resolver.resolveService(experience.automaticNetwork, experience.serviceMappings, tabs.at(row).url));
    for (std::size_t index = 0; index < resolving.size(); ++index) {
        QString resolved = co_await resolving[index];
        tabs[serviceRows[index]].url = std::move(resolved);
    }
    if (!guard)
        co_return std::nullopt;

    std::vector<QCoro::Task<bool>> probing;
    for (const qsizetype row : serviceRows)
        probing.push_back(resolver.isReachable(tabs.at(row).url));
    QSet<qsizetype> unreachableRows;
    for (std::size_t index = 0; index < probing.size(); ++index) {
        const bool reachable = co_await probing[index];
        if (!reachable)
            unreachableRows.insert(serviceRows[index]);
    }
    if (!guard)
        co_return std::nullopt;

    // A vault that cannot be written now keeps the widened origins in memory; the next save of
    // the vault writes them. The tab set is restored either way.
    try {
        co_await _screen.authorizeMappings(experience.serviceMappings);
    } catch (const std::exception &) { }
    if (!guard)
        co_return std::nullopt;

    for (const BrowserTab &tab : std::as_const(tabs)) {
        if (tab.isHome)
            restored.visible.append(tab);
    }
    for (qsizetype row = 0; row < tabs.size(); ++row) {
        if (tabs.at(row).isHome)
            continue;
        (unreachableRows.contains(row) ? restored.isolated : restored.visible).append(tabs.at(row));
    }

    // The stored selection when it is shown, else the first tab (the store always holds a home
    // tab, and home tabs are always shown).
    const bool storedSelectionVisible = stored.selectedTabId
        && std::any_of(restored.visible.cbegin(), restored.visible.cend(),
            [&stored](const BrowserTab &tab) { return tab.id == *stored.selectedTabId; });
    restored.selectedTabId = storedSelectionVisible ? *stored.selectedTabId : restored.visible.first().id;
    if (generation != _restoreGeneration)
        co_return std::nullopt;
    co_return restored;
}

QCoro::Task<> TabSetPersistence::takeOverStored()
{
    _saveTimer.stop();
    _tabs.clear();
    // Loading, with no tab: nothing is written until the restore has ended.
    try {
        co_await _screen.restoreAgain();
    } catch (const std::exception &) { }
}

// Saving ---------------------------------------------------------------------------------------

bool TabSetPersistence::_restored() const
{
    return !_screen.loading() && !_tabs.list().isEmpty() && _tabs.selectedId();
}

void TabSetPersistence::scheduleSave()
{
    if (!_restored())
        return;
    _saveTimer.start();
}

void TabSetPersistence::saveBeforeLeaving()
{
    _saveTimer.stop();
    // Before the restore has ended there is nothing of ours to write: what is stored stays.
    if (_restored())
        _saveNow();
}

// The configured dashboard address is written, never the resolved one; isolated tabs go after
// the visible ones so that they come back at the next start.
void TabSetPersistence::_saveNow()
{
    _storage.save(_screen.homeUrl(), _tabs.selectedId(), _tabs.list().tabs() + _tabs.isolated());
}

QString TabSetPersistence::_text(const QString &key) const
{
    return _services.strings ? _services.strings->text(key) : key;
}
