/*
 * An agent that lives in memory: requests come in over HTTP and are answered from JSON members
 * that tests can read and replace. Both listeners reduce a connection to a TestHttpRequest and
 * give it to handle(), which records it, looks for a canned answer, checks the token and then
 * routes it. Changes are worked out on a copy of the groups, so a preview and a refused change
 * leave the state alone; an applied one first stores a snapshot that a rollback can restore.
 * Configuration and endpoints hold separate revisions but draw their numbers from one counter.
 * useTls() replaces the slow listener, so it has to come before start().
 */
#include "support/fixture_agent.h"

#include <QDateTime>
#include <QSslServer>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

OrderedJson initialConfiguration()
{
    return OrderedJson::parse(R"({"revision":"r1","groups":[
        {"name":"Media","services":[{"id":"media-plex","group":"Media","name":"Plex",
          "href":"http://192.168.1.20:32400/web","description":"Films","icon":"plex.png",
          "container":"plex","server":"","hasWidget":true}]},
        {"name":"Tools","services":[{"id":"tools-qbittorrent","group":"Tools","name":"qBittorrent",
          "href":"http://192.168.1.20:8080","description":"","icon":"qbittorrent.png",
          "container":"qbittorrent","server":"","hasWidget":false}]}]})");
}

OrderedJson initialContainers()
{
    return OrderedJson::parse(R"([
        {"id":"3f2a","name":"plex","image":"plexinc/pms-docker","state":"running",
         "homepageName":"Plex","homepageGroup":"Media","publishedPorts":[32400]},
        {"id":"9c1d","name":"qbittorrent","image":"linuxserver/qbittorrent","state":"exited",
         "publishedPorts":[8080,6881]}])");
}

OrderedJson initialEndpoints()
{
    return OrderedJson::parse(R"({"revision":"e1","configured":false,"homeUrl":"","localHomeUrl":"",
        "automaticNetwork":true,"serviceMappings":[]})");
}

// A missing member and one of another type both read as an empty string. Comparisons built on this
// therefore treat two objects that both lack the member as equal, for example a request and a
// configuration without "revision".
QString text(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                       : QString();
}

QString quoted(const QString &name)
{
    return u"« "_s + name + u" »"_s;
}

} // namespace

FixtureAgent::Answer FixtureAgent::Answer::json(const OrderedJson &value, int status)
{
    return { status, "application/json", json::dump(value) };
}

FixtureAgent::Answer FixtureAgent::Answer::encoded(
    const OrderedJson &value, const char *charset, QByteArray mediaType, int status)
{
    // The same charset name drives the encoder and the header, so the announced charset matches
    // the bytes. With "ISO-8859-1" the type reads "application/json; charset=ISO-8859-1".
    QStringEncoder encoder(charset);
    const QByteArray body = encoder(json::dumpString(value));
    return { status, mediaType + "; charset=" + charset, body };
}

FixtureAgent::Answer FixtureAgent::Answer::raw(QByteArray body, QByteArray contentType, int status)
{
    return { status, std::move(contentType), std::move(body) };
}

FixtureAgent::Answer FixtureAgent::Answer::error(const QString &message, int status)
{
    return json(OrderedJson { { "error", json::toStd(message) } }, status);
}

FixtureAgent::FixtureAgent(QByteArray token, QObject *parent)
    : QObject(parent)
    , configuration(initialConfiguration())
    , containers(initialContainers())
    , endpoints(initialEndpoints())
    , _token(std::move(token))
{
    // No route is registered on the quick server here, so its requests reach handle() through the
    // fallback.
    _server.setFallback([this](const TestHttpRequest &request) {
        const Answer answer = handle(request);
        return TestHttpReply { answer.status, { { "Content-Type", answer.contentType } }, answer.body };
    });
    _slow = std::make_unique<QTcpServer>();
    connect(_slow.get(), &QTcpServer::newConnection, this, &FixtureAgent::_onSlowConnection);
}

