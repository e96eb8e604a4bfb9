// The companion agent on arbitrary input. The first byte chooses what the rest is:
// - 'Y': a services.yaml: it reads or is refused with the agent's message, and whatever it reads
//   it writes back in a form that reads again as the same groups and services; the agent's
//   one-pass reading of YAML builds the same tree as yaml-cpp's own loader;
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
#include <QTemporaryDir>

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
    QByteArray written;
    try {
        written = document.serialize();
    } catch (const AgentError &) {
        return; // a tree the emitter cannot write is refused, not written
    }
    const std::optional<ServicesDocument> back = readDocument(written);
    if (!back || back->groups() != document.groups())
        std::abort();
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
        checkWritten(*document);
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
