// The companion agent on arbitrary input. The first byte chooses what the rest is:
// - 'Y': a services.yaml: it reads or is refused with the agent's message; the agent's one-pass
//   reading of YAML builds the same tree as yaml-cpp's own loader; then each kind of change on
//   its services, in groups inside groups too (an edit, a rename, a move, a delete, an add, a
//   reorder), chosen from the input:
//   each is refused, or the text written reads again as exactly the groups and services expected;
//   never another result;
// - 'H': a whole HTTP request as it comes off the wire: read by the server core's parser, then
//   answered by the agent's API (token check, route, body) with a JSON object;
// - anything else: a request body for each change ("add", "update", "delete", "reorder") on a
//   dashboard of its own, planned and, when accepted, carried out and written; the text written
//   must read again.
// Nothing may crash, and no failure may escape other than as the agent's own refusal.
#include "agent/agent_api.h"
#include "agent/agent_error.h"
#include "agent/agent_token.h"
#include "agent/services_document.h"
#include "agent/yaml_single_document.h"
#include "net/http_request_reader.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray token = "fuzz-token";

const QByteArray dashboard = "# Homepage\n"
                             "- Media:\n"
                             "    - Plex:\n"
                             "        href: http://192.168.1.20:32400/web\n"
                             "        siteMonitor: &m http://192.168.1.20:32400\n"
                             "        widget:\n"
                             "          type: plex\n"
                             "          key: \"0123\"\n"
                             "    - Jellyfin:\n"
                             "        href: http://192.168.1.20:8096\n"
                             "        ping: *m\n"
                             "- Tools:\n"
                             "    - qBittorrent: {href: http://192.168.1.20:8080}\n"
                             "    - Nested:\n"
                             "        - NAS: {}\n"
                             "        - Deeper:\n"
                             "            - Backup: {href: http://192.168.1.21}\n"
                             "- Empty:\n";

// Reads `bytes`; none when the agent refuses them (with a message, never anything else).
std::optional<ServicesDocument> readDocument(QByteArrayView bytes)
{
    try {
        return ServicesDocument::parse(bytes);
    } catch (const AgentError &error) {
        if (error.message().isEmpty())
            std::abort();
        return std::nullopt;
    }
}

// What the agent writes must read again, with the same groups and services.
void checkWritten(const ServicesDocument &document)
{
    const std::optional<ServicesDocument> back = readDocument(document.serialize());
    if (!back || back->groups() != document.groups())
        std::abort();
}

// The groups and services without their ids, which repeated names renumber.
QList<HomepageGroup> withoutIds(QList<HomepageGroup> groups)
{
    for (HomepageGroup &group : groups) {
        for (HomepageService &service : group.services)
            service.id.clear();
    }
    return groups;
}

// How many of `groups` are top-level groups: those come first.
qsizetype topLevelCount(const QList<HomepageGroup> &groups)
{
    return qsizetype(std::count_if(groups.begin(), groups.end(), [](const HomepageGroup &group) { return group.path.isEmpty(); }));
}

OrderedJson bodyOf(const HomepageService &service)
{
    return { { "service", service.toMutationJson() } };
}

// Carries out one change on a copy; whatever is written must read again as `expected`.
void checkChange(const ServicesDocument &document, const QString &action, const OrderedJson &body,
    const std::optional<QList<HomepageGroup>> &expected)
{
    const bool anchors = document.serialize().contains('&');
    ServicesDocument copy = document;
    try {
        copy.apply(copy.plan(action, body));
    } catch (const AgentError &error) {
        if (error.message().isEmpty() || error.status() < 400 || error.status() >= 500)
            std::abort();
        return;
    }
    checkWritten(copy);
    if (expected && !anchors && withoutIds(copy.groups()) != withoutIds(*expected))
        std::abort();
}

