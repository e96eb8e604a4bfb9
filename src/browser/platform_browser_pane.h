#pragma once

#include "browser/browser_handle.h"
#include "core/certificate_pin.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// A page whose certificate the engine refused: the address, its origin and the certificate.
struct PageCertificateRefusal
{
    QString url;
    QString origin;
    CertificateRefusal certificate;
};

// The configuration of one tab's pane: what it loads and where it reports. The callbacks run on
// the UI thread; any of them may be left empty.
struct PlatformBrowserPane
{
    // Loaded when the pane starts.
    QString url;
    // The dashboard address in use; links from the dashboard to other origins open tabs.
    QString homeUrl;
    bool isHome = false;

    // The pane is ready to be controlled; the handle lives as long as the pane.
    std::function<void(BrowserHandle *handle)> onCreated;
    std::function<void(const QString &title)> onTitleChanged;
    std::function<void(const QString &url)> onUrlChanged;
    // True when a load starts, false when it ends (in success or failure).
    std::function<void(bool loading)> onLoadingChanged;
    std::function<void(bool canGoBack, bool canGoForward)> onHistoryChanged;
    // An internal message (a French sentence for AppStrings::error) to show for the page, or
    // none to clear the one shown.
    std::function<void(const std::optional<QString> &message)> onError;
    // The page asks for a new tab with this address and, when it knows one, a title. Only after
    // the user's click or key press in that page, and never more than a few times a minute.
    std::function<void(const QString &url, const std::optional<QString> &title)> onOpenTab;
    // The user clicked a link of a scheme that only another program can open (isExternalLinkScheme:
    // mail, telephone, torrent links). The engine hands no address to the desktop itself: the
    // shell may offer to open it elsewhere, after asking. Never called for any other scheme.
    std::function<void(const QUrl &url)> onExternalLink;
    std::function<void(const LoginCandidate &login)> onLoginCandidate;
    // The user pressed a key or a pointer in the page (at most once a second).
    std::function<void()> onActivity;
    // The certificate trusted for an origin, asked when the engine refuses a certificate: only
    // exactly that certificate, on exactly that origin, is accepted. None: every refusal stands.
    CertificatePinLookup certificatePins;
    // The certificate of the page's load was refused (reported with the load's error), or none
    // to clear the one reported.
    std::function<void(const std::optional<PageCertificateRefusal> &refusal)> onCertificateRefused;
};

// Builds the controller of one pane for this platform, owned by `parent`. The shell's view draws
// it; the shell controls the page through the BrowserHandle given to `onCreated`. The program
// hands the shell the web engine's factory; tests hand it one that makes fakes.
using BrowserPaneFactory
    = std::function<QObject *(const PlatformBrowserPane &configuration, QObject *parent)>;
