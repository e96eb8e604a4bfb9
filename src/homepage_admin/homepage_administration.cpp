#include "homepage_admin/homepage_administration.h"

#include "app/app_strings.h"
#include "core/detached_task.h"
#include "core/dialog_host.h"
#include "core/object_wait.h"
#include "core/prompt_service.h"
#include "vault/vault_repository.h"

#include <QCoroSignal>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<std::optional<HomepageAgentConnection>> noConnection()
{
    co_return std::nullopt;
}

QCoro::Task<> nothingStored()
{
    co_return;
}

} // namespace

HomepageAdministration::HomepageAdministration(Shell shell, Services services, QObject *parent)
    : QObject(parent)
    , _shell(std::move(shell))
    , _services(std::move(services))
{
}

HomepageAdministration::~HomepageAdministration()
{
    // The page goes with the shell (the vault locked): its wait ends here without touching us.
    _destroying = true;
    if (_page)
        _page->close();
}

void HomepageAdministration::open()
{
    if (!_page && !_opening)
        runDetached(_showHomepageManager(), this);
}

QCoro::Task<std::optional<HomepageAgentConnection>> HomepageAdministration::_askConnection(
    QString homeUrl, QString localHomeUrl, std::optional<HomepageAgentConnection> existing)
{
    if (!_services.dialogs)
        co_return std::nullopt;
    HomepageAgentSetupDialog::Services services;
    services.agentRequestTimeout = _services.agentRequestTimeout;
    const qreal width = _page ? _page->availableWidth() : DialogController::fullScreenBelow;
    // The dialog goes with the page it was opened from, or with the shell.
    QObject *owner = _page ? static_cast<QObject *>(_page.data()) : this;
    const std::optional<HomepageAgentConnection> connection = co_await showHomepageAgentSetupDialog(
        *_services.dialogs, owner, services, std::move(homeUrl), std::move(localHomeUrl), std::move(existing), width);
    co_return connection;
}

QCoro::Task<> HomepageAdministration::_showHomepageManager()
{
    if (_page || _opening || !_shell.session || !_shell.state)
        co_return;
    _opening = true;
    QPointer guard(this);

    if (!_shell.session->data.homepageAgent) {
        const ShellState before = _shell.state();
        const std::optional<HomepageAgentConnection> connection
            = co_await _askConnection(before.activeHomeUrl, before.localHomeUrl, std::nullopt);
        if (!guard || _destroying)
            co_return;
        if (!connection) {
            _opening = false;
            co_return;
        }
        _shell.session->data.homepageAgent = *connection;
        // A vault that cannot be written now keeps the connection in the session; the next save
        // that succeeds writes it.
        bool saved = false;
        try {
            if (_shell.repository) {
                co_await _shell.repository->save(*_shell.session);
                saved = true;
            }
        } catch (const std::exception &) { }
        if (!guard || _destroying)
            co_return;
        if (!saved && _services.messages)
            _services.messages->show(_services.strings ? _services.strings->text(u"vault_save_failed"_s)
                                                       : u"vault_save_failed"_s);
    }

    const ShellState state = _shell.state();
    HomepageManagerPage::Services services;
    services.repository = _shell.repository;
    services.prompts = _services.prompts;
    services.dialogs = _services.dialogs;
    services.messages = _services.messages;
    services.strings = _services.strings;
    services.clock = _services.clock;
    services.agentRequestTimeout = _services.agentRequestTimeout;
    services.testEndpoint = _services.testEndpoint;
    services.setupConnection = [guard](QString homeUrl, QString localHomeUrl,
                                   std::optional<HomepageAgentConnection> existing) {
        return guard ? guard->_askConnection(std::move(homeUrl), std::move(localHomeUrl), std::move(existing))
                     : noConnection();
    };
    HomepageManagerPage::Inputs inputs;
    inputs.homeUrl = state.activeHomeUrl;
    inputs.localHomeUrl = state.localHomeUrl;
    inputs.serviceMappings = state.serviceMappings;
    inputs.onConfigurationApplied = [guard] {
        if (guard)
            guard->_recheckHomepageAfterConfiguration();
    };
    inputs.onServiceMappingsChanged = [guard](QList<ServiceEndpointMapping> mappings) {
        return guard ? guard->_saveHomepageServiceMappings(std::move(mappings)) : nothingStored();
    };

    auto *page = new HomepageManagerPage(std::move(services), *_shell.session, std::move(inputs), this);
    _page = page;
    _opening = false;
    Q_EMIT pageChanged();
    page->start();
    // The page is this object's child: when this goes first, it takes the page along, and the
    // wait ends on that as well.
    ObjectWait wait;
    wait.endOn(page, &HomepageManagerPage::closed);
    if (!page->isClosed())
        co_await qCoro(&wait, &ObjectWait::finished);
    if (!guard || _destroying)
        co_return;
    if (_page == page) {
        _page = nullptr;
        Q_EMIT pageChanged();
    }
    // The view lets go of the page before it goes.
    page->deleteLater();
}

QCoro::Task<> HomepageAdministration::_saveHomepageServiceMappings(QList<ServiceEndpointMapping> mappings)
{
    // Two services claiming one address: nothing is stored, the caller hears why.
    if (_shell.validateServiceMappings)
        _shell.validateServiceMappings(mappings);
    const ShellState state = _shell.state ? _shell.state() : ShellState {};
    // Mappings not stored here stop the change: the household and the shell would follow
    // mappings this device loses at its next start.
    if (_services.preferences
        && !AppStorage(*_services.preferences, *_services.clock)
                .saveExperienceSettings(
                    { state.localHomeUrl, state.automaticNetwork, state.displayProfile, mappings })) {
        throw AppException(u"settings_save_failed"_s);
    }
    QPointer guard(this);
    // A vault that cannot be written now keeps the widened origins in memory; the next save of
    // the vault writes them.
    if (_shell.authorizeMappedCredentialOrigins) {
        try {
            co_await _shell.authorizeMappedCredentialOrigins(mappings);
        } catch (const std::exception &) { }
        if (!guard)
            co_return;
    }
    if (_shell.publishSharedEndpointConfiguration) {
        co_await _shell.publishSharedEndpointConfiguration(
            state.automaticNetwork, state.homeUrl, state.localHomeUrl, mappings);
        if (!guard)
            co_return;
    }
    if (_shell.setServiceMappings)
        _shell.setServiceMappings(mappings);
    // Open service tabs move to their newly mapped addresses; the page need not wait for the
    // probes.
    if (state.automaticNetwork && _shell.refreshNetworkEndpoint)
        runDetached(_shell.refreshNetworkEndpoint(), this);
}

void HomepageAdministration::_recheckHomepageAfterConfiguration()
{
    if (!_shell.homePages)
        return;
    for (BrowserHandle *page : _shell.homePages())
        runDetached(page->recheckDashboard(), this);
}
