#pragma once

#include "agent/backup_store.h"
#include "agent/docker_client.h"
#include "agent/endpoint_store.h"
#include "agent/services_document.h"
#include "core/json.h"
#include "net/http_server.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// The files of the agent in its configuration folder.
struct AgentFiles
{
    QString directory;

    [[nodiscard]] QString services() const { return directory + QStringLiteral("/services.yaml"); }
    [[nodiscard]] QString backups() const { return directory + QStringLiteral("/backups"); }
    [[nodiscard]] QString settings() const { return directory + QStringLiteral("/settings.yaml"); }
    [[nodiscard]] QString endpoints() const { return directory + QStringLiteral("/shared-endpoints-v1.json"); }
};

// The agent's /v1 API: every route, its token check, its answers and its refusals, apart from
// the network. The server feeds it heads and complete requests.
//
// Every answer is a JSON object; every refusal is {"error": "<French sentence>"} with its status.
// Changes to services.yaml follow one pattern: the body carries the revision last read (the
// SHA-256 of the file's bytes, 409 when it changed since), a preview answers the summary of the
// change, and the apply, which needs "confirm": true, first copies the file into backups/.
class AgentApi
{
public:
    enum class Route {
        Health, // GET /v1/health
        Configuration, // GET /v1/config
        Preview, // POST /v1/preview
        Apply, // PUT /v1/config
        Containers, // GET /v1/containers
        Backups, // GET /v1/backups
        Rollback, // POST /v1/rollback
        Endpoints, // GET /v1/endpoints
        EndpointsPreview, // POST /v1/endpoints/preview
        EndpointsApply, // PUT /v1/endpoints
    };

    struct Options
    {
        QString configDirectory;
        QString dockerSocket = QString::fromLatin1(DockerClient::defaultSocket);
        std::chrono::milliseconds dockerTimeout { 5000 };
        int backupsKept = BackupStore::defaultKeep;
    };

    // `tokenDigest`: AgentToken::digest of the token every request must carry.
    AgentApi(Options options, QByteArray tokenDigest);

    static std::optional<Route> routeOf(QByteArrayView method, QByteArrayView path);

    // Whether the route's requests carry a JSON body.
    static bool takesBody(Route route);
    // "application/json", with or without parameters ("; charset=utf-8").
    static bool isJsonContentType(QByteArrayView value);

    // Decides from the head alone, before any body is read: 401 without the token (whatever the
    // route), 404 for a route the agent does not serve, 415 for a body that is not said to be
    // JSON; none lets the request go on.
    [[nodiscard]] std::optional<HttpServerResponse> answerHead(const HttpServerRequestHead &head) const;
    // Answers a complete request (its head checked again).
    QCoro::Task<HttpServerResponse> answer(HttpServerRequest request);
    // Answers every route but the containers at once, without waiting; the token is not checked.
    HttpServerResponse answerNow(Route route, const QByteArray &body);

    // Whether Homepage's settings.yaml at this path orders the groups by its "layout".
    static bool layoutOrdersGroups(const QString &settingsPath);

    // 413 for a body over the limit.
    static HttpServerResponse oversize();

private:
    [[nodiscard]] bool _authorized(const HttpServerRequestHead &head) const;
    OrderedJson _answer(Route route, const QByteArray &body);
    [[nodiscard]] QByteArray _readServices() const;
    // The document for these bytes: the one parsed last when they have not changed.
    ServicesDocument _document(const QByteArray &bytes, const QString &revision);
    OrderedJson _change(const OrderedJson &body, bool apply);
    OrderedJson _rollback(const OrderedJson &body);
    // The document as the program reads it, with what Homepage's settings.yaml says of it.
    [[nodiscard]] OrderedJson _configuration(const ServicesDocument &document, const QString &revision) const;
    void _writeServices(const QByteArray &bytes);

    AgentFiles _files;
    QByteArray _tokenDigest;
    BackupStore _backups;
    EndpointStore _endpoints;
    DockerClient _docker;
    struct Parsed
    {
        QString revision;
        ServicesDocument document;
    };
    std::optional<Parsed> _parsed;
};