FixtureAgent::~FixtureAgent() = default;

void FixtureAgent::useTls(const QSslConfiguration &configuration)
{
    _server.useTls(configuration);
    auto slow = std::make_unique<QSslServer>();
    slow->setSslConfiguration(configuration);
    // With TLS a connection is pending once its handshake is done.
    connect(slow.get(), &QTcpServer::pendingConnectionAvailable, this, &FixtureAgent::_onSlowConnection);
    // The assignment destroys the plain server together with its signal connection. A port it was
    // already listening on would be lost with it.
    _slow = std::move(slow);
    _tls = true;
}

bool FixtureAgent::start(quint16 port)
{
    // The slow listener is only tried once the quick one listens. It takes port 0, so its real
    // port has to be read back through slowUrl().
    return _server.start(port) && _slow->listen(QHostAddress::LocalHost, 0);
}

QUrl FixtureAgent::url(const QString &path) const
{
    return _server.url(path);
}

QUrl FixtureAgent::slowUrl(const QString &path) const
{
    // The port is 0 until the slow listener listens, so the address is of use only after start()
    // has succeeded.
    return QUrl((_tls ? u"https"_s : u"http"_s) + u"://127.0.0.1:"_s + QString::number(_slow->serverPort()) + path);
}

void FixtureAgent::setAnswer(const QByteArray &method, const QString &path, Answer answer)
{
    // The key must have the form that handle() builds, such as "GET /v1/config". A second call for
    // the same method and path replaces the first answer.
    _answers.insert(QString::fromLatin1(method) + u' ' + path, std::move(answer));
}

qsizetype FixtureAgent::requestCount(const QString &path) const
{
    return std::count_if(_requests.begin(), _requests.end(),
        [&path](const TestHttpRequest &request) { return request.path == path; });
}

FixtureAgent::Answer FixtureAgent::handle(const TestHttpRequest &request)
{
    // Recorded before any check, so requests that end in a 401 or get a canned answer count in
    // requestCount() too.
    _requests.append(request);
    const QString key = QString::fromLatin1(request.method) + u' ' + request.path;
    if (const auto answer = _answers.constFind(key); answer != _answers.constEnd())
        return *answer;
    // The whole header value is compared, so another scheme or a differently written "Bearer" is
    // refused as well.
    if (request.header("Authorization") != "Bearer " + _token)
        return Answer::error(u"Authentification requise."_s, 401);
    return _route(request);
}

FixtureAgent::Answer FixtureAgent::_route(const TestHttpRequest &request)
{
    const QByteArray &method = request.method;
    const QString &path = request.path;
    // Stays an empty object for methods other than POST and PUT. For those two the body is checked
    // before the path, so a POST of broken JSON to an unknown route gets 400, not 404.
    OrderedJson body = OrderedJson::object();
    if (method == "POST" || method == "PUT") {
        const auto parsed = json::parse(request.body);
        if (!parsed)
            return Answer::error(u"JSON invalide."_s, 400);
        if (!parsed->is_object())
            return Answer::error(u"Objet JSON attendu."_s, 400);
        body = *parsed;
    }

    if (method == "GET" && path == u"/v1/health")
        return Answer::json({ { "status", "ok" } });
    if (method == "GET" && path == u"/v1/config")
        return Answer::json(configuration);
    if (method == "POST" && path == u"/v1/preview")
        return _changeConfiguration(body, false);
    if (method == "PUT" && path == u"/v1/config")
        return _changeConfiguration(body, true);
    if (method == "GET" && path == u"/v1/containers")
        return Answer::json({ { "containers", containers } });
    if (method == "GET" && path == u"/v1/backups")
        return Answer::json({ { "backups", backups } });
    if (method == "POST" && path == u"/v1/rollback") {
        // A missing "confirm" reads as null. Only the JSON boolean true passes; the string "true"
        // or the number 1 does not.
        if (body.value("confirm", OrderedJson()) != true)
            return Answer::error(u"Confirmation explicite requise."_s, 400);
        const QString id = text(body, "backupId");
        if (!_snapshots.contains(id))
            return Answer::error(u"Sauvegarde introuvable."_s, 404);
        // The snapshot brings back its old revision, which the next line replaces. After one
        // change from r1 to r2, rolling back to backup-1 gives the content of r1 under r3, so a
        // client still holding r1 or r2 gets a 409. The snapshot stays stored and no new backup is
        // recorded.
        configuration = _snapshots.value(id);
        configuration["revision"] = json::toStd(_nextRevision());
        return Answer::json(configuration);
    }
    if (method == "GET" && path == u"/v1/endpoints")
        return Answer::json(endpoints);
    if (method == "POST" && path == u"/v1/endpoints/preview")
        return _changeEndpoints(body, false);
    if (method == "PUT" && path == u"/v1/endpoints")
        return _changeEndpoints(body, true);
    return Answer::error(u"Route introuvable."_s, 404);
}

