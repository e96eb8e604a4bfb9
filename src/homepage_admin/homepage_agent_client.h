#pragma once

#include "core/certificate_pin.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/lifetime.h"
#include "core/json.h"
#include "homepage_admin/homepage_agent_models.h"
#include "services/shared_endpoint_configuration.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// Every failure of the agent client. `statusCode` is the HTTP status when the agent answered
// and refused; none when no usable answer came (no connection, a time-out, a body that is not
// a JSON object). The message is a French sentence: the client's own, or the agent's "error".
class HomepageAgentException : public AppException
{
public:
    explicit HomepageAgentException(const QString &message, std::optional<int> statusCode = std::nullopt,
        CertificateRefusal certificate = {}, QString certificateAddress = {})
        : AppException(message)
        , _statusCode(statusCode)
        , _certificate(std::move(certificate))
        , _certificateAddress(std::move(certificateAddress))
    { }

    [[nodiscard]] const QString &error() const { return message(); }
    [[nodiscard]] std::optional<int> statusCode() const { return _statusCode; }
    // The certificate the agent showed when the program does not trust it (new, or changed
    // since it was pinned); null otherwise. What the setup shows the user to compare.
    [[nodiscard]] const CertificateRefusal &certificate() const { return _certificate; }
    // The agent address that showed it.
    [[nodiscard]] const QString &certificateAddress() const { return _certificateAddress; }

private:
    std::optional<int> _statusCode;
    CertificateRefusal _certificate;
    QString _certificateAddress;
};

// The program's only way to the agent beside the dashboard: its /v1 API with the bearer
// token. Requests go to the address that answered last, then the local address, then the
// main one, moving on only when an address gave no usable answer; an answer that refuses
// (a status outside 2xx with a JSON object) is reported at once.
//
// The token travels only inside TLS whose certificate this device trusts: a public one (the
// Tailscale name), or the agent's own certificate pinned for its origin in the pin store. Whoever
// merely answers at an address of the home network (another network on the same range, a
// spoofed neighbour) sees a handshake fail, not the token. A plain-http local address, as older
// setups stored it, is never used.
//
// Created for one screen or operation and closed when it is done; closing (or destroying)
// the client ends running requests with "Impossible de joindre le compagnon Oakharbor.".
// The token goes only into the Authorization header of agent requests: never into a
// message, and never along a redirect.
class HomepageAgentClient
{
public:
    // Each request, body included, must end within this limit; a silent agent otherwise
    // holds a screen forever.
    static constexpr std::chrono::milliseconds defaultRequestTimeout { 30000 };
    static constexpr std::chrono::milliseconds defaultEndpointTestTimeout { 5000 };

    // Throws HomepageAgentException (no status) when `url` is not an https address with an
    // authority (it may be empty when `localUrl` is one), or when `localUrl` is set and
    // credentials may not go to it (http outside the private network).
    explicit HomepageAgentClient(
        HomepageAgentConnection connection, std::chrono::milliseconds requestTimeout = defaultRequestTimeout);
    ~HomepageAgentClient();
    HomepageAgentClient(const HomepageAgentClient &) = delete;
    HomepageAgentClient &operator=(const HomepageAgentClient &) = delete;

    // GET /v1/health: succeeds when the answer's "status" is "ok".
    QCoro::Task<> checkHealth();
    // GET /v1/config: services.yaml as groups of services, with its revision.
    QCoro::Task<HomepageConfiguration> getConfiguration();
    // GET /v1/containers: the Docker containers of the server.
    QCoro::Task<QList<DockerContainerSummary>> getContainers();
    // POST /v1/preview: what adding, updating or deleting `service` would do.
    QCoro::Task<HomepagePreview> preview(QString action, QString revision, HomepageService service);
    // PUT /v1/config: the confirmed change; services.yaml after it.
    QCoro::Task<HomepageConfiguration> apply(QString action, QString revision, HomepageService service);
    // POST /v1/preview with "reorder": the summary of putting groups and services in this order.
    QCoro::Task<HomepagePreview> previewOrder(QList<HomepageGroup> groups, QString revision);
    // PUT /v1/config with "reorder": the confirmed new order; services.yaml after it.
    QCoro::Task<HomepageConfiguration> applyOrder(QList<HomepageGroup> groups, QString revision);
    // GET /v1/backups: the copies of services.yaml the agent keeps.
    QCoro::Task<QList<HomepageBackup>> getBackups();
    // POST /v1/rollback: restores a backup; services.yaml after it.
    QCoro::Task<HomepageConfiguration> rollback(QString backupId);
    // GET /v1/endpoints: the household's shared network settings.
    QCoro::Task<SharedEndpointConfiguration> getEndpointConfiguration();
    // POST /v1/endpoints/preview: lets the agent check the settings before they are applied.
    QCoro::Task<> previewEndpointConfiguration(SharedEndpointConfiguration configuration);
    // PUT /v1/endpoints: stores the settings; the settings as the agent keeps them.
    QCoro::Task<SharedEndpointConfiguration> applyEndpointConfiguration(
        SharedEndpointConfiguration configuration);

    // Whether an address answers from this device: a GET with redirects followed, reachable
    // below status 500, unreachable on any failure or after `limit`. Does not involve the
    // agent. Throws HomepageAgentException("Adresse HTTP(S) invalide.") for text that is not
    // an http or https address with an authority.
    static QCoro::Task<HomepageEndpointTest> testEndpoint(
        QString url, std::chrono::milliseconds limit = defaultEndpointTestTimeout);

    void close();

    // Internal steps, public for the tests.
    [[nodiscard]] HttpHeaders _headers() const;
    [[nodiscard]] QStringList _baseUrls() const;
    // `body` none: no body (GET).
    QCoro::Task<OrderedJson> _request(QByteArray method, QString path, std::optional<OrderedJson> body = {});
    QCoro::Task<OrderedJson> _requestAt(
        QString base, QByteArray method, QString path, std::optional<OrderedJson> body);
    [[nodiscard]] static OrderedJson _encodedOrder(const QList<HomepageGroup> &groups);
    [[nodiscard]] const std::optional<QString> &_preferredBaseUrl() const { return _preferred; }

private:
    HomepageAgentConnection _connection;
    std::chrono::milliseconds _requestTimeout;
    HttpClient *_http = nullptr; // owned; deleted from the event loop
    std::optional<QString> _preferred;
    Lifetime _lifetime; // ends at close(): what runs then stops without touching this
};
