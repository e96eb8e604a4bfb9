#include "home/homepage_admin_hooks.h"

#include "app/app_strings.h"
#include "core/prompt_service.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The mapping check and the publication to the agent belong to the server settings, which the
// settings dialog's Save uses too; the manager goes through the same code.
QCoro::Task<> publishThrough(QPointer<HomeShell> shell, bool automaticNetwork, QString homeUrl,
    QString localHomeUrl, QList<ServiceEndpointMapping> mappings)
{
    if (shell) {
        co_await shell->serverSettings()->_publishSharedEndpointConfiguration(
            automaticNetwork, std::move(homeUrl), std::move(localHomeUrl), std::move(mappings));
    }
}

// The shell's steps, with their arguments in the coroutine rather than in a lambda the caller
// may drop while they run.
QCoro::Task<> authorizeThrough(QPointer<HomeShell> shell, QList<ServiceEndpointMapping> mappings)
{
    if (shell)
        co_await shell->_authorizeMappedCredentialOrigins(std::move(mappings));
}

QCoro::Task<> refreshThrough(QPointer<HomeShell> shell)
{
    if (shell)
        co_await shell->_refreshNetworkEndpoint();
}

} // namespace

HomepageAdministration::Shell homepageAdminShell(HomeShell &shell, const HomeShell::Configuration &configuration)
{
    const QPointer<HomeShell> guard(&shell);
    HomepageAdministration::Shell lent;
    lent.repository = configuration.repository;
    lent.session = configuration.session;
    lent.state = [guard] {
        HomepageAdministration::ShellState state;
        if (guard) {
            state = { guard->homeUrl(), guard->activeHomeUrl(), guard->localHomeUrl(), guard->automaticNetwork(),
                guard->displayProfile(), guard->serviceMappings() };
        }
        return state;
    };
    lent.homePages = [guard] {
        QList<BrowserHandle *> pages;
        for (qsizetype row = 0; guard && row < guard->tabList().count(); ++row) {
            const BrowserTab &tab = guard->tabList().at(row);
            if (BrowserHandle *handle = tab.isHome ? guard->handleFor(tab.id) : nullptr)
                pages.append(handle);
        }
        return pages;
    };
    lent.setServiceMappings = [guard](QList<ServiceEndpointMapping> mappings) {
        if (guard)
            guard->_setServiceMappings(std::move(mappings));
    };
    lent.authorizeMappedCredentialOrigins = [guard](QList<ServiceEndpointMapping> mappings) {
        return authorizeThrough(guard, std::move(mappings));
    };
    lent.refreshNetworkEndpoint = [guard] { return refreshThrough(guard); };
    lent.validateServiceMappings = &ServerSettingsDialog::validateServiceMappings;
    lent.publishSharedEndpointConfiguration = [guard](bool automaticNetwork, QString homeUrl,
                                                  QString localHomeUrl, QList<ServiceEndpointMapping> mappings) {
        return publishThrough(guard, automaticNetwork, std::move(homeUrl), std::move(localHomeUrl), std::move(mappings));
    };
    return lent;
}

HomepageAdministration::Services homepageAdminServices(const HomeShell::Services &services)
{
    HomepageAdministration::Services admin;
    admin.preferences = services.preferences;
    admin.prompts = services.credentials.prompts;
    admin.dialogs = services.credentials.dialogs;
    admin.messages = services.credentials.messages;
    admin.strings = services.strings;
    admin.clock = services.clock;
    admin.agentRequestTimeout = services.agentRequestTimeout;
    return admin;
}