FixtureAgent::Answer FixtureAgent::_changeConfiguration(const OrderedJson &body, bool apply)
{
    // Checked before the confirmation, so a stale PUT without "confirm" gets 409 rather than 400.
    if (text(body, "revision") != text(configuration, "revision"))
        return Answer::error(u"La configuration a changé. Rechargez avant de continuer."_s, 409);
    if (apply && body.value("confirm", OrderedJson()) != true)
        return Answer::error(u"Confirmation explicite requise."_s, 400);

    // A copy: each early return below leaves `configuration` as it was, even when the copy is
    // already half changed.
    OrderedJson groups = configuration.value("groups", OrderedJson::array());
    const QString action = text(body, "action");
    QString summary;
    // Remains null for "reorder", which is how the preview knows to leave out "service".
    OrderedJson changed;

    if (action == u"reorder") {
        const auto order = body.find("order");
        if (order == body.end() || !order->is_array())
            return Answer::error(u"Ordre des groupes manquant."_s, 400);
        // The new list is built from the order alone, so a group left out of a shorter order would
        // disappear.
        if (order->size() != groups.size())
            return Answer::error(u"La liste des groupes est incomplète."_s, 400);
        OrderedJson reordered = OrderedJson::array();
        for (const OrderedJson &entry : *order) {
            const auto group = std::find_if(groups.begin(), groups.end(),
                [&](const OrderedJson &candidate) { return text(candidate, "name") == text(entry, "name"); });
            if (group == groups.end() || !entry.contains("serviceIds") || !entry["serviceIds"].is_array())
                return Answer::error(u"Groupe invalide."_s, 400);
            OrderedJson services = OrderedJson::array();
            // Ids are looked up only in the group of the same name, so a reorder cannot move a
            // service to another group. An id that is not found adds nothing and shows in the
            // count below: for a group of two services, one known and one unknown id give 1
            // against 2 and a 400.
            for (const OrderedJson &id : entry["serviceIds"]) {
                for (const OrderedJson &candidate : (*group)["services"]) {
                    if (candidate.value("id", OrderedJson()) == id)
                        services.push_back(candidate);
                }
            }
            if (services.size() != (*group)["services"].size())
                return Answer::error(u"La liste des services est incomplète."_s, 400);
            // Copying the whole group keeps its other members; only the order of its services
            // changes.
            OrderedJson moved = *group;
            moved["services"] = services;
            reordered.push_back(moved);
        }
        groups = reordered;
        summary = u"Réorganisation des groupes et services."_s;
    } else if (action == u"add" || action == u"update" || action == u"delete") {
        const auto service = body.find("service");
        if (service == body.end() || !service->is_object())
            return Answer::error(u"Service manquant."_s, 400);
        changed = *service;
        const QString groupName = text(changed, "group");
        const QString id = text(changed, "id");
        // Where the service with this id is now.
        OrderedJson *holder = nullptr;
        // Has a meaning only when `holder` is set, so `holder` must be tested before this is used.
        OrderedJson::iterator existing;
        for (OrderedJson &group : groups) {
            for (auto candidate = group["services"].begin(); candidate != group["services"].end();
                 ++candidate) {
                // An empty id matches nothing, so an update or delete without an id ends in 404
                // instead of hitting a stored service that has no id. The search does not stop at
                // a match: with duplicate ids the last one is taken.
                if (!id.isEmpty() && text(*candidate, "id") == id) {
                    holder = &group;
                    existing = candidate;
                }
            }
        }
        if (action == u"add") {
            // Replaces any id the client sent. Group "Media" and name "Plex" give "media-plex";
            // spaces inside a name are kept.
            changed["id"] = json::toStd(groupName.toLower() + u'-' + text(changed, "name").toLower());
            changed["hasWidget"] = false;
            summary = u"Ajout de "_s + quoted(text(changed, "name")) + u" dans "_s + quoted(groupName) + u'.';
            auto group = std::find_if(groups.begin(), groups.end(),
                [&](const OrderedJson &candidate) { return text(candidate, "name") == groupName; });
            if (group == groups.end()) {
                groups.push_back(
                    { { "name", json::toStd(groupName) }, { "services", OrderedJson::array() } });
                // The push can move the array's storage, so the iterator is taken again from the
                // end, where the new group now is.
                group = groups.end() - 1;
            }
            for (const OrderedJson &candidate : (*group)["services"]) {
                if (text(candidate, "name") == text(changed, "name"))
                    return Answer::error(u"Ce service existe déjà dans ce groupe."_s, 409);
            }
            (*group)["services"].push_back(changed);
        } else {
            if (!holder)
                return Answer::error(u"Service introuvable."_s, 404);
            // Copied now, because the service is erased or overwritten before the change is
            // finished.
            const QString oldName = text(*existing, "name");
            if (action == u"delete") {
                summary = u"Suppression de "_s + quoted(oldName) + u" dans "_s + quoted(text(*holder, "name"))
                    + u'.';
                // A delete needs only the id in the request. The stored service is copied before
                // the erase so that the preview can show it in full.
                changed = *existing;
                (*holder)["services"].erase(existing);
            } else {
                summary = u"Mise à jour de "_s + quoted(oldName) + u" vers "_s + quoted(text(changed, "name"))
                    + u'.';
                // An update replaces the stored service as a whole, so members the client leaves
                // out are gone afterwards. This one is taken from the stored service, whatever the
                // client sent.
                changed["hasWidget"] = existing->value("hasWidget", false);
                // Within the same group the service keeps its position. With another group name it
                // goes to the end of that group, and the old group stays even if it is now empty.
                if (text(*holder, "name") == groupName) {
                    *existing = changed;
                } else {
                    (*holder)["services"].erase(existing);
                    // The erase comes first because adding a group may move the groups in memory,
                    // after which `holder` and `existing` would point to nothing valid.
                    auto group = std::find_if(groups.begin(), groups.end(),
                        [&](const OrderedJson &candidate) { return text(candidate, "name") == groupName; });
                    if (group == groups.end()) {
                        groups.push_back(
                            { { "name", json::toStd(groupName) }, { "services", OrderedJson::array() } });
                        group = groups.end() - 1;
                    }
                    (*group)["services"].push_back(changed);
                }
            }
        }
    } else {
        return Answer::error(u"Action non prise en charge."_s, 400);
    }

    // A preview stops here, before the backup and the counter, so the revision it was made with
    // remains current for the PUT that follows.
    if (!apply) {
        OrderedJson preview { { "summary", json::toStd(summary) } };
        if (!changed.is_null())
            preview["service"] = changed;
        return Answer::json(preview);
    }
    // Numbered from the length of the public list: the first is backup-1, and after a test has put
    // two entries there the next is backup-3. Entries set by a test have no snapshot of their own.
    const QString backupId = u"backup-"_s + QString::number(backups.size() + 1);
    // Taken before the two assignments below, so it holds the groups and the revision from before
    // the change. The "bytes" of the backup measure this same state.
    _snapshots.insert(backupId, configuration);
    backups.push_back({ { "id", json::toStd(backupId) },
        { "createdAt", json::toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)) },
        { "bytes", qint64(json::dump(configuration).size()) } });
    configuration["groups"] = groups;
    configuration["revision"] = json::toStd(_nextRevision());
    return Answer::json(configuration);
}

