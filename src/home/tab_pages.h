#pragma once

#include "browser/browser_handle.h"
#include "browser/browser_tab.h"
#include "browser/platform_browser_pane.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class TabSet;

// The pages of the tab set: makes the pane of each tab the set takes in, through the platform's
// pane factory, and applies to the tab what its page reports (its handle, title, address, load,
// history and error). Submitted logins and finished loads go out as signals; a page's request
// for a new tab, the user's activity and a refused certificate go to what the screen decides.
//
// Stands on the tab set, which it gives its pane maker to. The panes belong to `paneOwner`.
// Every call runs on the UI thread.
class TabPages : public QObject
{
    Q_OBJECT

public:
    // What the screen decides for the pages.
    struct Screen
    {
        // The dashboard address in use, which every new page is told.
        std::function<QString()> homeUrl;
        // A page asked for a tab with this address and, when it knows one, a title.
        std::function<void(const QString &url, const std::optional<QString> &title)> openTab;
        // The user pressed a key or a pointer in a page.
        std::function<void()> onActivity;
        // The certificates trusted for single services, asked by each new page.
        std::function<CertificatePinLookup()> certificatePins;
        // A page's load was refused for its certificate, or none when that is over.
        std::function<void(const QString &tabId, const std::optional<PageCertificateRefusal> &refusal)>
            certificateRefused;
    };

    // None for `factory`: tabs without pages (as in some tests).
    TabPages(TabSet &tabs, BrowserPaneFactory factory, Screen screen, QObject *paneOwner);

Q_SIGNALS:
    // A tab's page finished loading: the moment to offer a stored credential.
    void pageLoaded(const QString &tabId);
    // A tab's page reported a submitted login: the moment to offer to save it.
    void loginSubmitted(const QString &tabId, const LoginCandidate &login);

private:
    [[nodiscard]] QObject *_makePane(const BrowserTab &tab);

    void _onTitleChanged(const QString &tabId, const QString &title);
    void _onLoadingChanged(const QString &tabId, bool loading);

    TabSet &_tabs;
    BrowserPaneFactory _factory;
    Screen _screen;
    QObject *_paneOwner;
};
