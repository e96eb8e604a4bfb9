#include "homepage_admin/homepage_agent_client.h"

#include "browser/address_rules.h"
#include "services/certificate_pin_store.h"

#include <QElapsedTimer>
#include <QStringDecoder>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString unreachable = u"Impossible de joindre le compagnon Oakharbor."_s;
const QString invalidAnswer = u"Réponse du compagnon invalide."_s;
const QString refused = u"Le compagnon a refusé la requête."_s;
const QString certificateChanged = u"Le certificat de ce service a changé."_s;
const QString certificateUnknown = u"Le certificat du compagnon n’est pas approuvé sur cet appareil."_s;
const QString plainLocalSkipped
    = u"L’adresse locale du compagnon est en HTTP : le jeton n’y est jamais envoyé. Appairez le compagnon avec son texte d’appairage."_s;

bool isHttps(const QString &address)
{
    const auto parsed = parseAddress(address);
    return parsed && parsed->hasAuthority && parsed->url.scheme().toLower() == u"https";
}

// The body as text. JSON without a charset is UTF-8 by its own definition; a named charset is
// honoured; anything else, an unknown charset included, is read as Latin-1, which takes every
// byte. Bytes that are not valid in the charset make the answer unusable (nullopt).
std::optional<QString> decodedBody(const HttpResponse &response)
{
    // `application/json; charset="utf-8"` splits into the media type and one parameter. value(0)
    // gives an empty array instead of failing if there is no first part.
    const QList<QByteArray> parts = response.header("Content-Type").split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        // An index of -1 (no "=") or 0 (no name before it) is not a parameter. If charset is given
        // twice, the later one wins.
        if (equals > 0 && parameter.left(equals).trimmed().toLower() == "charset") {
            charset = parameter.mid(equals + 1).trimmed();
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }

    // A default-constructed decoder is invalid, and so is one built from an unknown charset name,
    // so the single isValid() test below sends both cases to Latin-1.
    QStringDecoder decoder;
    if (!charset.isEmpty())
        decoder = QStringDecoder(charset.constData());
    else if (mediaType == "application/json")
        decoder = QStringDecoder(QStringConverter::Utf8);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Latin1);
    // decode() does its work while converting to QString, so hasError() means something only after
    // this assignment.
    QString text = decoder.decode(response.body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

HomepageAgentClient::HomepageAgentClient(
    HomepageAgentConnection connection, std::chrono::milliseconds requestTimeout)
    : _connection(std::move(connection))
    , _requestTimeout(requestTimeout)
{
    const bool localOnly = _connection.url.trimmed().isEmpty() && isHttps(_connection.localUrl);
    if (!localOnly && !isHttps(_connection.url))
        throw HomepageAgentException(u"L’adresse du compagnon doit utiliser HTTPS."_s);
    if (!_connection.localUrl.isEmpty() && !isCredentialAllowedUrl(_connection.localUrl))
        throw HomepageAgentException(u"L’adresse locale du compagnon doit appartenir au réseau privé."_s);
    _http = new HttpClient;
}

HomepageAgentClient::~HomepageAgentClient()
{
    // Requests still running end as closed: their coroutines find the lifetime ended whether
    // they resume inside close() or later from the event loop, and touch nothing of this. The
    // HTTP client goes from the event loop: this may run inside a signal of one of its replies,
    // which deleting it now would delete.
    close();
    if (_http)
        _http->deleteLater();
}

void HomepageAgentClient::close()
{
    _lifetime.end();
    if (_http)
        _http->close();
}

HttpHeaders HomepageAgentClient::_headers() const
{
    return {
        { "Authorization", "Bearer " + _connection.token.toUtf8() },
        { "Accept", "application/json" },
        { "Content-Type", "application/json; charset=utf-8" },
    };
}

QStringList HomepageAgentClient::_baseUrls() const
{
    QStringList bases;
    // Only https: the token never goes out in clear, whatever the address.
    const auto add = [&bases](const QString &base) {
        if (isHttps(base) && !bases.contains(base))
            bases.append(base);
    };
    if (_preferred)
        add(*_preferred);
    if (!_connection.localUrl.isEmpty())
        add(_connection.localUrl);
    add(_connection.url);
    return bases;
}

QCoro::Task<OrderedJson> HomepageAgentClient::_request(
    QByteArray method, QString path, std::optional<OrderedJson> body)
{
    std::optional<HomepageAgentException> last;
    const LifetimeWatch open = _lifetime.watch();
    for (const QString &base : _baseUrls()) {
        if (!open.alive())
            break;
        try {
            OrderedJson answer = co_await _requestAt(base, method, path, body);
            if (!open.alive())
                break;
            _preferred = base;
            co_return answer;
        } catch (const HomepageAgentException &error) {
            // The agent answered and refused: another address would refuse the same way.
            if (error.statusCode())
                throw;
            // A certificate to compare says more than an address that did not answer.
            if (!last || last->certificate().isNull() || !error.certificate().isNull())
                last = error;
        }
    }
    // A client closed or gone meanwhile is not touched again.
    if (!open.alive())
        throw last.value_or(HomepageAgentException(unreachable));
    // An older setup that only knew the agent's plain address: say why it is not used.
    if (!_connection.localUrl.isEmpty() && !isHttps(_connection.localUrl) && (!last || last->message() == unreachable))
        throw HomepageAgentException(plainLocalSkipped);
    throw last.value_or(HomepageAgentException(unreachable));
}

QCoro::Task<OrderedJson> HomepageAgentClient::_requestAt(
    QString base, QByteArray method, QString path, std::optional<OrderedJson> body)
{
    if (method != "GET" && method != "POST" && method != "PUT")
        throw HomepageAgentException(u"Méthode HTTP invalide."_s);
    // Every path starts with "/": the agent always sits directly under the host, whatever
    // path the base address carries.
    const QUrl address = QUrl(base).resolved(QUrl(path));

    HttpRequestOptions options;
    options.headers = _headers();
    options.totalTimeout = _requestTimeout;
    // The agent never redirects; a redirect would carry the bearer token to wherever it points.
    options.followRedirects = false;
    // A self-signed agent the user trusted on this origin; the token goes to no other.
    options.certificatePins = CertificatePinStore::installedLookup();

    OrderedJson answer;
    int status = 0;
    try {
        const QByteArray payload
            = method == "GET" ? QByteArray() : json::dump(body.value_or(OrderedJson::object()));
        HttpResponse response;
        if (method == "GET")
            response = co_await _http->get(address, options);
        else
            response = co_await _http->send(method, address, payload, options);
        status = response.status;
        const auto text = decodedBody(response);
        const auto parsed = text ? json::parse(text->toUtf8()) : std::nullopt;
        if (!parsed)
            throw HomepageAgentException(unreachable);
        answer = *parsed;
    } catch (const HttpException &error) {
        // The handshake failed before any byte of the request left: the token is still here.
        const CertificateRefusal &certificate = error.certificate();
        if (certificate.isNull())
            throw HomepageAgentException(unreachable);
        throw HomepageAgentException(
            certificate.changed() ? certificateChanged : certificateUnknown, std::nullopt, certificate, base);
    }

    if (!answer.is_object())
        throw HomepageAgentException(invalidAnswer);
    if (status >= 200 && status <= 299)
        co_return answer;
    std::optional<QString> error;
    try {
        error = json::optionalString(answer, "error");
    } catch (const OrderedJson::exception &) {
        throw HomepageAgentException(unreachable);
    }
    throw HomepageAgentException(error && !error->isEmpty() ? *error : refused, status);
}

OrderedJson HomepageAgentClient::_encodedOrder(const QList<HomepageGroup> &groups)
{
    OrderedJson order = OrderedJson::array();
    for (const HomepageGroup &group : groups) {
        OrderedJson ids = OrderedJson::array();
        for (const HomepageService &service : group.services)
            ids.push_back(json::toStd(service.id));
        OrderedJson entry { { "name", json::toStd(group.name) }, { "serviceIds", std::move(ids) } };
        // A group inside a group is known to the agent by its path, and keeps its place.
        if (!group.path.isEmpty())
            entry["path"] = json::stringArray(group.path);
        order.push_back(std::move(entry));
    }
    return order;
}

QCoro::Task<> HomepageAgentClient::checkHealth()
{
    const OrderedJson answer = co_await _request("GET", u"/v1/health"_s);
    const auto status = answer.find("status");
    // The type is tested before get(), which would throw the JSON library's own exception on a
    // number or null instead of an agent error.
    if (status == answer.end() || !status->is_string() || status->get<std::string>() != "ok")
        throw HomepageAgentException(invalidAnswer);
}

QCoro::Task<HomepageConfiguration> HomepageAgentClient::getConfiguration()
{
    const OrderedJson answer = co_await _request("GET", u"/v1/config"_s);
    co_return HomepageConfiguration::fromJson(answer);
}

QCoro::Task<QList<DockerContainerSummary>> HomepageAgentClient::getContainers()
{
    const OrderedJson answer = co_await _request("GET", u"/v1/containers"_s);
    QList<DockerContainerSummary> containers;
    const auto array = answer.find("containers");
    // Absent or null means no containers. Elements that are not objects are skipped, but an object
    // with a bad member makes fromJson throw and the whole call fail.
    if (array != answer.end() && !array->is_null()) {
        if (!array->is_array())
            throw FormatException(invalidAnswer);
        for (const OrderedJson &element : *array) {
            if (element.is_object())
                containers.append(DockerContainerSummary::fromJson(element));
        }
    }
    co_return containers;
}

QCoro::Task<HomepagePreview> HomepageAgentClient::preview(
    QString action, QString revision, HomepageService service)
{
    // `revision` is the one that came with the configuration being changed. The body matches that
    // of apply() except for "confirm", so what is previewed is what would be applied.
    const OrderedJson body { { "revision", json::toStd(revision) }, { "action", json::toStd(action) },
        { "service", service.toMutationJson() } };
    const OrderedJson answer = co_await _request("POST", u"/v1/preview"_s, body);
    co_return HomepagePreview::fromJson(answer);
}

QCoro::Task<HomepageConfiguration> HomepageAgentClient::apply(
    QString action, QString revision, HomepageService service)
{
    const OrderedJson body { { "revision", json::toStd(revision) }, { "action", json::toStd(action) },
        { "confirm", true }, { "service", service.toMutationJson() } };
    const OrderedJson answer = co_await _request("PUT", u"/v1/config"_s, body);
    co_return HomepageConfiguration::fromJson(answer);
}

QCoro::Task<HomepagePreview> HomepageAgentClient::previewOrder(QList<HomepageGroup> groups, QString revision)
{
    const OrderedJson body { { "revision", json::toStd(revision) }, { "action", "reorder" },
        { "order", _encodedOrder(groups) } };
    const OrderedJson answer = co_await _request("POST", u"/v1/preview"_s, body);
    HomepagePreview preview = HomepagePreview::fromJson(answer);
    // A reorder concerns no single service, so one present in the answer is dropped.
    preview.service.reset();
    co_return preview;
}

QCoro::Task<HomepageConfiguration> HomepageAgentClient::applyOrder(
    QList<HomepageGroup> groups, QString revision)
{
    const OrderedJson body { { "revision", json::toStd(revision) }, { "action", "reorder" },
        { "confirm", true }, { "order", _encodedOrder(groups) } };
    const OrderedJson answer = co_await _request("PUT", u"/v1/config"_s, body);
    co_return HomepageConfiguration::fromJson(answer);
}

QCoro::Task<QList<HomepageBackup>> HomepageAgentClient::getBackups()
{
    const OrderedJson answer = co_await _request("GET", u"/v1/backups"_s);
    QList<HomepageBackup> backups;
    const auto array = answer.find("backups");
    // Read like the containers: one malformed backup object fails the whole list with a
    // FormatException, not an agent error.
    if (array != answer.end() && !array->is_null()) {
        if (!array->is_array())
            throw FormatException(invalidAnswer);
        for (const OrderedJson &element : *array) {
            if (element.is_object())
                backups.append(HomepageBackup::fromJson(element));
        }
    }
    co_return backups;
}

QCoro::Task<HomepageConfiguration> HomepageAgentClient::rollback(QString backupId)
{
    // Unlike apply(), a rollback sends no revision: the backup's id alone says what to restore.
    const OrderedJson body { { "backupId", json::toStd(backupId) }, { "confirm", true } };
    const OrderedJson answer = co_await _request("POST", u"/v1/rollback"_s, body);
    co_return HomepageConfiguration::fromJson(answer);
}

QCoro::Task<SharedEndpointConfiguration> HomepageAgentClient::getEndpointConfiguration()
{
    const OrderedJson answer = co_await _request("GET", u"/v1/endpoints"_s);
    co_return SharedEndpointConfiguration::fromJson(answer);
}

QCoro::Task<> HomepageAgentClient::previewEndpointConfiguration(SharedEndpointConfiguration configuration)
{
    const OrderedJson body = configuration.toMutationJson(false);
    // The answer's content is ignored; returning without an exception is the agent's approval.
    co_await _request("POST", u"/v1/endpoints/preview"_s, body);
}

QCoro::Task<SharedEndpointConfiguration> HomepageAgentClient::applyEndpointConfiguration(
    SharedEndpointConfiguration configuration)
{
    const OrderedJson body = configuration.toMutationJson(true);
    const OrderedJson answer = co_await _request("PUT", u"/v1/endpoints"_s, body);
    co_return SharedEndpointConfiguration::fromJson(answer);
}

QCoro::Task<HomepageEndpointTest> HomepageAgentClient::testEndpoint(
    QString url, std::chrono::milliseconds limit)
{
    const QString trimmed = url.trimmed();
    const auto address = parseAddress(trimmed);
    const QString scheme = address ? address->url.scheme().toLower() : QString();
    if (!address || !address->hasAuthority || (scheme != u"http" && scheme != u"https"))
        throw HomepageAgentException(u"Adresse HTTP(S) invalide."_s);

    QElapsedTimer stopwatch;
    stopwatch.start();
    // Deleted from the event loop, like the probe's client: we resume inside its reply's signal.
    auto *client = new HttpClient;
    HttpRequestOptions options;
    options.headers = { { "Accept", "text/html,*/*" } };
    options.totalTimeout = limit;
    options.discardBody = true;
    options.certificatePins = CertificatePinStore::installedLookup();
    HomepageEndpointTest result;
    try {
        const HttpResponse response = co_await client->get(address->url, options);
        // 401, 403 and 404 still prove that something answers at that address.
        result.reachable = response.status < 500;
        if (!result.reachable) {
            result.reason = u"test_server_error"_s;
            result.status = response.status;
        }
    } catch (const HttpException &error) {
        result.reason = error.isTimeout() ? u"test_timed_out"_s
            : error.kind() == HttpException::Kind::Tls ? u"test_tls_refused"_s
                                                       : u"test_connection_failed"_s;
    }
    result.elapsed = std::chrono::milliseconds(stopwatch.elapsed());
    client->close();
    client->deleteLater();
    co_return result;
}
