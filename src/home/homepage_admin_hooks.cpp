/*
 * Builds the callbacks and pointers through which the dashboard administration works with the home
 * screen. The lambdas of homepageAdminShell hold QPointers to the tab set, the endpoints and the
 * server settings, so they can still be called when one of these is gone and then give empty
 * results or do nothing. The asynchronous ones go through the free coroutines, which check their
 * pointer first and hand over to the object behind it. homepageAdminServices only copies pointers
 * and a timeout.
 */
#include "home/homepage_admin_hooks.h"

#include "home/dashboard_endpoints.h"
#include "home/server_settings.h"
#include "home/tab_set.h"

#include <QPointer>

namespace {

// The mapping check and the publication to the agent belong to the server settings, which the
// settings dialog's Save uses too; the manager goes through the same code.
QCoro::Task<> publishThrough(QPointer<ServerSettings> settings, bool automaticNetwork, QString homeUrl,
    QString localHomeUrl, QList<ServiceEndpointMapping> mappings)
{
    if (settings) {
        co_await settings->_publishSharedEndpointConfiguration(
            automaticNetwork, std::move(homeUrl), std::move(localHomeUrl), std::move(mappings));
    }
}

// The shared steps, with their arguments in the coroutine rather than in a lambda the caller
// may drop while they run.
QCoro::Task<> authorizeThrough(QPointer<ServerSettings> settings, QList<ServiceEndpointMapping> mappings)
{
    if (settings)
        co_await settings->_authorizeMappedCredentialOrigins(std::move(mappings));
}

QCoro::Task<> refreshThrough(QPointer<DashboardEndpoints> endpoints)
{
    if (endpoints)
        co_await endpoints->refresh();
}

} // namespace

HomepageAdministration::Shell homepageAdminShell(TabSet &tabs, DashboardEndpoints &endpoints,
    ServerSettings &settings, std::function<DisplayProfile()> displayProfile, VaultRepository *repository,
    VaultSession *session)
{
    // The lambdas below are stored and run after this function has returned. Captured references
    // would dangle once an object is destroyed, while a QPointer turns null.
    const QPointer<TabSet> tabsGuard(&tabs);
    const QPointer<DashboardEndpoints> endpointsGuard(&endpoints);
    const QPointer<ServerSettings> settingsGuard(&settings);
    HomepageAdministration::Shell lent;
    // These two are handed on as plain pointers without a guard, so both must live as long as the
    // administration uses them.
    lent.repository = repository;
    lent.session = session;
    // The tab set outlives the addresses, and the screen's profile outlives both.
    lent.state = [tabsGuard, endpointsGuard, displayProfile = std::move(displayProfile)] {
        HomepageAdministration::ShellState state;
        // With either object gone the state stays at its defaults and displayProfile is not
        // called. The values are matched by position, so their order here must follow ShellState.
        if (endpointsGuard && tabsGuard) {
            state = { endpointsGuard->homeUrl(), endpointsGuard->activeHomeUrl(), endpointsGuard->localHomeUrl(),
                endpointsGuard->automaticNetwork(), displayProfile(), tabsGuard->serviceMappings() };
        }
        return state;
    };
    lent.homePages = [tabsGuard] {
        QList<BrowserHandle *> pages;
        // The guard is part of the loop condition, so a destroyed tab set gives an empty list. Of
        // three tabs where rows 0 and 2 are home tabs and only row 2 has a handle, one page is
        // returned.
        for (qsizetype row = 0; tabsGuard && row < tabsGuard->list().count(); ++row) {
            const BrowserTab &tab = tabsGuard->list().at(row);
            if (BrowserHandle *handle = tab.isHome ? tabsGuard->handleFor(tab.id) : nullptr)
                pages.append(handle);
        }
        return pages;
    };
    lent.setServiceMappings = [tabsGuard](QList<ServiceEndpointMapping> mappings) {
        if (tabsGuard)
            tabsGuard->setServiceMappings(std::move(mappings));
    };
    lent.authorizeMappedCredentialOrigins = [settingsGuard](QList<ServiceEndpointMapping> mappings) {
        return authorizeThrough(settingsGuard, std::move(mappings));
    };
    lent.refreshNetworkEndpoint = [endpointsGuard] { return refreshThrough(endpointsGuard); };
    lent.validateServiceMappings = &ServerSettingsDialog::validateServiceMappings;
    lent.publishSharedEndpointConfiguration = [settingsGuard](bool automaticNetwork, QString homeUrl,
                                                  QString localHomeUrl, QList<ServiceEndpointMapping> mappings) {
        return publishThrough(
            settingsGuard, automaticNetwork, std::move(homeUrl), std::move(localHomeUrl), std::move(mappings));
    };
    return lent;
}

HomepageAdministration::Services homepageAdminServices(QSettings *preferences, AppStrings *strings,
    const Clock *clock, std::chrono::milliseconds agentRequestTimeout, const CredentialBridge::Services &credentials)
{
    HomepageAdministration::Services admin;
    admin.preferences = preferences;
    // These three are taken out of the credentials one by one; the reference itself is not kept
    // and need only be valid during the call.
    admin.prompts = credentials.prompts;
    admin.dialogs = credentials.dialogs;
    admin.messages = credentials.messages;
    admin.strings = strings;
    admin.clock = clock;
    admin.agentRequestTimeout = agentRequestTimeout;
    return admin;
}
