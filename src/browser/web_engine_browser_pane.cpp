#include "browser/web_engine_browser_pane.h"

#include "browser/address_rules.h"
#include "browser/page_message.h"
#include "browser/page_scripts.h"
#include "browser/web_engine_browser_profile.h"
#include "browser/web_error_status.h"
#include "core/errors.h"

#include <QCoroFuture>
#include <QFile>
#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

QString qWebChannelScript()
{
    // Shipped in the resources of the WebChannel library.
    QFile file(u":/qtwebchannel/qwebchannel.js"_s);
    [[maybe_unused]] const bool opened = file.open(QIODevice::ReadOnly);
    Q_ASSERT(opened);
    return QString::fromUtf8(file.readAll());
}

QVariantMap documentScript(const QString &name, const QString &source, uint world)
{
    // DocumentCreation runs a script before the page's own code, so the window.open replacement
    // and the leave watch are in place before the page can open a window or add a listener.
    return {
        { u"name"_s, name },
        { u"sourceCode"_s, source },
        { u"injectionPoint"_s, int(QWebEngineScript::DocumentCreation) },
        { u"worldId"_s, world },
        { u"runsOnSubFrames"_s, false },
    };
}

QString dashboardOrigin(const QString &homeUrl)
{
    try {
        return normalizedOrigin(homeUrl);
    } catch (const FormatException &) {
        // No dashboard: no link counts as leaving it.
        return {};
    }
}

PageLifecycle fromEngine(int state)
{
    // The cast takes any number; one that matches no case reads as active.
    switch (QWebEnginePage::LifecycleState(state)) {
    case QWebEnginePage::LifecycleState::Frozen:
        return PageLifecycle::frozen;
    case QWebEnginePage::LifecycleState::Discarded:
        return PageLifecycle::discarded;
    case QWebEnginePage::LifecycleState::Active:
        break;
    }
    return PageLifecycle::active;
}

int toEngine(PageLifecycle state)
{
    switch (state) {
    case PageLifecycle::frozen:
        return int(QWebEnginePage::LifecycleState::Frozen);
    case PageLifecycle::discarded:
        return int(QWebEnginePage::LifecycleState::Discarded);
    case PageLifecycle::active:
        break;
    }
    return int(QWebEnginePage::LifecycleState::Active);
}

// Schemes the engine serves itself, which a page may load in a frame.
bool isEngineScheme(const QString &scheme)
{
    return scheme == u"about"_s || scheme == u"blob"_s || scheme == u"data"_s || scheme == u"filesystem"_s;
}

bool isTrue(const QVariant &result)
{
    // Accepts a boolean or exactly the text "true". A null, a number or any other text counts as
    // no, so a script that gives no clear answer never reads as a yes.
    if (result.typeId() == QMetaType::Bool)
        return result.toBool();
    return result.typeId() == QMetaType::QString && result.toString() == u"true"_s;
}

} // namespace

WebEngineBrowserPane::WebEngineBrowserPane(
    PlatformBrowserPane configuration, WebEngineBrowserProfile *profile, QObject *parent)
    : QObject(parent)
    , _configuration(std::move(configuration))
    , _profile(profile)
    , _channel(std::make_unique<QQmlWebChannel>())
{
    _channel->registerObject(u"velmora"_s, &_bridge);
    connect(&_bridge, &PageMessageBridge::messagePosted, this, &WebEngineBrowserPane::_handleWebMessage);

    const uint isolated = QWebEngineScript::ApplicationWorld;
    // qwebchannel.js stands in front of the bridge in the same source, so its QWebChannel class
    // exists when the bridge runs. setHomeUrl finds the interceptor in this list again by its
    // name.
    _userScripts = {
        documentScript(u"velmora-page-bridge"_s, qWebChannelScript() + u'\n' + pageBridgeScript(), isolated),
        documentScript(u"velmora-login-capture"_s, loginCaptureScript(), isolated),
        _tabInterceptor(),
        documentScript(u"velmora-window-open"_s, windowOpenScript(), QWebEngineScript::MainWorld),
        documentScript(u"velmora-leave-watch"_s, leaveWatchScript(), QWebEngineScript::MainWorld),
    };

    // A load error waits for this delay before it is shown. A new load that starts meanwhile stops
    // the timer through _clearNavigationError, so a failure quickly followed by another try does
    // not flash up.
    _navigationErrorTimer.setSingleShot(true);
    _navigationErrorTimer.setTimerType(Qt::PreciseTimer);
    _navigationErrorTimer.setInterval(navigationErrorDelayMs);
    connect(&_navigationErrorTimer, &QTimer::timeout, this, [this] {
        if (!_shown)
            return;
        QPointer guard(this);
        // The refusal goes out before the message; the guard covers a shell that closes the tab in
        // answer to it.
        if (_reportedCertificate && _configuration.onCertificateRefused)
            _configuration.onCertificateRefused(_reportedCertificate);
        if (guard && _configuration.onError)
            _configuration.onError(_navigationError);
    });
}

