#include "home/home_shell.h"

#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "core/errors.h"
#include "core/ids.h"
#include "home/homepage_admin_hooks.h"
#include "vault/vault_repository.h"

#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// A page operation or refresh started from an event: nobody waits for it, and a failure has
// nowhere to go (the page reports its own errors).
QCoro::Task<> quietly(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (const std::exception &) { }
}

} // namespace

HomeShell::HomeShell(Configuration configuration, Services services, QObject *parent)
    : QObject(parent)
    , _configuration(std::move(configuration))
    , _services(std::move(services))
    , _storage(*_services.preferences, *_services.clock)
    , _resolver(_services.probeTimings)
    , _transfer(_configuration.repository, _configuration.session, _services.transfer,
          [this] { _detach(_authorizeMappedCredentialOrigins(serviceMappings())); })
    , _credentials(_tabSet,
          { _configuration.repository, _configuration.session, _services.strings, _services.clock,
              _configuration.onActivity,
              [this](QList<ServiceEndpointMapping> mappings) {
                  return _authorizeMappedCredentialOrigins(std::move(mappings));
              } },
          _services.credentials, this)
    , _serverSettings(_tabSet, _resolver,
          { [this] { return _loading; }, [this] { return _homeUrl; },
              [this] { return ExperienceSettings { _localHomeUrl, _automaticNetwork, _displayProfile, serviceMappings() }; },
              [this](const QString &homeUrl, const ExperienceSettings &experience, const QString &resolved) {
                  _adoptServerSettings(homeUrl, experience, resolved);
              },
              [this](DisplayProfile profile) { _applyDisplayProfile(profile); }, [this] { return _refreshNetworkEndpoint(); },
              [this](std::optional<std::chrono::milliseconds> delay) { _hibernation.setDelay(delay); } },
          { _configuration.repository, _configuration.session, _services.preferences, _services.strings, _services.agentRequestTimeout,
              _configuration.lockSettings, _configuration.biometricSupported, _configuration.biometricEnabled,
              _configuration.automaticUnlockEnabled, _configuration.onBiometricEnabledChanged,
              _configuration.onAutomaticUnlockChanged, _configuration.onLockSettingsChanged },
          _services.serverSettings, this)
    , _qbittorrent(_tabSet,
          { _configuration.session, _services.strings, _services.agentRequestTimeout, _configuration.onActivity,
              [this] { return _loading; }, [this] { return displayProfile() == DisplayProfile::tablet || narrowToolbar(); },
              [this](const QString &url) { return _credentials._credentialFor(url); } },
          _services.qbittorrent)
    , _homepageAdmin(homepageAdminShell(*this, _configuration), homepageAdminServices(_services))
    , _hibernation(_tabSet,
          { [this] { return wallMode(); }, [this] { return _qbittorrent.currentNative(); } }, *_services.clock,
          _services.hibernationDelay ? _services.hibernationDelay
                                     : TabHibernation::delayFromMinutes(_storage.loadHibernateMinutes()))
    // Trusting a certificate is a question about a page, asked like saving its login.
    , _certificates(_tabSet, { _services.preferences, _services.strings, _services.credentials.prompts })
    , _persistence(_tabSet, _resolver,
          { [this] { return _loading; }, [this] { return _homeUrl; },
              [this] { return _serverSettings._fetchSharedEndpointConfiguration(); },
              [this](QList<ServiceEndpointMapping> mappings) {
                  return _authorizeMappedCredentialOrigins(std::move(mappings));
              },
              [this]() -> QCoro::Task<> {
                  _setLoading(true);
                  _syncCurrent();
                  return _restoreSession();
              } },
          { _services.preferences, _services.strings, _services.clock, _configuration.session, _services.saveDelay, _services.credentials.prompts })
    , _networkWake(_services.networkMonitor,
          { [this] { return _refreshNetworkEndpoint(); }, [this] { return _tabSet.list().failedTabIds(); },
              [this](const QString &id) {
                  if (BrowserHandle *handle = handleFor(id))
                      _detach(handle->reload());
              } },
          _services.networkSettle)
{
    _tabSet.setPaneMaker([this](const BrowserTab &tab) { return _makePane(tab); });
    connect(&_tabSet, &TabSet::currentChanged, this, &HomeShell::currentTabChanged);
    connect(this, &HomeShell::loginSubmitted, &_credentials, &CredentialBridge::_onLoginSubmitted);
    connect(this, &HomeShell::pageLoaded, &_credentials, &CredentialBridge::_onPageLoaded);
    connect(&_tabSet, &TabSet::isolatedChanged, this, &HomeShell::isolatedTabsChanged);
    connect(&_tabSet, &TabSet::tabClosed, this, [this](const QString &id) { _qbittorrent._forgetTab(id); });
    connect(&_tabSet, &TabSet::saveRequested, this, [this] { _persistence.scheduleSave(); });
    connect(this, &HomeShell::displayProfileChanged, &_qbittorrent, &QbittorrentTabs::_screenChanged);
    connect(this, &HomeShell::narrowToolbarChanged, &_qbittorrent, &QbittorrentTabs::_screenChanged);
    connect(this, &HomeShell::loadingChanged, &_qbittorrent, &QbittorrentTabs::_loadingChanged);
    connect(this, &HomeShell::displayProfileChanged, &_hibernation, &TabHibernation::_sync);
    connect(&_qbittorrent, &QbittorrentTabs::currentChanged, &_hibernation, &TabHibernation::_sync);
    connect(&_transfer, &VaultTransferOpener::configurationApplied, &_persistence,
        [this] { QCoro::connect(_persistence.takeOverStored(), &_persistence, [] {}); });
    _networkTimer.setInterval(_services.networkInterval);
    connect(&_networkTimer, &QTimer::timeout, this, [this] { _detach(_refreshNetworkEndpoint()); });
    _wallBannerTimer.setSingleShot(true);
    _wallBannerTimer.setInterval(_services.wallBannerDuration);
    connect(&_wallBannerTimer, &QTimer::timeout, this, [this] { _setWallBanner(QString()); });
    connect(&_wallGesture, &WallGesture::switchRequested, this, &HomeShell::_switchWallTab);
    connect(&_wallGesture, &WallGesture::overviewRequested, this, &HomeShell::_showWallOverview);
}