// Every kind of change on the services of a document the agent read, chosen by `seed`. Where
// the file has anchors, a change under one reaches its aliases too: the tree check of the apply
// itself covers those, and here only the reading again.
void fuzzDocumentChanges(const ServicesDocument &document, std::size_t seed)
{
    const QList<HomepageGroup> groups = document.groups();
    const QStringList texts { QStringLiteral("x"), QStringLiteral("0123"), QStringLiteral("a: b # c"),
        QStringLiteral("two\nlines\n"), QStringLiteral("{{HOMEPAGE_VAR_FUZZ}}"), QStringLiteral("'quoted\""),
        QStringLiteral(" padded "), QStringLiteral("- dash"), QString() };
    const auto pick = [&seed, &texts]() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return texts.at(qsizetype((seed >> 33) % std::size_t(texts.size())));
    };
    int budget = 6;
    for (qsizetype g = 0; g < groups.size() && budget > 0; ++g) {
        for (qsizetype i = 0; i < groups.at(g).services.size() && budget > 0; ++i, --budget) {
            const HomepageService &current = groups.at(g).services.at(i);
            // An edit of every field the program sends.
            HomepageService edited = current;
            edited.description = pick();
            edited.icon = pick();
            edited.container = pick();
            if (seed & 1)
                edited.name = pick();
            QList<HomepageGroup> expected = groups;
            HomepageService result = edited;
            result.hasWidget = current.hasWidget;
            expected[g].services[i] = result;
            checkChange(document, QStringLiteral("update"), bodyOf(edited), expected);

            // Moved to the last group (nested ones come last), or to a new one.
            HomepageService moved = current;
            moved.group = (seed & 2) ? groups.last().name : QStringLiteral("Fuzz group");
            moved.groupPath = (seed & 2) ? groups.last().path : QStringList();
            expected = groups;
            expected[g].services.removeAt(i);
            const auto target = std::find_if(expected.begin(), expected.end(), [&moved](const HomepageGroup &group) {
                return group.name == moved.group && group.path == moved.groupPath;
            });
            if (target != expected.end())
                target->services.append(moved);
            else
                expected.insert(topLevelCount(expected), { moved.group, { moved }, {} }); // a new top-level group
            checkChange(document, QStringLiteral("update"), bodyOf(moved),
                moved.group == current.group && moved.groupPath == current.groupPath ? std::nullopt : std::optional(expected));

            expected = groups;
            expected[g].services.removeAt(i);
            checkChange(document, QStringLiteral("delete"), bodyOf(current), expected);

            HomepageService added { {}, current.group, QStringLiteral("Fuzz ") + pick(), QStringLiteral("http://10.0.0.1"),
                pick(), {}, {}, {}, false };
            added.groupPath = current.groupPath;
            expected = groups;
            const auto first = std::find_if(expected.begin(), expected.end(), [&added](const HomepageGroup &group) {
                return group.name == added.group && group.path == added.groupPath;
            });
            first->services.append(added);
            checkChange(document, QStringLiteral("add"), bodyOf(added), expected);
        }
    }

    // Every group and every group's services in reverse.
    OrderedJson order = OrderedJson::array();
    QList<HomepageGroup> expected;
    for (qsizetype g = groups.size() - 1; g >= 0; --g) {
        OrderedJson ids = OrderedJson::array();
        HomepageGroup group { groups.at(g).name, {} };
        for (qsizetype i = groups.at(g).services.size() - 1; i >= 0; --i) {
            ids.push_back(groups.at(g).services.at(i).id.toStdString());
            group.services.append(groups.at(g).services.at(i));
        }
        OrderedJson entry { { "name", groups.at(g).name.toStdString() }, { "serviceIds", ids } };
        if (!groups.at(g).path.isEmpty()) {
            OrderedJson path = OrderedJson::array();
            for (const QString &name : groups.at(g).path)
                path.push_back(name.toStdString());
            entry["path"] = std::move(path);
        }
        order.push_back(std::move(entry));
        group.path = groups.at(g).path;
        expected.append(group);
    }
    // Groups that share a name are taken in the file's order, which a reverse would not keep.
    QStringList names;
    for (const HomepageGroup &group : groups)
        names.append(group.name);
    const bool namesRepeat = QSet<QString>(names.begin(), names.end()).size() != names.size();
    // Groups inside groups are listed after the top-level ones in the order of the file, which the
    // reverse changes; the apply's own tree check covers them.
    const bool nested = topLevelCount(groups) != groups.size();
    checkChange(document, QStringLiteral("reorder"), { { "order", order } },
        namesRepeat || nested ? std::nullopt : std::optional(expected));
}

