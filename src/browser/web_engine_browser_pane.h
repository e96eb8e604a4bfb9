#pragma once

#include "browser/browser_handle.h"
#include "browser/platform_browser_pane.h"

#include <QColor>
#include <QFuture>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QWebEngineCertificateError>

#include <deque>
#include <map>
#include <memory>

class WebEngineBrowserProfile;

// What the page scripts can call: one method, which hands their messages to the pane. It is
// published on the pane's channel, which only the isolated script world reaches.
class PageMessageBridge : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void postMessage(const QJsonValue &message) { Q_EMIT messagePosted(message); }

Q_SIGNALS:
    void messagePosted(const QJsonValue &message);
};

// One tab's page on the web engine. The view (qml/browser/WebEngineBrowserPaneView.qml) holds
// the engine's view: it takes the profile, channel and scripts from here, forwards the engine's
// events to the handle* methods and carries out the *Requested signals. This controller decides
// what each event means for the shell. The view must go before its pane.
//
// Start (once, when the view is first shown): the scripts are in place, `onCreated` gets the
// handle, the pane's address is loaded and the pane is ready. A profile that could not be set up
// fails the start instead: `startError` and `onError` get "WebView2 ne peut pas démarrer
// (<code>)." (shown as the catalogue's "web engine could not start").
//
// The page scripts and the page channel live in an isolated script world: the page's own scripts
// can neither reach the channel nor change what the scripts see, so a page cannot report activity
// or logins of its own making. Only the window.open replacement runs in the page's world, and it
// can only ask for a tab.
class WebEngineBrowserPane : public QObject, public BrowserHandle
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the web engine profile's pane factory")
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
    Q_PROPERTY(QQmlWebChannel *channel READ channel CONSTANT)
    Q_PROPERTY(uint channelWorld READ channelWorld CONSTANT)
    Q_PROPERTY(QVariantList userScripts READ userScripts NOTIFY userScriptsChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    Q_PROPERTY(QString startError READ startError NOTIFY startErrorChanged)
    // The page sleeps without a view: the view goes, and comes back when the page wakes.
    Q_PROPERTY(bool discarded READ isDiscarded NOTIFY discardedChanged)
    // The last load ended on the engine's own error page, or was refused before it started: the
    // view hides the page (the shell's unavailable-service panel tells what failed) until a load
    // succeeds.
    Q_PROPERTY(bool pageHidden READ isPageHidden NOTIFY pageHiddenChanged)

public:
    // A load error is shown only when no new load starts within this time.
    static constexpr int navigationErrorDelayMs = 500;
    // How many tabs one page may open within a minute, however often the user clicks.
    static constexpr int tabsPerMinute = 5;
    // How long a script of the program may take to answer before it counts as failed.
    static constexpr int scriptAnswerTimeoutMs = 15000;

    WebEngineBrowserPane(
        PlatformBrowserPane configuration, WebEngineBrowserProfile *profile, QObject *parent = nullptr);
    ~WebEngineBrowserPane() override;

    [[nodiscard]] const PlatformBrowserPane &configuration() const { return _configuration; }
    [[nodiscard]] QQuickWebEngineProfile *profile() const;
    [[nodiscard]] QQmlWebChannel *channel() const { return _channel.get(); }
    // The isolated world of the page scripts, where the channel is.
    [[nodiscard]] uint channelWorld() const;
    // The scripts of every document, in the form of the view's `userScripts.collection`.
    [[nodiscard]] const QVariantList &userScripts() const { return _userScripts; }
    [[nodiscard]] QColor backgroundColor() const;
    [[nodiscard]] bool isReady() const { return _ready; }
    [[nodiscard]] QString startError() const { return _startError.value_or(QString()); }
    [[nodiscard]] bool isDiscarded() const { return _lifecycle == PageLifecycle::discarded; }
    [[nodiscard]] bool isPageHidden() const { return _pageHidden; }

    QCoro::Task<> reload() override;
    QCoro::Task<> recheckDashboard() override;
    QCoro::Task<> loadUrl(QString url) override;
    QCoro::Task<> goBack() override;
    QCoro::Task<> goForward() override;
    QCoro::Task<bool> hasLoginForm() override;
    QCoro::Task<bool> fillLogin(QString username, QString password) override;
    void focusPage() override { Q_EMIT focusRequested(); }
    // Rewrites the tab interceptor for the new dashboard origin; the view hands the scripts to
    // the engine again, which puts them into the documents that come after.
    void setHomeUrl(const QString &url) override;
    [[nodiscard]] PageLifecycle lifecycleState() const override { return _lifecycle; }
    [[nodiscard]] PageLifecycle recommendedLifecycleState() const override { return _recommendedLifecycle; }
    void setLifecycleState(PageLifecycle state) override;
    QCoro::Task<bool> asksBeforeLeaving() override;

    // Evaluates `expression` (JavaScript; see scriptWithResult) in the shown document, in script
    // world `world` (QWebEngineScript's world ids: the main or the application world), and
    // returns its value (invalid when it has none). The answer comes back through the page
    // channel, never through the view, which may be gone by then. Throws AppException when no
    // page is shown, the script fails, the view goes away or no answer comes in time.
    QCoro::Task<QVariant> runScript(QString expression, uint world);

    // The view is shown and its engine view set up: starts the pane (the first time) or loads
    // the current address into a new view.
    Q_INVOKABLE void start();
    // The view goes away.
    Q_INVOKABLE void detach();
    // The engine's events, as the view receives them. `status` and `errorDomain` are those of
    // QWebEngineLoadingInfo; `errorCode` is a network error code or, in the HTTP status domain,
    // the status.
    Q_INVOKABLE void handleLoadingChanged(int status, int errorDomain, int errorCode);
    Q_INVOKABLE void handleTitleChanged(const QString &title);
    Q_INVOKABLE void handleUrlChanged(const QUrl &url);
    Q_INVOKABLE void handleHistoryChanged(bool canGoBack, bool canGoForward);
    // The page asks for a window; `userInitiated` as the engine's request says.
    Q_INVOKABLE void handleNewWindowRequested(const QUrl &url, bool userInitiated);
    // Whether the engine may go ahead with a navigation. Only web addresses and the engine's own
    // schemes load; anything else is refused, so the engine never hands an address to the
    // desktop (it asks about those only after the user's gesture, and a link the user clicked
    // of a scheme another program opens goes to `onExternalLink`). An https address on a host
    // where the engine remembers a certificate waits for the origin's own check.
    Q_INVOKABLE bool handleNavigationRequested(const QUrl &url, bool isMainFrame);
    // The engine's lifecycle state and recommended state, as QWebEnginePage::LifecycleState.
    Q_INVOKABLE void handleLifecycleChanged(int state, int recommended);
    // The engine refuses a certificate unless it is exactly the one trusted for the origin of
    // the address; answered before this returns.
    Q_INVOKABLE void handleCertificateError(const QWebEngineCertificateError &error);

Q_SIGNALS:
    void readyChanged();
    void userScriptsChanged();
    void startErrorChanged();
    void discardedChanged();
    void pageHiddenChanged();
    // For the view to carry out on the engine.
    void loadRequested(const QUrl &url);
    void reloadRequested();
    void backRequested();
    void forwardRequested();
    void focusRequested();
    void scriptRequested(const QString &source, uint world);
    // As QWebEnginePage::LifecycleState.
    void lifecycleRequested(int state);

private:
    void _fail(const QString &code);
    void _clearNavigationError();
    void _handleWebMessage(const QJsonValue &message);
    void _failPendingScripts();
    void _setPageHidden(bool hidden);
    void _showPageUnlessHeld();
    // Whether the page runs a script now: shown, ready and awake.
    [[nodiscard]] bool _runsScripts() const;
    void _finishScript(int id, bool mainWorld, bool failed, const QJsonValue &value);
    void _openTab(const QString &url, const std::optional<QString> &title);
    [[nodiscard]] QString _pinFor(const QUrl &url) const;
    void _checkCertificateOf(const QUrl &url);
    void _refuseCertificate(const QUrl &url, const QSslCertificate &leaf, const QString &pinned);
    [[nodiscard]] QVariantMap _tabInterceptor() const;

    PlatformBrowserPane _configuration;
    QPointer<WebEngineBrowserProfile> _profile;
    PageMessageBridge _bridge;
    // Goes before the bridge it publishes.
    std::unique_ptr<QQmlWebChannel> _channel;
    QVariantList _userScripts;
    QTimer _navigationErrorTimer;
    QString _navigationError;
    // The certificate refused during the load under way; reported if that load fails on it.
    std::optional<PageCertificateRefusal> _refusedCertificate;
    std::optional<PageCertificateRefusal> _reportedCertificate;
    std::optional<QString> _startError;
    bool _started = false;
    bool _shown = false;
    bool _ready = false;
    bool _pageHidden = false;
    QUrl _currentUrl;
    std::optional<std::pair<bool, bool>> _history;
    int _nextScriptId = 1;
    struct PendingScript
    {
        QPromise<QVariant> promise;
        bool mainWorld = false;
    };
    std::map<int, PendingScript> _pendingScripts;
    // When the last tabs this page opened were opened, oldest first.
    std::deque<std::chrono::steady_clock::time_point> _openedTabs;
    // The https address held back until its origin's certificate is checked, or refused by that
    // check: a reload loads it, since the view never got it.
    QUrl _heldUrl;
    PageLifecycle _lifecycle = PageLifecycle::active;
    PageLifecycle _recommendedLifecycle = PageLifecycle::active;
};
