#include "cli/cli.h"
#include "homepage_admin/homepage_agent_client.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// The token is read from a file so that it never shows in the process list or the shell
// history; it is never printed.
QString readToken(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the token file: " + path.toStdString());
    const QString token = QString::fromUtf8(file.readLine()).trimmed();
    if (token.isEmpty())
        throw std::runtime_error("the token file is empty: " + path.toStdString());
    return token;
}

OrderedJson optionalText(const std::optional<QString> &text)
{
    return text ? OrderedJson(text->toStdString()) : OrderedJson(nullptr);
}

OrderedJson describe(const HomepageService &service)
{
    return { { "id", service.id.toStdString() }, { "group", service.group.toStdString() },
        { "name", service.name.toStdString() }, { "href", service.href.toStdString() },
        { "description", service.description.toStdString() }, { "icon", service.icon.toStdString() },
        { "container", service.container.toStdString() }, { "server", service.server.toStdString() },
        { "hasWidget", service.hasWidget } };
}

OrderedJson describe(const HomepageConfiguration &configuration)
{
    OrderedJson groups = OrderedJson::array();
    for (const HomepageGroup &group : configuration.groups) {
        OrderedJson services = OrderedJson::array();
        for (const HomepageService &service : group.services)
            services.push_back(describe(service));
        groups.push_back({ { "name", group.name.toStdString() }, { "services", std::move(services) } });
    }
    return { { "revision", configuration.revision.toStdString() }, { "groups", std::move(groups) } };
}

OrderedJson describe(const DockerContainerSummary &container)
{
    OrderedJson ports = OrderedJson::array();
    for (const qint64 port : container.publishedPorts)
        ports.push_back(port);
    return { { "name", container.name.toStdString() }, { "state", container.state.toStdString() },
        { "homepageName", optionalText(container.homepageName) },
        { "homepageGroup", optionalText(container.homepageGroup) },
        { "homepageIcon", optionalText(container.homepageIcon) },
        { "homepageHref", optionalText(container.homepageHref) }, { "publishedPorts", std::move(ports) } };
}

OrderedJson describe(const HomepageBackup &backup)
{
    return { { "id", backup.id.toStdString() },
        { "createdAt", backup.createdAt.toString(Qt::ISODateWithMs).toStdString() },
        { "bytes", backup.bytes } };
}

OrderedJson describe(const SharedEndpointConfiguration &configuration)
{
    OrderedJson mappings = OrderedJson::array();
    for (const ServiceEndpointMapping &mapping : configuration.serviceMappings)
        mappings.push_back(mapping.toJson());
    return { { "revision", configuration.revision.toStdString() }, { "configured", configuration.configured },
        { "homeUrl", configuration.homeUrl.toStdString() },
        { "localHomeUrl", configuration.localHomeUrl.toStdString() },
        { "automaticNetwork", configuration.automaticNetwork }, { "serviceMappings", std::move(mappings) } };
}

template<typename Record>
OrderedJson describeAll(const QList<Record> &records)
{
    OrderedJson array = OrderedJson::array();
    for (const Record &record : records)
        array.push_back(describe(record));
    return array;
}

QCoro::Task<OrderedJson> ask(HomepageAgentClient &client, QString action)
{
    OrderedJson result;
    if (action == u"health") {
        co_await client.checkHealth();
        result = { { "status", "ok" } };
    } else if (action == u"config") {
        const HomepageConfiguration configuration = co_await client.getConfiguration();
        result = describe(configuration);
    } else if (action == u"containers") {
        const QList<DockerContainerSummary> containers = co_await client.getContainers();
        result = describeAll(containers);
    } else if (action == u"backups") {
        const QList<HomepageBackup> backups = co_await client.getBackups();
        result = describeAll(backups);
    } else {
        const SharedEndpointConfiguration configuration = co_await client.getEndpointConfiguration();
        result = describe(configuration);
    }
    co_return result;
}

} // namespace

CliCommandGroup agentCommands()
{
    return { u"agent"_s,
        u"  agent health|config|containers|backups|endpoints --url URL [--local-url URL] --token-file FILE\n"
        u"                                   what the agent answers, as JSON (the token: first line of "
        u"FILE)\n"
        u"  agent test-endpoint URL          {\"reachable\", \"ms\"}: does the address answer from here\n"_s,
        [](CliContext &, const QStringList &arguments) -> OrderedJson {
            const QString action = takeArgument(arguments, 0, "agent action");
            if (action == u"test-endpoint") {
                const HomepageEndpointTest test
                    = awaitBlocking(HomepageAgentClient::testEndpoint(takeArgument(arguments, 1, "URL")));
                OrderedJson result;
                result["reachable"] = test.reachable;
                result["ms"] = qint64(test.elapsed.count());
                return result;
            }
            if (!QStringList { u"health"_s, u"config"_s, u"containers"_s, u"backups"_s, u"endpoints"_s }
                     .contains(action))
                throw CliUsageError(u"unknown agent action: "_s + action);
            const auto url = optionValue(arguments, u"--url"_s);
            const auto tokenFile = optionValue(arguments, u"--token-file"_s);
            if (!url || !tokenFile)
                throw CliUsageError(u"agent "_s + action + u" needs --url and --token-file"_s);
            HomepageAgentClient client(
                { *url, optionValue(arguments, u"--local-url"_s).value_or(QString()), readToken(*tokenFile) });
            OrderedJson result = awaitBlocking(ask(client, action));
            client.close();
            return result;
        },
        { u"--url"_s, u"--token-file"_s, u"--local-url"_s } };
}
