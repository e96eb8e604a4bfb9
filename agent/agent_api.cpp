#include "agent/agent_api.h"

#include "agent/agent_error.h"
#include "agent/agent_token.h"
#include "agent/revision.h"
#include "agent/yaml_single_document.h"
#include "agent/yaml_source.h"
#include "core/durable_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

HttpServerResponse jsonAnswer(const OrderedJson &body, int status = 200)
{
    return HttpServerResponse::json(json::dump(body), status);
}

HttpServerResponse refusal(const AgentError &error)
{
    // Failures on the agent's side are told to the person running it, not to the client.
    if (!error.detail().empty())
        std::fprintf(stderr, "oakharbor-agent: %s\n", error.detail().c_str());
    // Starts as an empty object so that an error without a message still answers {} and not null.
    OrderedJson body = OrderedJson::object();
    if (!error.message().isEmpty())
        body["error"] = json::toStd(error.message());
    HttpServerResponse response = jsonAnswer(body, error.status());
    // HTTP asks a 401 to name the scheme the client should authenticate with.
    if (error.status() == 401)
        response.headers.append(qMakePair(QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer")));
    return response;
}

// A request body: UTF-8 text holding one JSON object.
OrderedJson bodyObject(const QByteArray &body)
{
    // Stateless: a character cut off at the end of the body counts as an error instead of being
    // held back for a next piece.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy value; the conversion to QString is what runs the decoder.
    // hasError() means something only after it, so this line has to stay although the text is not
    // used again.
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw AgentError(400, AgentMessage::invalidBody);
    const auto parsed = json::parse(body);
    if (!parsed)
        throw AgentError(400, AgentMessage::invalidJson);
    // A valid array, number or string stops here, so the code that looks up members can count on
    // an object.
    if (!parsed->is_object())
        throw AgentError(400, AgentMessage::objectExpected);
    return *parsed;
}

// A member of another type counts as missing: {"action": 5} gives none, as {} does, and each
// caller picks the refusal.
std::optional<QString> stringOf(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

void requireConfirmation(const OrderedJson &body)
{
    // A missing member reads as null. Only the JSON boolean passes: "true" in quotes and the
    // number 1 are both refused.
    if (body.value("confirm", OrderedJson()) != true)
        throw AgentError(400, AgentMessage::confirmationRequired);
}

const QString restoredSummary = u"Configuration précédente restaurée."_s;

} // namespace

AgentApi::AgentApi(Options options, QByteArray tokenDigest)
    : _files { options.configDirectory }
    , _tokenDigest(std::move(tokenDigest))
    , _backups(_files.backups(), options.backupsKept)
    , _endpoints(_files.endpoints())
    , _docker(options.dockerSocket, options.dockerTimeout)
{
    _backups.clean();
}

// Method and path are compared exactly, case included, so "/v1/health/" has no route. A known path
// with another method, such as DELETE /v1/config, gives none as well and ends as 404.
std::optional<AgentApi::Route> AgentApi::routeOf(QByteArrayView method, QByteArrayView path)
{
    struct Entry
    {
        const char *method;
        const char *path;
        Route route;
    };
    static const Entry routes[] = {
        { "GET", "/v1/health", Route::Health },
        { "GET", "/v1/config", Route::Configuration },
        { "POST", "/v1/preview", Route::Preview },
        { "PUT", "/v1/config", Route::Apply },
        { "GET", "/v1/containers", Route::Containers },
        { "GET", "/v1/backups", Route::Backups },
        { "POST", "/v1/rollback", Route::Rollback },
        { "GET", "/v1/endpoints", Route::Endpoints },
        { "POST", "/v1/endpoints/preview", Route::EndpointsPreview },
        { "PUT", "/v1/endpoints", Route::EndpointsApply },
    };
    for (const Entry &entry : routes) {
        if (method == QByteArrayView(entry.method) && path == QByteArrayView(entry.path))
            return entry.route;
    }
    return std::nullopt;
}

HttpServerResponse AgentApi::oversize()
{
    return refusal(AgentError(413, AgentMessage::invalidSize));
}

bool AgentApi::_authorized(const HttpServerRequestHead &head) const
{
    const QByteArray token = AgentToken::bearerToken(head.header("Authorization"));
    // An empty token means the header held no bearer value; it is refused before any hashing.
    return !token.isEmpty() && AgentToken::matches(_tokenDigest, token);
}

bool AgentApi::takesBody(Route route)
{
    switch (route) {
    case Route::Preview:
    case Route::Apply:
    case Route::Rollback:
    case Route::EndpointsPreview:
    case Route::EndpointsApply:
        return true;
    default:
        return false;
    }
}

bool AgentApi::isJsonContentType(QByteArrayView value)
{
    const qsizetype end = value.indexOf(';');
    return (end < 0 ? value : value.first(end)).trimmed().compare("application/json", Qt::CaseInsensitive) == 0;
}

std::optional<HttpServerResponse> AgentApi::answerHead(const HttpServerRequestHead &head) const
{
    if (!_authorized(head))
        return refusal(AgentError(401, AgentMessage::authenticationRequired));
    const std::optional<Route> route = routeOf(head.method, head.path);
    if (!route)
        return refusal(AgentError(404, AgentMessage::routeNotFound));
    // A page elsewhere may send a form or text to this address without asking first; it cannot
    // send JSON so, and the body is refused before it is read.
    if (takesBody(*route) && !isJsonContentType(head.header("Content-Type")))
        return refusal(AgentError(415, AgentMessage::unsupportedMediaType));
    return std::nullopt;
}

QCoro::Task<HttpServerResponse> AgentApi::answer(HttpServerRequest request)
{
    // Repeating the head check also guarantees that routeOf finds a route below, which makes its
    // unchecked dereference valid.
    if (auto early = answerHead(request.head))
        co_return std::move(*early);
    const Route route = *routeOf(request.head.method, request.head.path);
    // These routes run to their end without suspending. No other request on this thread can come
    // between a revision check and the write it allows, or touch _parsed halfway.
    if (route != Route::Containers)
        co_return answerNow(route, request.body);

    // Holds the refusal until the handler is left. Only AgentError is turned into an answer here;
    // another exception leaves through the task.
    std::optional<AgentError> failure;
    OrderedJson containers;
    try {
        containers = co_await _docker.containers();
    } catch (const AgentError &error) {
        failure = error;
    }
    if (failure)
        co_return refusal(*failure);
    co_return jsonAnswer({ { "containers", std::move(containers) } });
}

HttpServerResponse AgentApi::answerNow(Route route, const QByteArray &body)
{
    // AgentError is a std::exception too, so its handler has to come first: otherwise a 409 would
    // reach the client as a 500 without its sentence. The other two go through internal(), which
    // keeps paths and system errors out of the answer.
    try {
        return jsonAnswer(_answer(route, body));
    } catch (const AgentError &error) {
        return refusal(error);
    } catch (const FileError &error) {
        return refusal(AgentError::internal(error.what()));
    } catch (const std::exception &error) {
        // Nothing is expected here; the request fails rather than the agent.
        return refusal(AgentError::internal(error.what()));
    }
}

OrderedJson AgentApi::_answer(Route route, const QByteArray &body)
{
    switch (route) {
    case Route::Health:
        return { { "status", "ok" } };
    case Route::Configuration: {
        const QByteArray bytes = _readServices();
        const QString revision = revisionOf(bytes);
        return _configuration(_document(bytes, revision), revision);
    }
    case Route::Preview:
        return _change(bodyObject(body), false);
    case Route::Apply:
        return _change(bodyObject(body), true);
    case Route::Containers:
        throw AgentError(404, AgentMessage::routeNotFound); // answered by answer(), which waits
    case Route::Backups: {
        OrderedJson backups = OrderedJson::array();
        for (const HomepageBackup &backup : _backups.list()) {
            backups.push_back({ { "id", json::toStd(backup.id) },
                { "createdAt", json::toStd(backup.createdAt.toString(Qt::ISODateWithMs)) },
                { "bytes", backup.bytes } });
        }
        return { { "backups", std::move(backups) } };
    }
    case Route::Rollback:
        return _rollback(bodyObject(body));
    case Route::Endpoints:
        return _endpoints.read();
    case Route::EndpointsPreview:
        return _endpoints.check(bodyObject(body), false);
    case Route::EndpointsApply:
        return _endpoints.apply(bodyObject(body));
    }
    throw AgentError(404, AgentMessage::routeNotFound);
}

QByteArray AgentApi::_readServices() const
{
    QFile file(_files.services());
    // A missing services.yaml ends here as well. The client gets the French sentence; the path and
    // the system's reason go to standard error.
    if (!file.open(QIODevice::ReadOnly))
        throw AgentError(500, AgentMessage::servicesUnreadable,
            "cannot read " + _files.services().toStdString() + ": " + file.errorString().toStdString());
    return file.readAll();
}

ServicesDocument AgentApi::_document(const QByteArray &bytes, const QString &revision)
{
    // A preview and its apply read the same bytes; the second parse is spared. Changes never
    // write into a document's nodes, so the copy handed out leaves this one as it was read.
    if (!_parsed || _parsed->revision != revision) {
        // Frees the old document before the new one is built, and leaves the cache empty if
        // parsing throws.
        _parsed.reset();
        _parsed = Parsed { revision, ServicesDocument::parse(bytes) };
    }
    return _parsed->document;
}

OrderedJson AgentApi::_change(const OrderedJson &body, bool apply)
{
    const QByteArray bytes = _readServices();
    const QString revision = revisionOf(bytes);
    if (stringOf(body, "revision") != revision)
        throw AgentError(409, AgentMessage::revisionChanged);
    if (apply)
        requireConfirmation(body);
    const std::optional<QString> action = stringOf(body, "action");
    if (!action)
        throw AgentError(400, AgentMessage::unsupportedAction);

    ServicesDocument document = _document(bytes, revision);
    const ServicesChange change = document.plan(*action, body);
    if (!apply) {
        OrderedJson preview { { "summary", json::toStd(change.summary) } };
        if (change.service && change.kind != ServicesChange::Kind::Reorder) {
            OrderedJson service = change.service->toMutationJson();
            service["hasWidget"] = change.service->hasWidget;
            preview["service"] = std::move(service);
        }
        return preview;
    }

    document.apply(change);
    const QByteArray changed = document.serialize();
    _backups.create(bytes);
    _writeServices(changed);
    // The document read back from the new text is the file as it now is: the next request on
    // it need not read it again.
    const QString written = revisionOf(changed);
    _parsed.reset();
    _parsed.emplace(Parsed { written, document });
    OrderedJson answer = _configuration(document, written);
    answer["summary"] = json::toStd(change.summary);
    return answer;
}

OrderedJson AgentApi::_rollback(const OrderedJson &body)
{
    requireConfirmation(body);
    const std::optional<QString> id = stringOf(body, "backupId");
    // Only an id the agent made is accepted: never a name or a path from the request.
    if (!id || !BackupStore::isWellFormed(*id))
        throw AgentError(400, AgentMessage::invalidBackupId);
    const std::optional<QByteArray> restored = _backups.read(*id);
    if (!restored)
        throw AgentError(404, AgentMessage::backupNotFound);
    const ServicesDocument document = ServicesDocument::parse(*restored);

    // The current file is kept too, even when it no longer reads: that may be why it is restored.
    if (QFileInfo::exists(_files.services()))
        _backups.create(_readServices());
    _writeServices(*restored);
    _parsed.reset();
    OrderedJson answer = _configuration(document, revisionOf(*restored));
    answer["summary"] = json::toStd(restoredSummary);
    return answer;
}

OrderedJson AgentApi::_configuration(const ServicesDocument &document, const QString &revision) const
{
    OrderedJson configuration = document.toJson(revision);
    configuration["layoutOrdersGroups"] = layoutOrdersGroups(_files.settings());
    return configuration;
}

bool AgentApi::layoutOrdersGroups(const QString &settingsPath)
{
    // Homepage shows the groups that its settings' "layout" names in that order, before the
    // others: a non-empty layout decides the order on the dashboard. Read only; a file that
    // cannot be read says nothing.
    QFile file(settingsPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return false;
    try {
        const YamlSource source(file.readAll());
        const std::optional<YAML::Node> root = readSingleDocument(source.parserText());
        if (!root || !root->IsMap())
            return false;
        for (const auto &member : *root) {
            if (member.first.IsScalar() && member.first.Scalar() == "layout")
                return (member.second.IsMap() || member.second.IsSequence()) && member.second.size() > 0;
        }
    } catch (const YAML::Exception &) {
    }
    return false;
}

void AgentApi::_writeServices(const QByteArray &bytes)
{
    // services.yaml may be a link into another folder: the file it leads to is replaced. The new
    // file keeps the old one's owner and mode, so the dashboard and whoever edits it by hand can
    // still read and write it.
    const QString canonical = QFileInfo(_files.services()).canonicalFilePath();
    const QString path = canonical.isEmpty() ? _files.services() : canonical;
    durable::replaceFile(path, bytes, FileAccess::Default, durable::ownershipOf(path));
}
