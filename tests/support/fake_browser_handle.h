#pragma once

// A page without a web engine: it records what the shell asks of it and lets the test play the
// page's side through the pane configuration it was made with. Header-only; tests that include
// it link oakharbor_browser (through the library under test).

#include "browser/browser_handle.h"
#include "browser/platform_browser_pane.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FakeBrowserHandle : public QObject, public BrowserHandle
{
public:
    explicit FakeBrowserHandle(PlatformBrowserPane configuration, QObject *parent = nullptr)
        : QObject(parent)
        , configuration(std::move(configuration))
    { }

    // A factory that makes fakes. With `createdAtOnce` each fake hands over its handle while it
    // is made, as a page that is ready at once; otherwise the test calls created().
    static BrowserPaneFactory factory(bool createdAtOnce = true)
    {
        return [createdAtOnce](const PlatformBrowserPane &configuration, QObject *parent) -> QObject * {
            auto *fake = new FakeBrowserHandle(configuration, parent);
            if (createdAtOnce)
                fake->created();
            return fake;
        };
    }

    // What the page was made with, callbacks included.
    PlatformBrowserPane configuration;

    // What the shell asked.
    QStringList loads;
    int reloads = 0;
    int dashboardRechecks = 0;
    int backs = 0;
    int forwards = 0;
    QList<QPair<QString, QString>> fills;
    QStringList homeUrls; // every dashboard address the page was told of after it was made
    bool loginForm = false;
    // A form that shows up late: hasLoginForm answers true from this look on (1: the first);
    // 0 leaves it to `loginForm`.
    int formFromCheck = 0;
    int formChecks = 0;
    // Runs at each look, with its number: what the page does meanwhile, without a race.
    std::function<void(int)> onFormCheck;
    bool fillSucceeds = true;
    int focusRequests = 0;
    // The engine's side of hibernation: the state the page is in, the one the engine would
    // allow, whether the page asks before it is left, and every state the shell asked for.
    PageLifecycle lifecycle = PageLifecycle::active;
    PageLifecycle recommended = PageLifecycle::discarded;
    bool asksToLeave = false;
    QList<PageLifecycle> lifecycleRequests;

    QCoro::Task<> reload() override
    {
        ++reloads;
        co_return;
    }
    QCoro::Task<> recheckDashboard() override
    {
        ++dashboardRechecks;
        co_return;
    }
    QCoro::Task<> loadUrl(QString url) override
    {
        loads.append(url);
        co_return;
    }
    QCoro::Task<> goBack() override
    {
        ++backs;
        co_return;
    }
    QCoro::Task<> goForward() override
    {
        ++forwards;
        co_return;
    }
    QCoro::Task<bool> hasLoginForm() override
    {
        ++formChecks;
        if (onFormCheck)
            onFormCheck(formChecks);
        co_return loginForm || (formFromCheck > 0 && formChecks >= formFromCheck);
    }
    void setHomeUrl(const QString &url) override { homeUrls.append(url); }
    [[nodiscard]] PageLifecycle lifecycleState() const override { return lifecycle; }
    [[nodiscard]] PageLifecycle recommendedLifecycleState() const override { return recommended; }
    void setLifecycleState(PageLifecycle state) override
    {
        lifecycleRequests.append(state);
        lifecycle = state;
    }
    QCoro::Task<bool> asksBeforeLeaving() override { co_return asksToLeave; }
    QCoro::Task<bool> fillLogin(QString username, QString password) override
    {
        fills.append({ username, password });
        co_return fillSucceeds;
    }
    void focusPage() override { ++focusRequests; }

    // The page's side: each reports as the real pane would.
    void created()
    {
        if (configuration.onCreated)
            configuration.onCreated(this);
    }
    void title(const QString &text)
    {
        if (configuration.onTitleChanged)
            configuration.onTitleChanged(text);
    }
    void url(const QString &address)
    {
        if (configuration.onUrlChanged)
            configuration.onUrlChanged(address);
    }
    void loading(bool loading)
    {
        if (configuration.onLoadingChanged)
            configuration.onLoadingChanged(loading);
    }
    void history(bool canGoBack, bool canGoForward)
    {
        if (configuration.onHistoryChanged)
            configuration.onHistoryChanged(canGoBack, canGoForward);
    }
    void error(const std::optional<QString> &message)
    {
        if (configuration.onError)
            configuration.onError(message);
    }
    void openTab(const QString &address, const std::optional<QString> &title = std::nullopt)
    {
        if (configuration.onOpenTab)
            configuration.onOpenTab(address, title);
    }
    void login(const LoginCandidate &candidate)
    {
        if (configuration.onLoginCandidate)
            configuration.onLoginCandidate(candidate);
    }
    void activity()
    {
        if (configuration.onActivity)
            configuration.onActivity();
    }
};
