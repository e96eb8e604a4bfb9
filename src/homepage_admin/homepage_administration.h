#pragma once

#include "browser/browser_handle.h"
#include "core/clock.h"
#include "homepage_admin/homepage_agent_client.h"
#include "homepage_admin/homepage_agent_setup_dialog.h"
#include "homepage_admin/homepage_manager_page.h"
#include "services/app_storage.h"
#include "services/service_endpoint_mapping.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

class AppStrings;
class DialogHost;
class MessageChannel;
class PromptService;
class QSettings;
class VaultRepository;

// The home shell's side of the dashboard administration: "Manage Homepage" asks for the agent's
// connection when the vault has none, then opens the manager page over the shell; the page's
// applied changes reload the dashboard tabs, and its changed address mappings are checked,
// stored, published to the household's other devices and taken over by the shell.
//
// Owned by the home shell, which lends it what it needs through `Shell`; it never reaches into
// the shell otherwise. The page it opens lives until it is closed or the shell goes away.
class HomepageAdministration : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the home shell")
    // The manager page while it is open, drawn over the whole shell.
    Q_PROPERTY(HomepageManagerPage *page READ page NOTIFY pageChanged)

public:
    // The shell's addresses and settings at the moment they are asked for.
    struct ShellState
    {
        QString homeUrl; // configured
        QString activeHomeUrl; // resolved: the address the dashboard tabs show
        QString localHomeUrl;
        bool automaticNetwork = false;
        DisplayProfile displayProfile = DisplayProfile::computer;
        QList<ServiceEndpointMapping> serviceMappings;
    };

    // What the shell lends; every function is called on the UI thread while the shell exists.
    struct Shell
    {
        VaultRepository *repository = nullptr;
        VaultSession *session = nullptr;
        std::function<ShellState()> state;
        // The pages of the dashboard (home) tabs that exist now.
        std::function<QList<BrowserHandle *>()> homePages;
        // Takes over a new list of mappings.
        std::function<void(QList<ServiceEndpointMapping> mappings)> setServiceMappings;
        std::function<QCoro::Task<>(QList<ServiceEndpointMapping> mappings)> authorizeMappedCredentialOrigins;
        std::function<QCoro::Task<>()> refreshNetworkEndpoint;
        // Shared with the server settings: throws FormatException (unique_service_address) when two
        // mappings of different ids share an origin.
        std::function<void(const QList<ServiceEndpointMapping> &mappings)> validateServiceMappings;
        // Shared with the server settings: sends the network settings to the agent, and tells the
        // user when that failed.
        std::function<QCoro::Task<>(bool automaticNetwork, QString homeUrl, QString localHomeUrl,
            QList<ServiceEndpointMapping> mappings)>
            publishSharedEndpointConfiguration;
    };

    // What the program provides; the time limit is the program's and only tests shorten it.
    struct Services
    {
        QSettings *preferences = nullptr;
        PromptService *prompts = nullptr;
        DialogHost *dialogs = nullptr; // none: nothing can open
        MessageChannel *messages = nullptr;
        AppStrings *strings = nullptr;
        const Clock *clock = &Clock::system();
        std::chrono::milliseconds agentRequestTimeout { HomepageAgentClient::defaultRequestTimeout };
        // The service editor's address test; none: HomepageAgentClient::testEndpoint.
        HomepageServiceEditor::EndpointTest testEndpoint;
    };

    HomepageAdministration(Shell shell, Services services, QObject *parent = nullptr);
    ~HomepageAdministration() override;

    [[nodiscard]] HomepageManagerPage *page() const { return _page; }

    // The toolbar's and the menu's "Manage Homepage".
    Q_INVOKABLE void open();

    // Asks for the connection when there is none, then shows the manager page until it closes.
    QCoro::Task<> _showHomepageManager();
    // Checks, stores and publishes a new list of mappings, then the shell takes it over. A list
    // in which two services share an address throws and stores nothing.
    QCoro::Task<> _saveHomepageServiceMappings(QList<ServiceEndpointMapping> mappings);
    // Every dashboard tab checks its files again and reloads itself, so that it shows the agent's
    // change; not awaited.
    void _recheckHomepageAfterConfiguration();

Q_SIGNALS:
    void pageChanged();

private:
    QCoro::Task<std::optional<HomepageAgentConnection>> _askConnection(
        QString homeUrl, QString localHomeUrl, std::optional<HomepageAgentConnection> existing);

    Shell _shell;
    Services _services;
    QPointer<HomepageManagerPage> _page;
    bool _opening = false;
    bool _destroying = false;
};