WebEngineBrowserPane::~WebEngineBrowserPane()
{
    _navigationErrorTimer.stop();
    _failPendingScripts();
}

QQuickWebEngineProfile *WebEngineBrowserPane::profile() const
{
    return _profile ? _profile->profile() : nullptr;
}

uint WebEngineBrowserPane::channelWorld() const
{
    return QWebEngineScript::ApplicationWorld;
}

QColor WebEngineBrowserPane::backgroundColor() const
{
    // The number reads as alpha, red, green, blue: fully opaque, with red 8, green 13 and blue 25.
    return QColor::fromRgba(0xFF080D19);
}

void WebEngineBrowserPane::start()
{
    _shown = true;
    if (_started) {
        // A later start serves a new view of the same pane. The handle is not given out again, and
        // the page returns to the address last reported by handleUrlChanged, not to the configured
        // one. After a failed start nothing is loaded.
        if (!_startError && _currentUrl.isValid())
            Q_EMIT loadRequested(_currentUrl);
        return;
    }
    // Set before the checks below, so a start that failed is not tried again.
    _started = true;

    if (!_profile || !_profile->profile()) {
        _fail(u"profile_missing"_s);
        return;
    }
    if (!_profile->startFailure().isEmpty()) {
        _fail(_profile->startFailure());
        return;
    }

    // onCreated may delete or detach the pane; then nothing is loaded. A script asked for inside
    // that callback still throws, because _ready is raised only after the first load was
    // requested.
    QPointer guard(this);
    if (_configuration.onCreated)
        _configuration.onCreated(this);
    if (!guard || !_shown)
        return;
    _currentUrl = QUrl(_configuration.url);
    Q_EMIT loadRequested(_currentUrl);
    if (!guard || !_shown)
        return;
    _ready = true;
    Q_EMIT readyChanged();
}

void WebEngineBrowserPane::detach()
{
    // _started and _ready keep their values, so the next start() only has to raise _shown and load
    // the address again.
    _shown = false;
    _navigationErrorTimer.stop();
    _failPendingScripts();
}

void WebEngineBrowserPane::_fail(const QString &code)
{
    const QString message = u"WebView2 ne peut pas démarrer ("_s + code + u")."_s;
    // Kept for the life of the pane: start() reads it to decide against loading. The code
    // "profile_missing" ends the sentence as "(profile_missing).".
    _startError = message;
    Q_EMIT startErrorChanged();
    if (_configuration.onError)
        _configuration.onError(message);
}

QCoro::Task<> WebEngineBrowserPane::reload()
{
    if (_heldUrl.isValid())
        Q_EMIT loadRequested(_heldUrl);
    else
        Q_EMIT reloadRequested();
    co_return;
}

bool WebEngineBrowserPane::_runsScripts() const
{
    // A frozen page runs no script and a discarded one has none to run: an answer would never
    // come.
    return _shown && _ready && _lifecycle == PageLifecycle::active;
}

QCoro::Task<> WebEngineBrowserPane::recheckDashboard()
{
    if (!_runsScripts() || _heldUrl.isValid()) {
        co_await reload();
        co_return;
    }
    Q_EMIT scriptRequested(dashboardRecheckScript(), QWebEngineScript::MainWorld);
}

QCoro::Task<> WebEngineBrowserPane::loadUrl(QString url)
{
    // Kept for a view that comes later: a page not shown yet, or discarded while it sleeps,
    // loads this address, not the one it had, when its view is made again.
    _currentUrl = QUrl(url);
    if (!_started)
        _configuration.url = url;
    Q_EMIT loadRequested(QUrl(url));
    co_return;
}

QCoro::Task<> WebEngineBrowserPane::goBack()
{
    Q_EMIT backRequested();
    co_return;
}

QCoro::Task<> WebEngineBrowserPane::goForward()
{
    Q_EMIT forwardRequested();
    co_return;
}

QCoro::Task<bool> WebEngineBrowserPane::hasLoginForm()
{
    const QVariant result = co_await runScript(hasLoginFormScript(), QWebEngineScript::ApplicationWorld);
    co_return isTrue(result);
}