HomeShell::~HomeShell()
{
    _networkTimer.stop();
    _wallBannerTimer.stop();
    _persistence.saveBeforeLeaving();
}

void HomeShell::start()
{
    if (_started)
        return;
    _started = true;
    _detach(_restoreSession());
}

// Restoring ------------------------------------------------------------------------------------

QCoro::Task<> HomeShell::_restoreSession()
{
    QPointer guard(this);
    const std::optional<RestoredTabSet> restored = co_await _persistence.restore();
    if (!guard || !restored)
        co_return;

    _homeUrl = restored->homeUrl;
    _localHomeUrl = restored->experience.localHomeUrl;
    _automaticNetwork = restored->experience.automaticNetwork;
    _tabSet.setServiceMappings(restored->experience.serviceMappings);
    const bool profileChanged = _displayProfile != restored->experience.displayProfile;
    _displayProfile = restored->experience.displayProfile;
    _activeHomeUrl = restored->activeHomeUrl;
    _tabSet.reset(restored->visible, restored->isolated, restored->selectedTabId);
    Q_EMIT endpointsChanged();
    Q_EMIT isolatedTabsChanged();
    if (profileChanged)
        Q_EMIT displayProfileChanged();
    _syncCurrent();
    _setLoading(false);

    _applyDisplayProfile(_displayProfile);
    _networkTimer.start();
}

// Tab operations -------------------------------------------------------------------------------

