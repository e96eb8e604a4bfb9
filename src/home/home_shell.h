#pragma once

#include "browser/browser_handle.h"
#include "browser/browser_tab.h"
#include "browser/platform_browser_pane.h"
#include "core/clock.h"
#include "home/browser_tab_list_model.h"
#include "home/certificate_trust.h"
#include "home/vault_transfer_opener.h"
#include "home/credential_bridge.h"
#include "home/dashboard_endpoints.h"
#include "home/network_wake.h"
#include "home/server_settings.h"
#include "home/tab_opener.h"
#include "home/tab_pages.h"
#include "home/tab_set.h"
#include "home/tab_hibernation.h"
#include "home/tab_set_persistence.h"
#include "home/qbittorrent_tabs.h"
#include "home/transfer_link_target.h"
#include "home/wall_gesture.h"
#include "homepage_admin/homepage_administration.h"
#include "homepage_admin/homepage_agent_client.h"
#include "services/app_storage.h"
#include "services/home_endpoint_resolver.h"
#include "services/service_endpoint_mapping.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class ExternalBrowser;
class AppStrings;
class QSettings;
class VaultRepository;

// The main screen once the vault is unlocked: the tabs, the first of which shows the dashboard,
// with the services linked from it opened in further tabs. It composes the tab set and the
// features that stand on it, wires them, and forwards to the views what they show: the tab set
// its persistence restored at start (every stored tab on the address that answers, unreachable
// tabs set apart), the tabs its opener opens, what each tab's page reports (through its pages)
// and the dashboard addresses in force (its endpoints). It holds what the layout decides from:
// the display profile, full screen, and whether the toolbar is the narrow one, and the wall's
// gestures and banner.
//
// The shell never talks to the web engine. For every visible tab its pages make one pane through
// the pane factory it is given (the view draws it, the `pane` role of `tabs`); the pane reports
// its BrowserHandle once its page can be controlled, and the shell drives the page through it.
//
// Must not outlive the vault session or the preferences it is given: the owner destroys the shell
// before it drops the session. Everything runs on the UI thread; every asynchronous step checks
// that the shell still exists after each wait.
class HomeShell : public QObject, public TransferLinkTarget
{
    Q_OBJECT
    Q_INTERFACES(TransferLinkTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the vault gate")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(BrowserTabListModel *tabs READ tabs CONSTANT)
    Q_PROPERTY(int isolatedTabCount READ isolatedTabCount NOTIFY isolatedTabsChanged)
    Q_PROPERTY(bool canCloseTabs READ canCloseTabs NOTIFY currentTabChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentTabChanged)
    Q_PROPERTY(QString currentTabId READ currentTabId NOTIFY currentTabChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentTabChanged)
    Q_PROPERTY(QString currentUrl READ currentUrl NOTIFY currentTabChanged)
    Q_PROPERTY(bool currentSecure READ currentSecure NOTIFY currentTabChanged)
    Q_PROPERTY(bool currentLoading READ currentLoading NOTIFY currentTabChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY currentTabChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY currentTabChanged)
    Q_PROPERTY(bool currentHasPage READ currentHasPage NOTIFY currentTabChanged)
    Q_PROPERTY(QString currentErrorMessage READ currentErrorMessage NOTIFY currentTabChanged)
    Q_PROPERTY(QString currentConnectionHint READ currentConnectionHint NOTIFY currentTabChanged)
    Q_PROPERTY(QString activeHomeUrl READ activeHomeUrl NOTIFY endpointsChanged)
    Q_PROPERTY(QString displayProfile READ displayProfileName NOTIFY displayProfileChanged)
    Q_PROPERTY(bool wallMode READ wallMode NOTIFY displayProfileChanged)
    Q_PROPERTY(bool fullToolbar READ fullToolbar NOTIFY displayProfileChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(bool narrowToolbar READ narrowToolbar NOTIFY narrowToolbarChanged)
    Q_PROPERTY(WallGesture *wallGesture READ wallGesture CONSTANT)
    Q_PROPERTY(QString wallBanner READ wallBanner NOTIFY wallBannerChanged)
    Q_PROPERTY(bool wallOverviewVisible READ wallOverviewVisible NOTIFY wallOverviewVisibleChanged)
    Q_PROPERTY(VaultTransferOpener *transfer READ transfer CONSTANT)
    Q_PROPERTY(CredentialBridge *credentials READ credentials CONSTANT)
    Q_PROPERTY(ServerSettings *serverSettings READ serverSettings CONSTANT)
    Q_PROPERTY(QbittorrentTabs *qbittorrent READ qbittorrent CONSTANT)
    Q_PROPERTY(HomepageAdministration *homepageAdmin READ homepageAdmin CONSTANT)
    Q_PROPERTY(TabHibernation *hibernation READ hibernation CONSTANT)
    Q_PROPERTY(CertificateTrust *certificates READ certificates CONSTANT)

public:
    // Below this width the narrow toolbar replaces the wide one, whatever the profile.
    static constexpr qreal narrowToolbarBelow = 600;

    // What the vault gate hands the shell.
    struct Configuration
    {
        VaultRepository *repository = nullptr;
        VaultSession *session = nullptr;
        VaultLockSettings lockSettings;
        bool biometricSupported = false;
        bool biometricEnabled = false;
        bool automaticUnlockEnabled = false;
        // Each answers none on success, else the text to show.
        std::function<QCoro::Task<std::optional<QString>>(bool enabled)> onBiometricEnabledChanged;
        std::function<QCoro::Task<std::optional<QString>>(bool enabled)> onAutomaticUnlockChanged;
        std::function<void(const VaultLockSettings &settings)> onLockSettingsChanged;
        std::function<void()> onActivity;
        std::function<void()> onLock;
    };

    // What the program provides; the durations are the program's and only tests shorten them.
    struct Services
    {
        QSettings *preferences = nullptr;
        AppStrings *strings = nullptr;
        // None: no panes (a shell without pages, as in some tests).
        BrowserPaneFactory paneFactory;
        const Clock *clock = &Clock::system();
        ProbeTimings probeTimings;
        std::chrono::milliseconds saveDelay { 350 };
        std::chrono::milliseconds networkInterval { std::chrono::seconds(45) };
        std::chrono::milliseconds agentRequestTimeout { HomepageAgentClient::defaultRequestTimeout };
        // How long the wall shows the name of the tab a swipe went to.
        std::chrono::milliseconds wallBannerDuration { 1600 };
        // The transfer page; no interfaces: no transfer.
        VaultTransferServices transfer;
        // Saving logins typed into pages and filling them in.
        CredentialBridge::Services credentials;
        // The settings dialog and the isolated tabs.
        ServerSettings::Services serverSettings;
        // The native torrent list of qBittorrent tabs.
        QbittorrentTabs::Services qbittorrent;
        // How long a background tab waits before it hibernates; none: the stored setting.
        std::optional<std::chrono::milliseconds> hibernationDelay;
        // Opens mail and other links of other programs that the user clicked in a page, after
        // asking (makeShellForGate wires it to the panes); none: such links open nowhere.
        ExternalBrowser *externalBrowser = nullptr;
        // Wakes from sleep and changes of network; none: only the periodic probe.
        NetworkMonitor *networkMonitor = nullptr;
        std::chrono::milliseconds networkSettle { NetworkWake::defaultSettle };
    };

    HomeShell(Configuration configuration, Services services, QObject *parent = nullptr);
    // Stops the timers and writes the tab set at once, so a change of the last moments is kept;
    // a shell that has not restored its tabs yet writes nothing.
    ~HomeShell() override;

    // Restores the tab set; the first call only (the screen is first shown).
    Q_INVOKABLE void start();

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] BrowserTabListModel *tabs() { return _tabSet.model(); }
    [[nodiscard]] const BrowserTabListModel &tabList() const { return _tabSet.list(); }
    [[nodiscard]] const QList<BrowserTab> &isolatedTabs() const { return _tabSet.isolated(); }
    [[nodiscard]] int isolatedTabCount() const { return int(_tabSet.isolated().size()); }
    [[nodiscard]] bool canCloseTabs() const { return _tabSet.list().count() > 1; }
    [[nodiscard]] const std::optional<QString> &selectedTabId() const { return _tabSet.selectedId(); }
    [[nodiscard]] int currentIndex() const;
    [[nodiscard]] QString currentTabId() const;
    [[nodiscard]] QString currentTitle() const;
    [[nodiscard]] QString currentUrl() const;
    // The address box shows a padlock for https and a network sign otherwise.
    [[nodiscard]] bool currentSecure() const;
    [[nodiscard]] bool currentLoading() const;
    [[nodiscard]] bool canGoBack() const;
    [[nodiscard]] bool canGoForward() const;
    [[nodiscard]] bool currentHasPage() const { return _currentHandle() != nullptr; }
    // The current tab's error (internal message), "" when none. A background tab's error is
    // kept with its tab and appears here once that tab is selected.
    [[nodiscard]] QString currentErrorMessage() const;
    // Catalogue key of the advice shown with the current tab's error.
    [[nodiscard]] QString currentConnectionHint() const;
    [[nodiscard]] const QString &activeHomeUrl() const { return _endpoints.activeHomeUrl(); }
    [[nodiscard]] const QString &homeUrl() const { return _endpoints.homeUrl(); }
    [[nodiscard]] const QString &localHomeUrl() const { return _endpoints.localHomeUrl(); }
    [[nodiscard]] bool automaticNetwork() const { return _endpoints.automaticNetwork(); }
    [[nodiscard]] const QList<ServiceEndpointMapping> &serviceMappings() const { return _tabSet.serviceMappings(); }
    [[nodiscard]] DisplayProfile displayProfile() const { return _displayProfile; }
    [[nodiscard]] QString displayProfileName() const { return ::displayProfileName(_displayProfile); }
    // Pages only, full screen, no toolbar or tab strip.
    [[nodiscard]] bool wallMode() const { return _displayProfile == DisplayProfile::wall; }
    // The wide toolbar with logo, product name, address box and Homepage manager button (all but
    // the tablet profile).
    [[nodiscard]] bool fullToolbar() const { return _displayProfile != DisplayProfile::tablet; }
    // The window is asked to fill the screen (the wall profile is in effect).
    [[nodiscard]] bool fullScreen() const { return _fullScreen; }
    [[nodiscard]] qreal availableWidth() const { return _availableWidth; }
    // The width the view has for the shell; decides between the wide and the narrow toolbar.
    void setAvailableWidth(qreal width);
    [[nodiscard]] bool narrowToolbar() const { return _availableWidth < narrowToolbarBelow; }
    // The page handle of a visible tab, none before its pane reported it.
    [[nodiscard]] BrowserHandle *handleFor(const QString &tabId) const { return _tabSet.handleFor(tabId); }
    // The tabs, which the features read and change.
    [[nodiscard]] TabSet &tabSet() { return _tabSet; }
    [[nodiscard]] const TabSet &tabSet() const { return _tabSet; }
    [[nodiscard]] const QSet<QString> &qbittorrentWebTabs() const { return _qbittorrent._webTabs(); }
    // The wall's touch gestures, fed by the pointer layer over the pages.
    [[nodiscard]] WallGesture *wallGesture() { return &_wallGesture; }
    // The wall's banner: the name and position of the tab a swipe went to, "" when none.
    [[nodiscard]] const QString &wallBanner() const { return _wallBanner; }
    [[nodiscard]] bool wallOverviewVisible() const { return _wallOverviewVisible; }
    [[nodiscard]] VaultTransferOpener *transfer() { return &_transfer; }
    void openTransferLink(const QString &link) override { _transfer.openLink(link); }
    // Capture and fill of logins, and the vault dialog.
    [[nodiscard]] CredentialBridge *credentials() { return &_credentials; }
    // The settings dialog, its result and the isolated tabs.
    [[nodiscard]] ServerSettings *serverSettings() { return &_serverSettings; }
    [[nodiscard]] const HomeEndpointResolver &resolver() const { return _resolver; }
    // Which tabs are qBittorrent's, and their native torrent lists.
    [[nodiscard]] QbittorrentTabs *qbittorrent() { return &_qbittorrent; }
    // Manage Homepage: the agent connection and the manager page.
    [[nodiscard]] HomepageAdministration *homepageAdmin() { return &_homepageAdmin; }
    // Background tabs put to sleep.
    [[nodiscard]] TabHibernation *hibernation() { return &_hibernation; }
    // Certificates of self-signed services: the refused one of the current page, and trusting it.
    [[nodiscard]] CertificateTrust *certificates() { return &_certificates; }

    // Keyboard shortcuts and toolbar entries. None of the commands acts while the tab set is
    // being restored.
    Q_INVOKABLE void closeCurrentTab(); // Ctrl+W
    Q_INVOKABLE void reloadCurrentPage(); // Ctrl+R, refresh, retry
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    // Escape and the wall exit button: back to `computer`, only from `wall`.
    Q_INVOKABLE void leaveWallMode();
    // The display profile by its stored name; other names are ignored.
    Q_INVOKABLE void chooseDisplayProfile(const QString &name);
    Q_INVOKABLE void lock();
    // The wall's tab overview: its close button, and a card tapped (selects that tab).
    Q_INVOKABLE void closeWallOverview();
    Q_INVOKABLE void chooseWallTab(const QString &id);

    // The tab set.
    [[nodiscard]] std::optional<BrowserTab> _currentTab() const { return _tabSet.current(); }
    [[nodiscard]] BrowserHandle *_currentHandle() const { return _tabSet.currentHandle(); }
    [[nodiscard]] std::optional<BrowserTab> _tabById(const QString &id) const { return _tabSet.byId(id); }
    Q_INVOKABLE void _selectTab(const QString &id) { _tabSet.select(id); }
    Q_INVOKABLE void _newHomeTab() { _opener.openHome(); } // Ctrl+T, "+"
    Q_INVOKABLE void _closeTab(const QString &id) { _tabSet.close(id); }
    Q_INVOKABLE void _showHome() { _opener.showHome(); }
    Q_INVOKABLE void _openServiceTab(const QString &url, const QString &title = QString());
    void _updateTab(const QString &id, const std::function<void(BrowserTab &)> &change, bool persist = false)
    {
        _tabSet.update(id, change, persist);
    }
    // The tab set changed in a way worth keeping.
    void _scheduleSave() { _tabSet.requestSave(); }
    [[nodiscard]] bool _sameService(const QString &first, const QString &second) const
    {
        return _tabSet.sameService(first, second);
    }

    // Display profiles.
    void _setDisplayProfile(DisplayProfile profile);
    void _applyDisplayProfile(DisplayProfile profile);
    Q_INVOKABLE void _toggleWallMode(); // F11

    // Wall mode. A positive velocity (a swipe to the right) shows the previous tab, a negative
    // one the next, wrapping around at both ends.
    void _switchWallTab(qreal velocity);
    Q_INVOKABLE void _showWallOverview(); // also the wall's overview button and Ctrl+Shift+A

    // Shared with the server settings.
    QCoro::Task<> _refreshNetworkEndpoint() { return _endpoints.refresh(); }
    QCoro::Task<> _authorizeMappedCredentialOrigins(QList<ServiceEndpointMapping> mappings);
    // Takes saved settings over: the addresses and mappings (DashboardEndpoints::adopt) and the
    // profile.
    void _adoptServerSettings(const QString &homeUrl, const ExperienceSettings &experience, const QString &resolved);
    bool _restoreIsolatedTab(const QString &id) { return _tabSet.restoreIsolated(id); }
    bool _closeIsolatedTab(const QString &id) { return _tabSet.closeIsolated(id); }
    // Takes over a list of mappings already stored (the Homepage manager changed them).
    void _setServiceMappings(QList<ServiceEndpointMapping> mappings) { _tabSet.setServiceMappings(std::move(mappings)); }

    // Internal steps, public for the tests.
    QCoro::Task<> _restoreSession();
    QCoro::Task<> _openResolvedServiceTab(QString url, std::optional<QString> title)
    {
        return _opener.openService(std::move(url), std::move(title));
    }
    [[nodiscard]] bool _savePending() const { return _persistence.savePending(); }
    [[nodiscard]] bool _networkTimerRunning() const { return _endpoints.refreshing(); }

Q_SIGNALS:
    void loadingChanged();
    void isolatedTabsChanged();
    // Any property about the current tab (selection, title, address, state, page).
    void currentTabChanged();
    void endpointsChanged();
    void displayProfileChanged();
    void fullScreenChanged();
    void availableWidthChanged();
    void narrowToolbarChanged();
    void wallBannerChanged();
    void wallOverviewVisibleChanged();
    // A tab's page finished loading: the moment to offer a stored credential.
    void pageLoaded(const QString &tabId);
    // A tab's page reported a submitted login: the moment to offer to save it.
    void loginSubmitted(const QString &tabId, const LoginCandidate &login);

private:
    [[nodiscard]] QString _text(const QString &key) const;
    void _syncCurrent() { _tabSet.syncCurrent(); }
    void _setLoading(bool loading);
    void _setWallBanner(const QString &text);
    void _setWallOverviewVisible(bool visible);

    Configuration _configuration;
    Services _services;
    AppStorage _storage;
    HomeEndpointResolver _resolver;
    TabSet _tabSet;
    DisplayProfile _displayProfile = DisplayProfile::computer;
    bool _loading = true;
    WallGesture _wallGesture;
    QTimer _wallBannerTimer;
    QString _wallBanner;
    bool _wallOverviewVisible = false;

    bool _started = false;
    bool _fullScreen = false;
    qreal _availableWidth = 0;
    // What stands on the tab set, made after it and gone before it.
    DashboardEndpoints _endpoints;
    TabOpener _opener;
    TabPages _pages;
    VaultTransferOpener _transfer;
    // Last: made after, and gone before, everything they ask the shell for.
    CredentialBridge _credentials;
    ServerSettings _serverSettings;
    // After the bridge, whose credentials its pages log in with.
    QbittorrentTabs _qbittorrent;
    HomepageAdministration _homepageAdmin;
    // After the qBittorrent tabs, whose native pages it follows.
    TabHibernation _hibernation;
    CertificateTrust _certificates;
    TabSetPersistence _persistence;
};