QCoro::Task<bool> WebEngineBrowserPane::fillLogin(QString username, QString password)
{
    const QVariant result
        = co_await runScript(loginFillScript(username, password), QWebEngineScript::ApplicationWorld);
    co_return isTrue(result);
}

QVariantMap WebEngineBrowserPane::_tabInterceptor() const
{
    return documentScript(u"velmora-tab-interceptor"_s,
        tabInterceptorScript(dashboardOrigin(_configuration.homeUrl), _configuration.isHome),
        QWebEngineScript::ApplicationWorld);
}

void WebEngineBrowserPane::setHomeUrl(const QString &url)
{
    if (url == _configuration.homeUrl)
        return;
    // Has to be stored before the loop, since _tabInterceptor() builds its script from the
    // configuration. The other scripts do not depend on the dashboard address and stay as they
    // are.
    _configuration.homeUrl = url;
    for (QVariant &script : _userScripts) {
        if (script.toMap().value(u"name"_s) == u"velmora-tab-interceptor"_s)
            script = _tabInterceptor();
    }
    Q_EMIT userScriptsChanged();
}

void WebEngineBrowserPane::setLifecycleState(PageLifecycle state)
{
    if (state == _lifecycle)
        return;
    // The engine's own discard crashes the 6.4 engine, so a discarded page is one whose view is
    // gone: its renderer ends with it. Woken, the page gets a new view, which loads the page's
    // address again (start()); its back and forward history is lost with the old one.
    if (state == PageLifecycle::discarded || _lifecycle == PageLifecycle::discarded) {
        // Only the way into discard is tested. Waking must pass even when _shown is false, as the
        // old view is gone by then.
        if (state == PageLifecycle::discarded && (!_shown || !_ready))
            return;
        // No engine reports this change, so both fields are set by hand, and before the signal, so
        // that its listeners read the new state.
        _lifecycle = state;
        _recommendedLifecycle = state;
        Q_EMIT discardedChanged();
        return;
    }
    // _lifecycle is not touched for this request. It changes when handleLifecycleChanged brings
    // the engine's report, so a refused request leaves it true to the page.
    if (_shown && _ready)
        Q_EMIT lifecycleRequested(toEngine(state));
}

QCoro::Task<bool> WebEngineBrowserPane::asksBeforeLeaving()
{
    // The leave watch runs in the page's own world, and the isolated world does not see its
    // variables, so the question is asked there too.
    const QVariant result = co_await runScript(asksBeforeLeavingScript(), QWebEngineScript::MainWorld);
    co_return isTrue(result);
}

void WebEngineBrowserPane::handleLifecycleChanged(int state, int recommended)
{
    _lifecycle = fromEngine(state);
    _recommendedLifecycle = fromEngine(recommended);
}

QCoro::Task<QVariant> WebEngineBrowserPane::runScript(QString expression, uint world)
{
    if (!_runsScripts())
        throw AppException(u"La page n’est pas affichée."_s);
    const int id = _nextScriptId++;
    const bool mainWorld = world == QWebEngineScript::MainWorld;
    PendingScript pending { QPromise<QVariant>(), mainWorld };
    QFuture<QVariant> answer = pending.promise.future();
    pending.promise.start();
    _pendingScripts.emplace(id, std::move(pending));
    // A page that never answers (one that swallows the event of its own world) fails the
    // script instead of holding its caller for ever.
    QTimer::singleShot(scriptAnswerTimeoutMs, this, [this, id, mainWorld] {
        _finishScript(id, mainWorld, true, QJsonValue::Undefined);
    });
    Q_EMIT scriptRequested(scriptWithResult(expression, id, mainWorld), world);
    // The pane may be gone when this resumes; the answer (or the failure) is in the future.
    co_return co_await answer;
}

void WebEngineBrowserPane::_finishScript(int id, bool mainWorld, bool failed, const QJsonValue &value)
{
    const auto pending = _pendingScripts.find(id);
    // An answer from the page's own world counts only for a script that ran there.
    if (pending == _pendingScripts.end() || pending->second.mainWorld != mainWorld)
        return;
    QPromise<QVariant> promise = std::move(pending->second.promise);
    _pendingScripts.erase(pending);
    if (failed)
        promise.setException(std::make_exception_ptr(AppException(u"La page n’a pas répondu."_s)));
    else
        promise.addResult(value.toVariant());
    promise.finish();
}

void WebEngineBrowserPane::_failPendingScripts()
{
    auto pending = std::exchange(_pendingScripts, {});
    for (auto &[id, script] : pending) {
        script.promise.setException(std::make_exception_ptr(AppException(u"La page n’est plus affichée."_s)));
        script.promise.finish();
    }
}