// Always the dashboard: the new-tab command opens another home tab.
void HomeShell::_newHomeTab()
{
    if (_loading)
        return;
    const BrowserTab tab = AppStorage::newHomeTab(_activeHomeUrl, *_services.clock);
    _tabSet.insert(_tabSet.list().count(), tab);
    _tabSet.setSelectedId(tab.id);
    _syncCurrent();
    _scheduleSave();
}

void HomeShell::closeCurrentTab()
{
    if (const auto tab = _currentTab())
        _closeTab(tab->id);
}

// Selects the first home tab (made when there is none). A home tab that wandered to another
// page of the dashboard stays there; one that left the dashboard's origin goes back to it.
void HomeShell::_showHome()
{
    if (_loading)
        return;
    BrowserTabListModel &tabs = *_tabSet.model();
    qsizetype row = -1;
    for (qsizetype index = 0; index < tabs.count(); ++index) {
        if (tabs.at(index).isHome) {
            row = index;
            break;
        }
    }
    if (row < 0) {
        _tabSet.insert(0, AppStorage::newHomeTab(_activeHomeUrl, *_services.clock));
        row = 0;
    }
    BrowserTab tab = tabs.at(row);
    _tabSet.setSelectedId(tab.id);
    if (!hasSameOrigin(tab.url, _activeHomeUrl)) {
        tab.url = _activeHomeUrl;
        tabs.replace(row, tab);
        _loadInPage(tab.id, _activeHomeUrl);
    }
    _syncCurrent();
    _scheduleSave();
}

void HomeShell::_openServiceTab(const QString &url, const QString &title)
{
    _detach(_openResolvedServiceTab(url, title.isNull() ? std::nullopt : std::optional(title)));
}

QCoro::Task<> HomeShell::_openResolvedServiceTab(QString url, std::optional<QString> title)
{
    if (_loading)
        co_return;
    const auto parsed = parseAddress(url);
    if (!parsed || !parsed->hasAuthority || parsed->url.host().isEmpty())
        co_return;
    const QString scheme = parsed->url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        co_return;

    QPointer guard(this);
    const QString resolved = co_await _resolver.resolveService(_automaticNetwork, serviceMappings(), url);
    if (!guard)
        co_return;

    // A console page of a virtual machine always gets a tab of its own; any other address
    // goes to the tab that already shows its service, which keeps its page as it is.
    if (!isDetachedConsoleUrl(resolved)) {
        const BrowserTabListModel &tabs = _tabSet.list();
        for (qsizetype row = 0; row < tabs.count(); ++row) {
            if (_sameService(tabs.at(row).url, resolved)) {
                _selectTab(tabs.at(row).id);
                co_return;
            }
        }
    }

    BrowserTab tab;
    tab.id = newId(*_services.clock);
    const QString trimmed = title ? title->trimmed() : QString();
    tab.title = trimmed.isEmpty() ? parsed->url.host() : trimmed;
    tab.url = resolved;
    tab.isHome = false;
    tab.isLoading = true;
    _tabSet.insert(_tabSet.list().count(), tab);
    _tabSet.setSelectedId(tab.id);
    _syncCurrent();
    _scheduleSave();
}

void HomeShell::reloadCurrentPage()
{
    if (_qbittorrent.refreshCurrentNative())
        return;
    if (BrowserHandle *handle = _currentHandle())
        _detach(handle->reload());
}

void HomeShell::goBack()
{
    if (BrowserHandle *handle = _currentHandle())
        _detach(handle->goBack());
}

void HomeShell::goForward()
{
    if (BrowserHandle *handle = _currentHandle())
        _detach(handle->goForward());
}

void HomeShell::lock()
{
    if (_configuration.onLock)
        _configuration.onLock();
}

// Display profiles -----------------------------------------------------------------------------

// Until the restore has ended the addresses and mappings saved with the profile are not known.
void HomeShell::_setDisplayProfile(DisplayProfile profile)
{
    if (_loading || profile == _displayProfile)
        return;
    _displayProfile = profile;
    Q_EMIT displayProfileChanged();
    _applyDisplayProfile(profile);
    _storage.saveExperienceSettings({ _localHomeUrl, _automaticNetwork, profile, serviceMappings() });
    // The wall display starts on the dashboard.
    if (profile == DisplayProfile::wall)
        _showHome();
}