std::string dumped(const YAML::Node &root)
{
    try {
        return YAML::Dump(root);
    } catch (const YAML::Exception &) {
        return "(not writable)";
    }
}

// Whatever the one-pass reading takes, yaml-cpp's loader reads as the very same tree: same
// values, tags, styles and shared aliases, which the dump shows as anchors.
void checkSinglePass(QByteArrayView input)
{
    const std::string text(input.data(), std::size_t(input.size()));
    std::optional<YAML::Node> root;
    try {
        root = readSingleDocument(text);
    } catch (const YAML::Exception &) {
        return;
    }
    if (root && dumped(*root) != dumped(YAML::Load(text)))
        std::abort();
}

void fuzzYaml(QByteArrayView input)
{
    checkSinglePass(input);
    if (const std::optional<ServicesDocument> document = readDocument(input)) {
        (void)document->toJson(QStringLiteral("r"));
        if (document->serialize() != input)
            std::abort(); // read as it is, byte for byte
        fuzzDocumentChanges(*document, std::size_t(qHashBits(input.data(), std::size_t(input.size()))));
    }
}

void fuzzChanges(QByteArrayView input)
{
    static const ServicesDocument document = ServicesDocument::parse(dashboard);
    const auto body = json::parse(input);
    if (!body || !body->is_object())
        return;
    for (const char *action : { "add", "update", "delete", "reorder", "rename" }) {
        ServicesDocument copy = document;
        try {
            const ServicesChange change = copy.plan(QString::fromLatin1(action), *body);
            copy.apply(change);
        } catch (const AgentError &error) {
            if (error.message().isEmpty() || error.status() < 400)
                std::abort();
            continue;
        }
        checkWritten(copy);
        // The document planned on is left as it was read.
        if (document.serialize() != ServicesDocument::parse(dashboard).serialize())
            std::abort();
    }
}

struct Agent
{
    QTemporaryDir folder;
    std::unique_ptr<AgentApi> api;

    Agent()
    {
        QFile services(folder.filePath(QStringLiteral("services.yaml")));
        if (!services.open(QIODevice::WriteOnly) || services.write(dashboard) != dashboard.size())
            std::abort();
        services.close();
        api = std::make_unique<AgentApi>(AgentApi::Options { folder.path(), folder.filePath(QStringLiteral("no-docker")) },
            AgentToken::digest(token));
    }
};

void fuzzRequest(QByteArrayView input)
{
    static Agent agent;
    HttpRequestReader reader(16 * 1024, 64 * 1024);
    reader.feed(input);
    reader.endOfInput();
    if (!reader.headComplete())
        return;
    const HttpServerRequestHead head = reader.head();
    std::optional<HttpServerResponse> response = agent.api->answerHead(head);
    if (!response) {
        if (reader.state() != HttpRequestReader::State::Complete)
            return;
        const auto route = AgentApi::routeOf(head.method, head.path);
        // The container list waits for the engine; every other route answers at once.
        if (!route || *route == AgentApi::Route::Containers)
            return;
        response = agent.api->answerNow(*route, reader.takeBody());
    }
    const auto answer = json::parse(response->body);
    if (!answer || !answer->is_object() || response->status < 200 || response->status > 599)
        std::abort();
    if (response->status >= 400 && response->status != 500 && !answer->contains("error"))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0]) {
    case 'Y':
        fuzzYaml(input);
        break;
    case 'H':
        fuzzRequest(input);
        break;
    default:
        fuzzChanges(input);
        break;
    }
    return 0;
}