void WebEngineBrowserPane::handleLoadingChanged(int status, int errorDomain, int errorCode)
{
    switch (QWebEngineLoadingInfo::LoadStatus(status)) {
    case QWebEngineLoadingInfo::LoadStartedStatus: {
        _refusedCertificate.reset();
        QPointer guard(this);
        if (_configuration.onLoadingChanged)
            _configuration.onLoadingChanged(true);
        if (guard)
            _clearNavigationError();
        return;
    }
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        _showPageUnlessHeld();
        [[fallthrough]];
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (_configuration.onLoadingChanged)
            _configuration.onLoadingChanged(false);
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }

    QPointer guard(this);
    if (_configuration.onLoadingChanged)
        _configuration.onLoadingChanged(false);
    if (!guard)
        return;
    // An HTTP error status with a page of the server's own is shown as the server sent it, as
    // any other page; only loads that end on the engine's error page are errors.
    if (errorDomain == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        _showPageUnlessHeld();
        return;
    }
    const QString name = webErrorStatusName(errorCode);
    // A stopped load and a page asking for HTTP credentials of its own are no errors.
    if (name == u"operationCanceled"_s || name == u"validAuthenticationCredentialsRequired"_s) {
        _clearNavigationError();
        return;
    }
    // The engine's error page is never shown, not even in the moment before the panel.
    _setPageHidden(true);
    _navigationError = u"Impossible de charger cette page ("_s + name + u")."_s;
    // Only the page's own certificate explains the failure, not one of a resource it asked for.
    _reportedCertificate.reset();
    if (errorDomain == QWebEngineLoadingInfo::CertificateErrorDomain)
        _reportedCertificate = std::exchange(_refusedCertificate, std::nullopt);
    _navigationErrorTimer.start();
}

void WebEngineBrowserPane::_setPageHidden(bool hidden)
{
    if (hidden == _pageHidden)
        return;
    _pageHidden = hidden;
    Q_EMIT pageHiddenChanged();
}

void WebEngineBrowserPane::_showPageUnlessHeld()
{
    // The end of a load that came before a held-back one belongs to the page it replaces.
    if (!_heldUrl.isValid())
        _setPageHidden(false);
}

void WebEngineBrowserPane::_clearNavigationError()
{
    _navigationErrorTimer.stop();
    QPointer guard(this);
    // The certificate callback is told to clear only when a refusal is held, even one the timer
    // has not yet passed on. The error callback hears none on every call.
    if (_reportedCertificate) {
        _reportedCertificate.reset();
        if (_configuration.onCertificateRefused)
            _configuration.onCertificateRefused(std::nullopt);
    }
    if (guard && _configuration.onError)
        _configuration.onError(std::nullopt);
}

QString WebEngineBrowserPane::_pinFor(const QUrl &url) const
{
    return _configuration.certificatePins ? _configuration.certificatePins(url) : QString();
}

void WebEngineBrowserPane::handleCertificateError(const QWebEngineCertificateError &error)
{
    // A copy answers for the same request.
    QWebEngineCertificateError answer = error;
    const QSslCertificate leaf = error.certificateChain().value(0);
    const QString pinned = _pinFor(error.url());
    if (error.isOverridable() && matchesPin(leaf, pinned)) {
        // The engine now takes this certificate on the whole host until the profile ends.
        if (_profile)
            _profile->certificateMemory().noteAccepted(error.url(), pinned);
        answer.acceptCertificate();
        return;
    }
    answer.rejectCertificate();
    if (leaf.isNull())
        return;
    const QString url = error.url().toString(QUrl::FullyEncoded);
    try {
        _refusedCertificate = PageCertificateRefusal { url, normalizedOrigin(url), CertificateRefusal::of(leaf, pinned) };
    } catch (const FormatException &) {
        _refusedCertificate.reset();
    }
}

bool WebEngineBrowserPane::handleNavigationRequested(const QUrl &url, bool isMainFrame)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http"_s || scheme == u"https"_s) {
        // The pin is looked up only for a host the engine remembers a certificate on.
        const EngineCertificateMemory *memory = _profile ? &_profile->certificateMemory() : nullptr;
        if (!memory || !memory->remembersHostOf(url) || memory->allowsWithoutCheck(url, _pinFor(url))) {
            if (isMainFrame)
                _heldUrl.clear();
            return true;
        }
        // A frame gets no second try: it stays empty.
        if (isMainFrame)
            _checkCertificateOf(url);
        return false;
    }
    if (isEngineScheme(scheme))
        return true;
    // The engine hands other schemes to the desktop once this returns true, and asks only when
    // the user's click or key press led to the address.
    if (isExternalLinkScheme(scheme) && _configuration.onExternalLink)
        _configuration.onExternalLink(url);
    return false;
}