// Full screen for the wall; the window as it was for the others.
void HomeShell::_applyDisplayProfile(DisplayProfile profile)
{
    const bool fullScreen = profile == DisplayProfile::wall;
    if (fullScreen == _fullScreen)
        return;
    _fullScreen = fullScreen;
    Q_EMIT fullScreenChanged();
}

// Leaving the wall always returns to `computer`, also when `tablet` was in effect before.
void HomeShell::_toggleWallMode()
{
    _setDisplayProfile(wallMode() ? DisplayProfile::computer : DisplayProfile::wall);
}

void HomeShell::leaveWallMode()
{
    if (wallMode())
        _setDisplayProfile(DisplayProfile::computer);
}

void HomeShell::chooseDisplayProfile(const QString &name)
{
    if (const auto profile = displayProfileFromName(name))
        _setDisplayProfile(*profile);
}

// Wall mode ------------------------------------------------------------------------------------

void HomeShell::_switchWallTab(qreal velocity)
{
    const BrowserTabListModel &tabs = _tabSet.list();
    const qsizetype count = tabs.count();
    const qsizetype index = selectedTabId() ? tabs.indexOf(*selectedTabId()) : -1;
    if (count < 2 || qAbs(velocity) < 250 || index < 0)
        return;
    // A swipe to the right pulls the previous tab in, as a page turned back.
    const qsizetype step = velocity >= 0 ? -1 : 1;
    const qsizetype next = (index + step + count) % count;
    const BrowserTab tab = tabs.at(next);
    _selectTab(tab.id);
    // Each swipe shows its tab for the full time, also right after another swipe.
    _wallBannerTimer.stop();
    _setWallBanner(tab.title % u"  \u2022  "_s % QString::number(next + 1) % u'/' % QString::number(count));
    _wallBannerTimer.start();
}

void HomeShell::_showWallOverview()
{
    _setWallOverviewVisible(true);
}

void HomeShell::closeWallOverview()
{
    _setWallOverviewVisible(false);
}

void HomeShell::chooseWallTab(const QString &id)
{
    _selectTab(id);
    _setWallOverviewVisible(false);
}

void HomeShell::_setWallBanner(const QString &text)
{
    if (text == _wallBanner)
        return;
    _wallBanner = text;
    Q_EMIT wallBannerChanged();
}

void HomeShell::_setWallOverviewVisible(bool visible)
{
    if (visible == _wallOverviewVisible)
        return;
    _wallOverviewVisible = visible;
    Q_EMIT wallOverviewVisibleChanged();
}

void HomeShell::setAvailableWidth(qreal width)
{
    if (qFuzzyCompare(width, _availableWidth))
        return;
    const bool wasNarrow = narrowToolbar();
    _availableWidth = width;
    Q_EMIT availableWidthChanged();
    if (narrowToolbar() != wasNarrow)
        Q_EMIT narrowToolbarChanged();
}

// Shared with the server settings ----------------------------------------------------------------

QCoro::Task<> HomeShell::_refreshNetworkEndpoint()
{
    // While the tab set is restored, the restore probes for itself.
    if (!_automaticNetwork || _loading)
        co_return;
    QPointer guard(this);
    const quint64 ticket = ++_endpointTickets;
    const QString resolved = co_await _resolver.resolve(true, _localHomeUrl, _homeUrl);
    if (!guard || ticket < _appliedEndpointTicket)
        co_return;
    _appliedEndpointTicket = ticket;
    if (resolved != _activeHomeUrl)
        _pointHomeTabsAt(resolved, false);

    // One tab after the other; a tab closed meanwhile is left alone, and a newer refresh
    // takes over the rest.
    const QList<BrowserTab> tabs = _tabSet.list().tabs();
    for (const BrowserTab &tab : tabs) {
        if (tab.isHome)
            continue;
        const QString address = co_await _resolver.resolveService(true, serviceMappings(), tab.url);
        if (!guard || ticket < _appliedEndpointTicket)
            co_return;
        // A tab that went elsewhere meanwhile is not pulled back.
        const auto now = _tabById(tab.id);
        if (!now || now->url != tab.url || address == tab.url)
            continue;
        _updateTab(tab.id, [&address](BrowserTab &changed) {
            changed.url = address;
            changed.errorMessage.reset();
        });
        _loadInPage(tab.id, address);
    }
    _scheduleSave();
}