FixtureAgent::Answer FixtureAgent::_changeEndpoints(const OrderedJson &body, bool apply)
{
    if (text(body, "revision") != text(endpoints, "revision"))
        return Answer::error(u"La configuration a changé. Rechargez avant de continuer."_s, 409);
    // The preview needs no confirmation and does not look at the settings sent; its summary is
    // fixed.
    if (!apply)
        return Answer::json({ { "summary", "Mise à jour des réglages réseau." } });
    if (body.value("confirm", OrderedJson()) != true)
        return Answer::error(u"Confirmation explicite requise."_s, 400);
    // A setting missing from the body keeps its present value, and members other than these four
    // are ignored. Values are stored as sent, with no check of their type.
    for (const char *key : { "homeUrl", "localHomeUrl", "automaticNetwork", "serviceMappings" }) {
        if (body.contains(key))
            endpoints[key] = body[key];
    }
    endpoints["configured"] = true;
    // The counter is shared with _nextRevision(): from the start value 1, a change of the
    // configuration gives r2 and a change of the endpoints after it gives e3.
    endpoints["revision"] = "e" + std::to_string(++_revision);
    return Answer::json(endpoints);
}

QString FixtureAgent::_nextRevision()
{
    return u"r"_s + QString::number(++_revision);
}

void FixtureAgent::_onSlowConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken until the
    // server returns null.
    while (QTcpSocket *socket = _slow->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request may arrive in several pieces. The buffer is shared with the handler below and
        // lives as long as that connection does.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            // One request is served per connection. Later bytes are still read from the socket but
            // have no effect.
            if (socket->property("answered").toBool())
                return;
            const qsizetype headEnd = received->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // Splitting at the line feed leaves a carriage return that trimmed() removes. value()
            // gives an empty array for a missing part, so a broken request line does not read out
            // of range.
            const QList<QByteArray> lines = received->left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            TestHttpRequest request;
            request.method = requestLine.value(0);
            const QUrl target(QString::fromLatin1(requestLine.value(1)));
            request.path = target.path();
            request.query = QUrlQuery(target);
            qint64 length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({ name, value });
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            // With the head ending at byte 120 and a Content-Length of 30, 120 + 4 + 30 = 154
            // bytes are needed. Until then nothing is recorded, and the head is parsed again when
            // more data comes.
            if (received->size() < headEnd + 4 + length)
                return;
            request.body = received->mid(headEnd + 4, length);
            socket->setProperty("answered", true);

            // Runs on arrival, not after the delay. The request is recorded and its change takes
            // effect even if the client gives up or never gets an answer.
            const Answer answer = handle(request);
            // The delay is read once per request, so a later setSlowDelay() does not release one
            // that is already waiting. The socket stays open without a reply.
            if (_slowDelay < 0)
                return;
            // The socket is the timer's context: if the client leaves and the socket is deleted
            // first, the reply is dropped instead of written to a dead object.
            QTimer::singleShot(_slowDelay, socket, [socket, answer, head = request.method == "HEAD"] {
                QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Fixture\r\n";
                if (!answer.contentType.isEmpty())
                    reply += "Content-Type: " + answer.contentType + "\r\n";
                // A HEAD request also gets the length of the full body, though the body itself is
                // left out.
                reply += "Content-Length: " + QByteArray::number(answer.body.size())
                    + "\r\nConnection: close\r\n\r\n";
                if (!head)
                    reply += answer.body;
                socket->write(reply);
                // Closes only after the bytes written above have been sent.
                socket->disconnectFromHost();
            });
        });
    }
}
