#include "home/homepage_admin_hooks.h"

#include "app/app_strings.h"
#include "core/errors.h"
#include "core/prompt_service.h"

#include <QHash>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// ---- Defaults for the two operations shared with the server settings ------------------------
// The server settings own the checking of a mapping list and its publication to the agent. Until
// the shell offers its own, these defaults serve; to use the shell's, point
// `lent.validateServiceMappings` and `lent.publishSharedEndpointConfiguration` below at them.

// Two mappings of different ids may not share an origin.
void validateServiceMappings(const QList<ServiceEndpointMapping> &mappings)
{
    QHash<QString, QString> owners; // origin -> id of the first mapping that had it
    for (const ServiceEndpointMapping &mapping : mappings) {
        for (const QString &origin : mapping.origins()) {
            const auto owner = owners.constFind(origin);
            if (owner != owners.constEnd() && *owner != mapping.id)
                throw FormatException(u"unique_service_address"_s);
            owners.insert(origin, mapping.id);
        }
    }
}

// The network settings to the agent, for the household's other devices; an agent that cannot
// take them leaves them stored on this device only, and the user is told.
QCoro::Task<> publishSharedEndpointConfiguration(QPointer<HomeShell> shell, VaultSession *session,
    HomeShell::Services services, bool automaticNetwork, QString homeUrl, QString localHomeUrl,
    QList<ServiceEndpointMapping> mappings)
{
    if (!session || !session->data.homepageAgent)
        co_return;
    bool failed = false;
    try {
        HomepageAgentClient client(*session->data.homepageAgent, services.agentRequestTimeout);
        const SharedEndpointConfiguration current = co_await client.getEndpointConfiguration();
        const SharedEndpointConfiguration next = current.copyWith(automaticNetwork, homeUrl, localHomeUrl, mappings);
        co_await client.previewEndpointConfiguration(next);
        co_await client.applyEndpointConfiguration(next);
        client.close();
    } catch (const HomepageAgentException &) {
        failed = true;
    }
    if (failed && shell && services.credentials.messages) {
        services.credentials.messages->show(
            services.strings ? services.strings->text(u"shared_network_sync_failed"_s) : u"shared_network_sync_failed"_s);
    }
}
// ---- end of the defaults ---------------------------------------------------------------------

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

HomepageAdministration::Shell homepageAdminShell(
    HomeShell &shell, const HomeShell::Configuration &configuration, const HomeShell::Services &services)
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
    lent.validateServiceMappings = validateServiceMappings;
    lent.publishSharedEndpointConfiguration = [guard, session = configuration.session, services](
                                                  bool automaticNetwork, QString homeUrl, QString localHomeUrl,
                                                  QList<ServiceEndpointMapping> mappings) {
        return publishSharedEndpointConfiguration(guard, session, services, automaticNetwork, std::move(homeUrl),
            std::move(localHomeUrl), std::move(mappings));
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