void HomeShell::_adoptServerSettings(
    const QString &homeUrl, const ExperienceSettings &experience, const QString &resolved)
{
    // Refreshes still running resolved the settings being replaced.
    _appliedEndpointTicket = ++_endpointTickets;
    _homeUrl = homeUrl;
    _localHomeUrl = experience.localHomeUrl;
    _automaticNetwork = experience.automaticNetwork;
    _tabSet.setServiceMappings(experience.serviceMappings);
    const bool profileChanged = experience.displayProfile != _displayProfile;
    _displayProfile = experience.displayProfile;
    _pointHomeTabsAt(resolved, true);
    if (profileChanged)
        Q_EMIT displayProfileChanged();
}

void HomeShell::_pointHomeTabsAt(const QString &url, bool retitle)
{
    const bool moved = url != _activeHomeUrl;
    _activeHomeUrl = url;
    BrowserTabListModel &tabs = *_tabSet.model();
    QStringList homeIds;
    for (qsizetype row = 0; row < tabs.count(); ++row) {
        BrowserTab tab = tabs.at(row);
        if (!tab.isHome)
            continue;
        tab.url = url;
        tab.errorMessage.reset();
        if (retitle)
            tab.title = _text(u"home"_s);
        tabs.replace(row, tab);
        homeIds.append(tab.id);
    }
    Q_EMIT endpointsChanged();
    _syncCurrent();
    // Each page learns the new dashboard address before the home tabs load it, or the
    // dashboard's links would stay in their tab.
    if (moved) {
        for (const auto &[id, handle] : _tabSet.handles())
            handle->setHomeUrl(url);
    }
    for (const QString &id : std::as_const(homeIds))
        _loadInPage(id, url);
}

QCoro::Task<> HomeShell::_authorizeMappedCredentialOrigins(QList<ServiceEndpointMapping> mappings)
{
    return _serverSettings._authorizeMappedCredentialOrigins(std::move(mappings));
}

// Panes and page events --------------------------------------------------------------------------

QObject *HomeShell::_makePane(const BrowserTab &tab)
{
    if (!_services.paneFactory)
        return nullptr;
    PlatformBrowserPane configuration;
    configuration.url = tab.url;
    configuration.homeUrl = _activeHomeUrl;
    configuration.isHome = tab.isHome;
    const QPointer guard(this);
    const QString id = tab.id;
    configuration.onCreated = [guard, id](BrowserHandle *handle) {
        if (guard)
            guard->_onPageCreated(id, handle);
    };
    configuration.onTitleChanged = [guard, id](const QString &title) {
        if (guard)
            guard->_onTitleChanged(id, title);
    };
    configuration.onUrlChanged = [guard, id](const QString &url) {
        if (guard)
            guard->_onUrlChanged(id, url);
    };
    configuration.onLoadingChanged = [guard, id](bool loading) {
        if (guard)
            guard->_onLoadingChanged(id, loading);
    };
    configuration.onHistoryChanged = [guard, id](bool canGoBack, bool canGoForward) {
        if (guard)
            guard->_onHistoryChanged(id, canGoBack, canGoForward);
    };
    configuration.onError = [guard, id](const std::optional<QString> &message) {
        if (guard)
            guard->_onError(id, message);
    };
    configuration.onOpenTab = [guard](const QString &url, const std::optional<QString> &title) {
        if (guard)
            guard->_detach(guard->_openResolvedServiceTab(url, title));
    };
    configuration.onLoginCandidate = [guard, id](const LoginCandidate &login) {
        if (guard)
            Q_EMIT guard->loginSubmitted(id, login);
    };
    configuration.onActivity = [guard] {
        if (guard)
            guard->_onActivity();
    };
    configuration.certificatePins = _certificates.lookup();
    configuration.onCertificateRefused = [guard, id](const std::optional<PageCertificateRefusal> &refusal) {
        if (guard)
            guard->_certificates._onRefused(id, refusal);
    };
    return _services.paneFactory(configuration, this);
}

