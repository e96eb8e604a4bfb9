#pragma once

#include "core/clock.h"
#include "core/lifetime.h"
#include "core/screen_controller.h"
#include "homepage_admin/homepage_agent_client.h"
#include "homepage_admin/homepage_agent_models.h"
#include "homepage_admin/homepage_service_editor.h"
#include "services/service_endpoint_mapping.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppStrings;
class DialogHost;
class MessageChannel;
class PromptService;
class VaultRepository;

// The dashboard's services.yaml administered through the agent: its groups and services listed,
// services added, edited and deleted, groups and services reordered, a backup restored. Every
// change is previewed by the agent and applied only once the user confirms the agent's summary,
// with the revision last read; an answer 409 (services.yaml changed meanwhile) reloads. The page
// also keeps each service's local/remote address mapping in step with the service.
//
// Shown as a full page over the home shell until `close()`. Its agent client lives as long as the
// page, or until it connects again; every step checks after each wait that the page still exists.
class HomepageManagerPage : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the homepage administration")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasConfiguration READ hasConfiguration NOTIFY configurationChanged)
    // One entry per group in the configuration's order: {name, services}, each service
    // {id, name, description, href, container, hasWidget}.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY configurationChanged)
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(bool narrow READ narrow NOTIFY narrowChanged)
    // The title bar's refresh: on the wide bar not while loading; the narrow menu always offers it.
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY refreshEnabledChanged)

public:
    // Below this width the title bar's actions fold into one menu.
    static constexpr qreal narrowBelow = 600;

    // Stores a new list of mappings in the shell; may fail (two services sharing an address).
    using MappingsChanged = std::function<QCoro::Task<>(QList<ServiceEndpointMapping> mappings)>;
    // The agent setup dialog: the connection to use, or none when cancelled.
    using ConnectionSetup = std::function<QCoro::Task<std::optional<HomepageAgentConnection>>(
        QString homeUrl, QString localHomeUrl, std::optional<HomepageAgentConnection> existing)>;

    // What the shell hands the page; fixed for its life.
    struct Inputs
    {
        QString homeUrl; // the shell's current (resolved) dashboard address
        QString localHomeUrl;
        std::function<void()> onConfigurationApplied; // after every change the agent applied
        QList<ServiceEndpointMapping> serviceMappings;
        MappingsChanged onServiceMappingsChanged;
    };

    // What the program provides; the time limit is the program's and only tests shorten it.
    struct Services
    {
        VaultRepository *repository = nullptr;
        PromptService *prompts = nullptr;
        DialogHost *dialogs = nullptr;
        MessageChannel *messages = nullptr;
        AppStrings *strings = nullptr;
        const Clock *clock = &Clock::system();
        std::chrono::milliseconds agentRequestTimeout { HomepageAgentClient::defaultRequestTimeout };
        ConnectionSetup setupConnection;
        // The service editor's address test; none: HomepageAgentClient::testEndpoint.
        HomepageServiceEditor::EndpointTest testEndpoint;
    };

    HomepageManagerPage(Services services, VaultSession &session, Inputs inputs, QObject *parent = nullptr);
    ~HomepageManagerPage() override;

    // Connects and loads; the first call only (the page is shown).
    Q_INVOKABLE void start();

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool hasConfiguration() const { return _configuration.has_value(); }
    [[nodiscard]] QVariantList groups() const;
    [[nodiscard]] qreal availableWidth() const { return _availableWidth; }
    void setAvailableWidth(qreal width);
    [[nodiscard]] bool narrow() const { return _availableWidth < narrowBelow; }
    [[nodiscard]] bool refreshEnabled() const { return narrow() || !_loading; }
    [[nodiscard]] bool isClosed() const { return _closed; }

    [[nodiscard]] const std::optional<HomepageConfiguration> &configuration() const { return _configuration; }
    [[nodiscard]] const QList<DockerContainerSummary> &containers() const { return _containers; }
    // Why the agent could not list the containers (its message), "" when it listed them.
    [[nodiscard]] const QString &containersUnavailable() const { return _containersUnavailable; }
    [[nodiscard]] const QList<ServiceEndpointMapping> &serviceMappings() const { return _serviceMappings; }
    [[nodiscard]] HomepageAgentClient *client() const { return _client.get(); }

    // What the view's buttons do; services are named by their agent id.
    Q_INVOKABLE void add();
    Q_INVOKABLE void edit(const QString &serviceId);
    Q_INVOKABLE void remove(const QString &serviceId);
    Q_INVOKABLE void reorder();
    Q_INVOKABLE void showBackups();
    Q_INVOKABLE void configureConnection();
    // Retry in the error panel and refresh in the title bar.
    Q_INVOKABLE void reload();
    // Leaves the page; the first call only.
    Q_INVOKABLE void close();

    QCoro::Task<> _connect();
    QCoro::Task<> _load();
    QCoro::Task<> _edit(std::optional<HomepageService> service);
    QCoro::Task<> _delete(HomepageService service);
    QCoro::Task<bool> _previewAndApply(QString action, HomepageService service);
    [[nodiscard]] std::optional<ServiceEndpointMapping> _mappingFor(const QString &href) const;
    // The catalogue text to show when the result's addresses already belong to another service.
    [[nodiscard]] std::optional<QString> _mappingConflict(
        const HomepageServiceEditResult &result, const std::optional<ServiceEndpointMapping> &existing) const;
    // The shared mappings once this edit is saved.
    [[nodiscard]] QList<ServiceEndpointMapping> _mappingsAfter(
        const HomepageServiceEditResult &result, const std::optional<ServiceEndpointMapping> &existing) const;
    QCoro::Task<> _reorder();
    QCoro::Task<> _showBackups();
    QCoro::Task<> _configureConnection();
    // The locale's numeric date and the 24-hour time, in the language `code`.
    [[nodiscard]] static QString _formatDate(const QString &code, const QDateTime &date);

Q_SIGNALS:
    void loadingChanged();
    void configurationChanged();
    void availableWidthChanged();
    void narrowChanged();
    void refreshEnabledChanged();
    void closed();

private:
    [[nodiscard]] std::optional<HomepageService> _serviceById(const QString &id) const;
    [[nodiscard]] QString _text(const QString &key) const;
    [[nodiscard]] QString _format(const QString &key, const QString &name, const QString &value) const;
    void _say(const QString &text);
    void _sayError(const QString &message);
    void _setLoading(bool loading);
    void _setConfiguration(std::optional<HomepageConfiguration> configuration);
    void _closeClient();
    // Runs an action of the user's unless another one runs; the busy flag covers it.
    void _act(QCoro::Task<> task);
    QCoro::Task<> _busyWhile(QCoro::Task<> task);

    Services _services;
    VaultSession &_session;
    Inputs _inputs;
    // Shared with an apply in flight, which ends its request even when the page closes.
    std::shared_ptr<HomepageAgentClient> _client;
    int _applying = 0;
    [[nodiscard]] QString _applyNote() const;

    std::optional<HomepageConfiguration> _configuration;
    QList<DockerContainerSummary> _containers;
    QString _containersUnavailable;
    QList<ServiceEndpointMapping> _serviceMappings;
    bool _loading = true;
    // Each load is numbered; a load overtaken by a newer one (a reconnection) drops its results.
    int _loadNumber = 0;
    qreal _availableWidth = narrowBelow;
    bool _started = false;
    bool _closed = false;
    // Ends as the page is destroyed; every step checks it after each await.
    Lifetime _lifetime;
};
