/*
 * Turns a tab into a platform pane and routes what the pane reports back to that tab. The tab set
 * calls _makePane for each tab it inserts or resets; reports return through TabSet::update and
 * setHandle, or leave as signals and screen calls. The callbacks hold the tab's id rather than its
 * row, since rows shift as tabs come and go, and update ignores an id that has left the strip.
 */
#include "home/tab_pages.h"

#include "home/tab_set.h"

#include <QPointer>

TabPages::TabPages(TabSet &tabs, BrowserPaneFactory factory, Screen screen, QObject *paneOwner)
    : _tabs(tabs)
    , _factory(std::move(factory))
    , _screen(std::move(screen))
    , _paneOwner(paneOwner)
{
    // Has to happen before the set takes tabs in: it asks for a pane only on insert and reset, so
    // earlier tabs would stay without a page.
    _tabs.setPaneMaker([this](const BrowserTab &tab) { return _makePane(tab); });
}

QObject *TabPages::_makePane(const BrowserTab &tab)
{
    if (!_factory)
        return nullptr;
    PlatformBrowserPane configuration;
    configuration.url = tab.url;
    configuration.homeUrl = _screen.homeUrl();
    configuration.isHome = tab.isHome;
    // The panes belong to another owner and may outlive this object; their callbacks then do
    // nothing.
    const QPointer guard(this);
    const QString id = tab.id;
    configuration.onCreated = [guard, id](BrowserHandle *handle) {
        if (guard)
            guard->_tabs.setHandle(id, handle);
    };
    configuration.onTitleChanged = [guard, id](const QString &title) {
        if (guard)
            guard->_onTitleChanged(id, title);
    };
    configuration.onUrlChanged = [guard, id](const QString &url) {
        // The address is stored with the tab, so this update asks for a save. Loading, history and
        // error reports leave that flag off and change only the running state.
        if (guard)
            guard->_tabs.update(id, [&url](BrowserTab &tab) { tab.url = url; }, true);
    };
    configuration.onLoadingChanged = [guard, id](bool loading) {
        if (guard)
            guard->_onLoadingChanged(id, loading);
    };
    configuration.onHistoryChanged = [guard, id](bool canGoBack, bool canGoForward) {
        if (guard) {
            guard->_tabs.update(id, [canGoBack, canGoForward](BrowserTab &tab) {
                tab.canGoBack = canGoBack;
                tab.canGoForward = canGoForward;
            });
        }
    };
    configuration.onError = [guard, id](const std::optional<QString> &message) {
        if (guard)
            guard->_tabs.update(id, [&message](BrowserTab &tab) { tab.errorMessage = message; });
    };
    configuration.onOpenTab = [guard](const QString &url, const std::optional<QString> &title) {
        // Calling an empty std::function throws, so the optional screen hooks are tested first.
        // homeUrl is called untested above and must be set whenever there is a factory.
        if (guard && guard->_screen.openTab)
            guard->_screen.openTab(url, title);
    };
    configuration.onLoginCandidate = [guard, id](const LoginCandidate &login) {
        if (guard)
            Q_EMIT guard->loginSubmitted(id, login);
    };
    configuration.onActivity = [guard] {
        if (guard && guard->_screen.onActivity)
            guard->_screen.onActivity();
    };
    if (_screen.certificatePins)
        configuration.certificatePins = _screen.certificatePins();
    configuration.onCertificateRefused = [guard, id](const std::optional<PageCertificateRefusal> &refusal) {
        if (guard && guard->_screen.certificateRefused)
            guard->_screen.certificateRefused(id, refusal);
    };
    return _factory(configuration, _paneOwner);
}

void TabPages::_onTitleChanged(const QString &tabId, const QString &title)
{
    const QString trimmed = title.trimmed();
    // A blank title keeps the one the tab already has.
    if (trimmed.isEmpty())
        return;
    _tabs.update(tabId, [&trimmed](BrowserTab &tab) { tab.title = trimmed; }, true);
}

void TabPages::_onLoadingChanged(const QString &tabId, bool loading)
{
    _tabs.update(tabId, [loading](BrowserTab &tab) { tab.isLoading = loading; });
    // The state is updated first, so a receiver of pageLoaded reads the tab as no longer loading.
    // update() ignores a closed tab silently, hence the separate check before the signal.
    if (!loading && _tabs.list().indexOf(tabId) >= 0)
        Q_EMIT pageLoaded(tabId);
}
