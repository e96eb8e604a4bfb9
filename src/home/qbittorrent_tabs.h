#pragma once

#include "browser/browser_tab.h"
#include "homepage_admin/homepage_agent_models.h"
#include "qbittorrent/qbittorrent_client.h"
#include "qbittorrent/qbittorrent_mobile_page.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class DesktopNotifications;
class TabSet;
class PromptService;
class QSettings;
struct VaultSession;

// Which tabs show qBittorrent's web interface, and the native torrent list in their place.
//
// A tab qualifies when the title its page reported starts with "qBittorrent" (it keeps
// qualifying while it stays on that origin, whatever the page calls itself later), or when its
// address is that of a dashboard service whose icon is qbittorrent.png or whose container holds
// "qbittorrent". A qualifying tab shows the native list by default in the tablet profile and in
// narrow windows, and its web interface elsewhere; `_qbittorrentWebTabs` holds the tabs the user
// switched away from that default, and forgets a tab when it closes.
//
// The native page covers the tab's web page, which keeps living underneath: switching back shows
// it as it was, without a reload. A native page exists only while its tab shows it; a page whose
// tab is in the background refreshes less often. A download that finishes in any of them is told
// on the desktop (unless the setting is off), and a click on the notice selects its tab.
//
// Part of the home shell, which owns it; it follows the tab set on its own, and the shell tells it
// when the profile, the width or the restore changed and gives it the credential of an address.
class QbittorrentTabs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the home shell")
    // The current tab qualifies: the toolbars offer the toggle.
    Q_PROPERTY(bool currentQualifies READ currentQualifies NOTIFY currentChanged)
    // The current tab shows the native page: the toggle offers the web interface, and the
    // loading bar and error overlay of the web page stay hidden.
    Q_PROPERTY(bool currentNative READ currentNative NOTIFY currentChanged)
    // The native pages by tab id.
    Q_PROPERTY(QVariantMap pages READ pageMap NOTIFY pagesChanged)

public:
    // What the program provides; the durations are the program's and only tests shorten them.
    struct Services
    {
        PromptService *prompts = nullptr; // none: no native page is ever shown
        // Where a finished download is told; none: it is not.
        DesktopNotifications *notifications = nullptr;
        // The setting of those notices.
        QSettings *preferences = nullptr;
        std::chrono::milliseconds refreshInterval { 5000 };
        std::chrono::milliseconds backgroundInterval { 30000 };
        QbittorrentClient::Timeouts timeouts;
    };

    // What the shell hands over of its own.
    struct Shell
    {
        VaultSession *session = nullptr; // for the dashboard's services, through the agent
        AppStrings *strings = nullptr;
        std::chrono::milliseconds agentRequestTimeout { 0 };
        std::function<void()> onActivity;
        // The tab set is being restored.
        std::function<bool()> loading;
        // The tablet profile is in effect, or the toolbar is the narrow one.
        std::function<bool()> compact;
        // The stored login for a page's address, if any.
        std::function<std::optional<VaultCredential>(const QString &url)> credentialFor;
    };

    QbittorrentTabs(TabSet &tabs, Shell fromShell, Services services);
    ~QbittorrentTabs() override;

    [[nodiscard]] bool currentQualifies() const;
    [[nodiscard]] bool currentNative() const;
    [[nodiscard]] QVariantMap pageMap() const;

    // The toolbar's toggle, for the current tab.
    Q_INVOKABLE void toggleCurrent();
    // The toolbar's refresh while the current tab shows the native page: the list refreshes, and
    // the web page hidden under it is left alone. False when the current tab shows its web page.
    bool refreshCurrentNative();

    // Switches the tab between the native page and its web interface; nothing for a tab that
    // does not qualify.
    void _toggleQbittorrentView(const QString &tabId);
    // The tab is gone: its page and its place in the set go too.
    void _forgetTab(const QString &tabId);
    [[nodiscard]] bool _qualifies(const BrowserTab &tab) const;
    // The tablet profile and narrow windows show the native page unless told otherwise.
    [[nodiscard]] bool _nativeByDefault() const;
    // The screen's profile, width or restore changed.
    void _screenChanged();
    // The restore began or ended.
    void _loadingChanged();
    [[nodiscard]] bool _showsNative(const BrowserTab &tab) const;
    [[nodiscard]] const QSet<QString> &_webTabs() const { return _qbittorrentWebTabs; }
    [[nodiscard]] QbittorrentMobilePage *page(const QString &tabId) const;
    // The dashboard's services, as the agent read services.yaml.
    void _setDashboardServices(const QList<HomepageService> &services);
    QCoro::Task<> _loadDashboardServices();

Q_SIGNALS:
    void currentChanged();
    void pagesChanged();

private:
    // Makes, updates, pauses and drops the native pages after any change of the tabs, the
    // profile or the width.
    void _sync();
    [[nodiscard]] std::optional<QbittorrentCredential> _credentialFor(const QString &url) const;
    [[nodiscard]] QbittorrentMobilePage *_makePage(const BrowserTab &tab);
    void _tellCompleted(const QString &tabId, const QString &name);
    void _dropPage(const QString &tabId);

    TabSet &_tabs;
    Shell _fromShell;
    Services _services;
    QSet<QString> _qbittorrentWebTabs;
    // The origin each tab was on when its page called itself qBittorrent.
    std::map<QString, QString> _titledOrigins;
    QList<HomepageService> _dashboardServices;
    // Children of this object; a dropped one is deleted once the view has let go of it.
    std::map<QString, QPointer<QbittorrentMobilePage>> _pages;
    bool _shownQualifies = false;
    bool _shownNative = false;
    bool _servicesRequested = false;
};