void HomeShell::_loadInPage(const QString &tabId, const QString &url)
{
    if (BrowserHandle *handle = handleFor(tabId))
        _detach(handle->loadUrl(url));
}

void HomeShell::_detach(QCoro::Task<> task)
{
    QCoro::connect(quietly(std::move(task)), this, [] {});
}

void HomeShell::_onPageCreated(const QString &tabId, BrowserHandle *handle)
{
    _tabSet.setHandle(tabId, handle);
}

void HomeShell::_onTitleChanged(const QString &tabId, const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    _updateTab(
        tabId, [&trimmed](BrowserTab &tab) { tab.title = trimmed; }, true);
}

void HomeShell::_onUrlChanged(const QString &tabId, const QString &url)
{
    _updateTab(
        tabId, [&url](BrowserTab &tab) { tab.url = url; }, true);
}

void HomeShell::_onLoadingChanged(const QString &tabId, bool loading)
{
    _updateTab(tabId, [loading](BrowserTab &tab) { tab.isLoading = loading; });
    if (!loading && _tabSet.list().indexOf(tabId) >= 0)
        Q_EMIT pageLoaded(tabId);
}

void HomeShell::_onHistoryChanged(const QString &tabId, bool canGoBack, bool canGoForward)
{
    _updateTab(tabId, [canGoBack, canGoForward](BrowserTab &tab) {
        tab.canGoBack = canGoBack;
        tab.canGoForward = canGoForward;
    });
}

void HomeShell::_onError(const QString &tabId, const std::optional<QString> &message)
{
    _updateTab(tabId, [&message](BrowserTab &tab) { tab.errorMessage = message; });
}

void HomeShell::_onActivity()
{
    if (_configuration.onActivity)
        _configuration.onActivity();
}

// State for the view -----------------------------------------------------------------------------

QString HomeShell::_text(const QString &key) const
{
    return _services.strings ? _services.strings->text(key) : key;
}

void HomeShell::_setLoading(bool loading)
{
    if (loading == _loading)
        return;
    _loading = loading;
    Q_EMIT loadingChanged();
}

int HomeShell::currentIndex() const
{
    const auto tab = _currentTab();
    return tab ? int(_tabSet.list().indexOf(tab->id)) : -1;
}

QString HomeShell::currentTabId() const
{
    const auto tab = _currentTab();
    return tab ? tab->id : QString();
}

QString HomeShell::currentTitle() const
{
    const auto tab = _currentTab();
    return tab ? tab->title : QString();
}

QString HomeShell::currentUrl() const
{
    const auto tab = _currentTab();
    return tab ? tab->url : QString();
}

bool HomeShell::currentSecure() const
{
    const auto parsed = parseAddress(currentUrl());
    return parsed && parsed->url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0;
}

bool HomeShell::currentLoading() const
{
    const auto tab = _currentTab();
    return tab && tab->isLoading;
}

bool HomeShell::canGoBack() const
{
    const auto tab = _currentTab();
    return tab && tab->canGoBack;
}

bool HomeShell::canGoForward() const
{
    const auto tab = _currentTab();
    return tab && tab->canGoForward;
}

QString HomeShell::currentErrorMessage() const
{
    const auto tab = _currentTab();
    return tab ? tab->errorMessage.value_or(QString()) : QString();
}

QString HomeShell::currentConnectionHint() const
{
    return serviceConnectionHint(currentUrl());
}
