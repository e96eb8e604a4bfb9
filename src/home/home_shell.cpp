/*
 * Joins the tab set to the features that work on it and keeps the screen's own state: profile,
 * full screen, loading, wall banner and overview. The features reach back through callbacks over
 * the shell. start() runs the restore, which fills in addresses and tabs, ends the loading state
 * and starts the periodic refresh; until then _loading tells the features to hold back. Saved
 * settings arrive later through _adoptServerSettings(). Changes go out as signals, and the getters
 * for the current tab read it from the tab set on each call.
 */
#include "home/home_shell.h"

#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "core/detached_task.h"
#include "home/homepage_admin_hooks.h"
#include "vault/vault_repository.h"

#include <QPointer>
#include <QSettings>
#include <QUrl>

using namespace Qt::StringLiterals;

// Members are made in the order the header declares them. The parameters are moved into the first
// two, so the later initialisers must read _configuration and _services. A callback that names a
// later member, as the server settings' one does with _hibernation, must not be called before
// construction ends.
HomeShell::HomeShell(Configuration configuration, Services services, QObject *parent)
    : QObject(parent)
    , _configuration(std::move(configuration))
    , _services(std::move(services))
    , _storage(*_services.preferences, *_services.clock)
    , _resolver(_services.probeTimings)
    , _endpoints(_tabSet, _resolver, _services.networkMonitor, { _services.networkInterval, _services.networkSettle },
          { [this] { return _loading; }, [this] { return _text(u"home"_s); } })
    , _opener(_tabSet, _resolver, *_services.clock,
          { [this] { return _loading; }, [this] { return activeHomeUrl(); }, [this] { return automaticNetwork(); } })
    // The pages ask the certificate trust, made later, only once the restore makes them.
    , _pages(_tabSet, _services.paneFactory,
          { [this] { return activeHomeUrl(); },
              [this](const QString &url, const std::optional<QString> &title) {
                  runDetached(_opener.openService(url, title), this);
              },
              _configuration.onActivity, [this] { return _certificates.lookup(); },
              [this](const QString &tabId, const std::optional<PageCertificateRefusal> &refusal) {
                  _certificates._onRefused(tabId, refusal);
              } },
          this)
    , _transfer(_configuration.repository, _configuration.session, _services.transfer,
          [this] { runDetached(_authorizeMappedCredentialOrigins(serviceMappings()), this); })
    , _credentials(_tabSet,
          { _configuration.repository, _configuration.session, _services.strings, _services.clock,
              _configuration.onActivity,
              [this](QList<ServiceEndpointMapping> mappings) {
                  // Goes through the shell because the server settings, which do the work, are
                  // made after the bridge.
                  return _authorizeMappedCredentialOrigins(std::move(mappings));
              } },
          _services.credentials, this)
    , _serverSettings(_tabSet, _resolver,
          { [this] { return _loading; }, [this] { return homeUrl(); },
              [this] { return ExperienceSettings { localHomeUrl(), automaticNetwork(), _displayProfile, serviceMappings() }; },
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
    , _homepageAdmin(homepageAdminShell(_tabSet, _endpoints, _serverSettings, [this] { return _displayProfile; },
                         _configuration.repository, _configuration.session),
          homepageAdminServices(_services.preferences, _services.strings, _services.clock,
              _services.agentRequestTimeout, _services.credentials))
    , _hibernation(_tabSet,
          { [this] { return wallMode(); }, [this] { return _qbittorrent.currentNative(); } }, *_services.clock,
          _services.hibernationDelay ? _services.hibernationDelay
                                     : TabHibernation::delayFromMinutes(_storage.loadHibernateMinutes()))
    // Trusting a certificate is a question about a page, asked like saving its login.
    , _certificates(_tabSet, { _services.preferences, _services.strings, _services.credentials.prompts })
    , _persistence(_tabSet, _resolver,
          { [this] { return _loading; }, [this] { return homeUrl(); },
              [this] { return _serverSettings._fetchSharedEndpointConfiguration(); },
              [this](QList<ServiceEndpointMapping> mappings) {
                  return _authorizeMappedCredentialOrigins(std::move(mappings));
              },
              [this]() -> QCoro::Task<> {
                  // A restore asked for by the persistence first returns to the loading state, so
                  // the features hold back while the tabs are replaced; _restoreSession() ends
                  // that state once it has a tab set.
                  _setLoading(true);
                  _syncCurrent();
                  return _restoreSession();
              } },
          { _services.preferences, _services.strings, _services.clock, _configuration.session, _services.saveDelay, _services.credentials.prompts })
{
    // The shell's properties notify with its own signals, so changes in the tab set and the
    // endpoints are emitted again here.
    connect(&_tabSet, &TabSet::currentChanged, this, &HomeShell::currentTabChanged);
    connect(&_endpoints, &DashboardEndpoints::changed, this, &HomeShell::endpointsChanged);
    connect(&_pages, &TabPages::loginSubmitted, this, &HomeShell::loginSubmitted);
    connect(&_pages, &TabPages::pageLoaded, this, &HomeShell::pageLoaded);
    // The bridge listens to the shell's signals, not to the pages: a submitted login travels from
    // the pages to the shell and from there to the bridge.
    connect(this, &HomeShell::loginSubmitted, &_credentials, &CredentialBridge::_onLoginSubmitted);
    connect(this, &HomeShell::pageLoaded, &_credentials, &CredentialBridge::_onPageLoaded);
    connect(&_tabSet, &TabSet::isolatedChanged, this, &HomeShell::isolatedTabsChanged);
    connect(&_tabSet, &TabSet::tabClosed, this, [this](const QString &id) { _qbittorrent._forgetTab(id); });
    connect(&_tabSet, &TabSet::saveRequested, this, [this] { _persistence.scheduleSave(); });
    // A narrow toolbar counts like the tablet profile in the callback given to the torrent tabs,
    // so either change has to reach them.
    connect(this, &HomeShell::displayProfileChanged, &_qbittorrent, &QbittorrentTabs::_screenChanged);
    connect(this, &HomeShell::narrowToolbarChanged, &_qbittorrent, &QbittorrentTabs::_screenChanged);
    connect(this, &HomeShell::loadingChanged, &_qbittorrent, &QbittorrentTabs::_loadingChanged);
    // Wall mode and the native torrent page are what the hibernation asks the shell for, so a
    // change of either makes it look again.
    connect(this, &HomeShell::displayProfileChanged, &_hibernation, &TabHibernation::_sync);
    connect(&_qbittorrent, &QbittorrentTabs::currentChanged, &_hibernation, &TabHibernation::_sync);
    // The persistence is the context because it is destroyed before the transfer that emits the
    // signal.
    connect(&_transfer, &VaultTransferOpener::configurationApplied, &_persistence,
        [this] { QCoro::connect(_persistence.takeOverStored(), &_persistence, [] {}); });
    // One timeout clears the banner by setting an empty text; each swipe that switches tabs starts
    // the time afresh.
    _wallBannerTimer.setSingleShot(true);
    _wallBannerTimer.setInterval(_services.wallBannerDuration);
    connect(&_wallBannerTimer, &QTimer::timeout, this, [this] { _setWallBanner(QString()); });
    connect(&_wallGesture, &WallGesture::switchRequested, this, &HomeShell::_switchWallTab);
    connect(&_wallGesture, &WallGesture::overviewRequested, this, &HomeShell::_showWallOverview);
}

HomeShell::~HomeShell()
{
    _wallBannerTimer.stop();
    // Done in the destructor's body, while all members still exist: the persistence holds the tab
    // set and callbacks into this shell.
    _persistence.saveBeforeLeaving();
}

void HomeShell::start()
{
    if (_started)
        return;
    // Set before the restore begins and kept, so showing the screen again does not restore over
    // the tabs now open.
    _started = true;
    runDetached(_restoreSession(), this);
}

// Restoring ------------------------------------------------------------------------------------

QCoro::Task<> HomeShell::_restoreSession()
{
    // The guard lives in the coroutine, not in the shell, so it can still be tested after the wait
    // when the shell is gone.
    QPointer guard(this);
    const std::optional<RestoredTabSet> restored = co_await _persistence.restore();
    // Without a restored set the shell stays as it is: a first start remains in the loading state
    // and the refresh timer is not started.
    if (!guard || !restored)
        co_return;

    // Addresses and profile are in place before the tab set is reset and the signals go out,
    // because pages made for the restored tabs ask for the dashboard address and slots read the
    // profile.
    _endpoints.takeRestored(restored->homeUrl, restored->experience, restored->activeHomeUrl);
    const bool profileChanged = _displayProfile != restored->experience.displayProfile;
    _displayProfile = restored->experience.displayProfile;
    _tabSet.reset(restored->visible, restored->isolated, restored->selectedTabId);
    Q_EMIT endpointsChanged();
    Q_EMIT isolatedTabsChanged();
    if (profileChanged)
        Q_EMIT displayProfileChanged();
    _syncCurrent();
    // Loading ends after the tabs and addresses are in place, since commands and refreshes that it
    // held back work on them.
    _setLoading(false);

    // Needed even when the profile did not change, as it compares with _fullScreen: a restored
    // wall profile takes that from false to true and signals it.
    _applyDisplayProfile(_displayProfile);
    _endpoints.startRefreshing();
}

// Tab operations -------------------------------------------------------------------------------

void HomeShell::closeCurrentTab()
{
    if (const auto tab = _currentTab())
        _closeTab(tab->id);
}

void HomeShell::_openServiceTab(const QString &url, const QString &title)
{
    // A null title, the default, means none was given; an empty title that is not null is passed
    // on as a title.
    runDetached(_openResolvedServiceTab(url, title.isNull() ? std::nullopt : std::optional(title)), this);
}

void HomeShell::reloadCurrentPage()
{
    // When the native torrent list takes the refresh, the page is not reloaded as well.
    if (_qbittorrent.refreshCurrentNative())
        return;
    if (BrowserHandle *handle = _currentHandle())
        runDetached(handle->reload(), this);
}

void HomeShell::goBack()
{
    // Without a handle, as before the pane has reported one, the command is dropped and not kept
    // for later.
    if (BrowserHandle *handle = _currentHandle())
        runDetached(handle->goBack(), this);
}

void HomeShell::goForward()
{
    if (BrowserHandle *handle = _currentHandle())
        runDetached(handle->goForward(), this);
}

void HomeShell::lock()
{
    // The shell only reports the wish. makeShellForGate() queues the gate's lock, so the shell
    // still exists when this returns.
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
    // The experience settings are written as one value, so the addresses, the automatic flag and
    // the mappings in force go along with the new profile.
    _storage.saveExperienceSettings({ localHomeUrl(), automaticNetwork(), profile, serviceMappings() });
    // The wall display starts on the dashboard.
    if (profile == DisplayProfile::wall)
        _showHome();
}

// Full screen for the wall; the window as it was for the others.
void HomeShell::_applyDisplayProfile(DisplayProfile profile)
{
    const bool fullScreen = profile == DisplayProfile::wall;
    // Compares with the state in force, not with the previous profile: going from computer to
    // tablet is false to false and signals nothing.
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
    // A speed below 250 in either direction does not count as a swipe, while exactly 250 does. An
    // index of -1 stands for no selected tab, from which there is no next one.
    if (count < 2 || qAbs(velocity) < 250 || index < 0)
        return;
    // A swipe to the right pulls the previous tab in, as a page turned back.
    const qsizetype step = velocity >= 0 ? -1 : 1;
    // Adding count keeps the sum from going negative at the first tab. With 4 tabs, index 0 and
    // step -1 give (0 - 1 + 4) % 4 = 3, the last tab; index 3 and step 1 give 8 % 4 = 0, the
    // first.
    const qsizetype next = (index + step + count) % count;
    // A copy, because the title is still needed after the selection, which may change the list.
    const BrowserTab tab = tabs.at(next);
    _selectTab(tab.id);
    // Each swipe shows its tab for the full time, also right after another swipe.
    _wallBannerTimer.stop();
    // The position is counted from one: index 1 of 3 tabs puts 2/3 after the title.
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
    // Selects before hiding the overview, so the chosen tab is already current when the overview
    // goes.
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
    // The comparison is relative, so against the initial width of 0 only 0 itself is equal and the
    // first real width gets through.
    if (qFuzzyCompare(width, _availableWidth))
        return;
    // Read before the width changes, to signal only when the limit is crossed. From 700 to 599 the
    // toolbar turns narrow; from 700 to 600 it stays wide. The initial 0 counts as narrow, so a
    // first width of 800 signals too.
    const bool wasNarrow = narrowToolbar();
    _availableWidth = width;
    Q_EMIT availableWidthChanged();
    if (narrowToolbar() != wasNarrow)
        Q_EMIT narrowToolbarChanged();
}

// Shared with the server settings ----------------------------------------------------------------

void HomeShell::_adoptServerSettings(
    const QString &homeUrl, const ExperienceSettings &experience, const QString &resolved)
{
    // Compared before it is overwritten. The new profile is set before adopt(), so slots run by
    // the address change already read it, and its own signal follows. Full screen is not touched
    // here: the server settings have a separate callback for _applyDisplayProfile().
    const bool profileChanged = experience.displayProfile != _displayProfile;
    _displayProfile = experience.displayProfile;
    _endpoints.adopt(homeUrl, experience, resolved);
    if (profileChanged)
        Q_EMIT displayProfileChanged();
}

QCoro::Task<> HomeShell::_authorizeMappedCredentialOrigins(QList<ServiceEndpointMapping> mappings)
{
    // Hands back the server settings' own task, so the transfer, the bridge and the persistence
    // share one way of authorising origins.
    return _serverSettings._authorizeMappedCredentialOrigins(std::move(mappings));
}

// State for the view -----------------------------------------------------------------------------

QString HomeShell::_text(const QString &key) const
{
    // Without a catalogue the key itself serves as the text.
    return _services.strings ? _services.strings->text(key) : key;
}

void HomeShell::_setLoading(bool loading)
{
    // Setting the same value again signals nothing, so the first restore, which begins with
    // _loading already true, signals only its end.
    if (loading == _loading)
        return;
    _loading = loading;
    Q_EMIT loadingChanged();
}

int HomeShell::currentIndex() const
{
    const auto tab = _currentTab();
    // -1 tells the view that no tab is current.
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
    // Judges the scheme alone, in any letter case, and says nothing about the certificate. An
    // address that cannot be parsed counts as not secure.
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
    // Worked out from the address alone, whether or not the tab has an error.
    return serviceConnectionHint(currentUrl());
}