void WebEngineBrowserPane::_checkCertificateOf(const QUrl &url)
{
    _heldUrl = url;
    _clearNavigationError();
    QPointer guard(this);
    EngineCertificateMemory::checkOrigin(url, this, [this, guard, url](const EngineCertificateMemory::Presented &presented) {
        if (!guard || _heldUrl != url || !_profile)
            return;
        const QString pinned = _pinFor(url);
        if (presented.reached && (presented.publiclyTrusted || matchesPin(presented.leaf, pinned))) {
            _profile->certificateMemory().noteChecked(url, pinned);
            if (_shown)
                Q_EMIT loadRequested(url);
            return;
        }
        _refuseCertificate(url, presented.leaf, pinned);
    });
}

void WebEngineBrowserPane::_refuseCertificate(const QUrl &url, const QSslCertificate &leaf, const QString &pinned)
{
    // Shown as the engine's own refusal would be: the page's error, with its certificate.
    const QString address = url.toString(QUrl::FullyEncoded);
    _reportedCertificate.reset();
    if (!leaf.isNull()) {
        try {
            _reportedCertificate = PageCertificateRefusal { address, normalizedOrigin(address),
                CertificateRefusal::of(leaf, pinned) };
        } catch (const FormatException &) {
        }
    }
    // The page before stays loaded: hidden, it never shows around the panel.
    _setPageHidden(true);
    _navigationError = u"Impossible de charger cette page ("_s
        + webErrorStatusName(leaf.isNull() ? -102 : -202) + u")."_s;
    _navigationErrorTimer.start();
}

void WebEngineBrowserPane::handleTitleChanged(const QString &title)
{
    if (_configuration.onTitleChanged)
        _configuration.onTitleChanged(title);
}

void WebEngineBrowserPane::handleUrlChanged(const QUrl &url)
{
    // Stored before the callback, as start() loads this address when a page gets a new view.
    _currentUrl = url;
    if (_configuration.onUrlChanged)
        _configuration.onUrlChanged(url.toString(QUrl::FullyEncoded));
}

void WebEngineBrowserPane::handleHistoryChanged(bool canGoBack, bool canGoForward)
{
    // The engine tells each flag on its own; the shell hears each new pair once.
    const std::pair history { canGoBack, canGoForward };
    // After (true, false), a second report of (true, false) stops here, while (true, true) goes on
    // to the shell.
    if (_history == history)
        return;
    _history = history;
    if (_configuration.onHistoryChanged)
        _configuration.onHistoryChanged(canGoBack, canGoForward);
}

void WebEngineBrowserPane::handleNewWindowRequested(const QUrl &url, bool userInitiated)
{
    // The page gets no window of its own; a web address the user asked for becomes a tab,
    // anything else nothing.
    const QString scheme = url.scheme();
    if (!userInitiated || (scheme != u"http"_s && scheme != u"https"_s))
        return;
    _openTab(url.toString(QUrl::FullyEncoded), std::nullopt);
}

void WebEngineBrowserPane::_openTab(const QString &url, const std::optional<QString> &title)
{
    // Each tab stays open, and comes back at every start: a page that keeps asking gets a few.
    const auto now = std::chrono::steady_clock::now();
    while (!_openedTabs.empty() && now - _openedTabs.front() >= std::chrono::minutes(1))
        _openedTabs.pop_front();
    if (_openedTabs.size() >= std::size_t(tabsPerMinute))
        return;
    _openedTabs.push_back(now);
    if (_configuration.onOpenTab)
        _configuration.onOpenTab(url, title);
}

void WebEngineBrowserPane::_handleWebMessage(const QJsonValue &message)
{
    // The channel only reaches our own scripts, yet every message is read against the format.
    const auto read = readPageMessage(message);
    if (!read)
        return;
    switch (read->action) {
    case PageMessage::Action::activity:
        if (_configuration.onActivity)
            _configuration.onActivity();
        return;
    case PageMessage::Action::loginSubmitted:
        if (_configuration.onLoginCandidate)
            _configuration.onLoginCandidate({ read->url, read->username, read->password });
        return;
    case PageMessage::Action::openTab:
        _openTab(read->url, read->title);
        return;
    case PageMessage::Action::scriptResult:
        _finishScript(read->scriptId, read->mainWorld, read->failed, read->value);
        return;
    }
}
