/*
 * Reads or changes a homepage through its agent and turns the answer into one JSON document. The
 * function that agentCommands hands over checks the words, reads the token, builds one client and
 * runs a coroutine on it to its end: ask for the plain reads, change for a preview or an apply.
 * serviceOf and orderOf turn options into request records, and the describe overloads turn answers
 * into JSON. Wrong words throw CliUsageError, while an unreadable token file or an unknown id
 * throws std::runtime_error; cli/main.cpp maps these to exit codes 2 and 1.
 */
#include "cli/cli.h"
#include "homepage_admin/homepage_agent_client.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The token is read from a file so that it never shows in the process list or the shell
// history; it is never printed.
QString readToken(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the token file: " + path.toStdString());
    // Only the first line counts, and trimming drops its line break: a file holding "abc\n" gives
    // "abc". An empty file and a blank first line both come out empty and are refused by the next
    // check.
    const QString token = QString::fromUtf8(file.readLine()).trimmed();
    if (token.isEmpty())
        throw std::runtime_error("the token file is empty: " + path.toStdString());
    return token;
}

// Keeps a value that is absent apart from one that is an empty text: the first prints as null, the
// second as "".
OrderedJson optionalText(const std::optional<QString> &text)
{
    return text ? OrderedJson(text->toStdString()) : OrderedJson(nullptr);
}

// The id written here is the one --id takes in preview and apply. The group path is left out and
// added by the configuration overload, so the service shown with a preview has no "groupPath".
OrderedJson describe(const HomepageService &service)
{
    return { { "id", service.id.toStdString() }, { "group", service.group.toStdString() },
        { "name", service.name.toStdString() }, { "href", service.href.toStdString() },
        { "description", service.description.toStdString() }, { "icon", service.icon.toStdString() },
        { "container", service.container.toStdString() }, { "server", service.server.toStdString() },
        { "hasWidget", service.hasWidget } };
}

OrderedJson pathOf(const QStringList &names)
{
    // Starts as an array because a default OrderedJson is null, and an empty list has to print as
    // [].
    OrderedJson path = OrderedJson::array();
    for (const QString &name : names)
        path.push_back(name.toStdString());
    return path;
}

// The groups as before, then the groups inside groups with their paths (their services carry
// "groupPath" too), when the agent lists them.
OrderedJson describe(const HomepageConfiguration &configuration)
{
    // Serves the top-level and the nested list alike, so both print in the same shape. A path is
    // written only where there is one, which leaves plain groups and services without an extra
    // key.
    const auto describeGroups = [](const QList<HomepageGroup> &list) {
        OrderedJson groups = OrderedJson::array();
        for (const HomepageGroup &group : list) {
            OrderedJson services = OrderedJson::array();
            for (const HomepageService &service : group.services) {
                OrderedJson described = describe(service);
                if (!service.groupPath.isEmpty())
                    described["groupPath"] = pathOf(service.groupPath);
                services.push_back(std::move(described));
            }
            OrderedJson described { { "name", group.name.toStdString() } };
            if (!group.path.isEmpty())
                described["path"] = pathOf(group.path);
            // Added after the path because OrderedJson prints keys in the order they were
            // inserted: name, path, services.
            described["services"] = std::move(services);
            groups.push_back(std::move(described));
        }
        return groups;
    };
    OrderedJson described { { "revision", configuration.revision.toStdString() }, { "groups", describeGroups(configuration.groups) } };
    // The key is missing when the agent does not offer nested groups and an empty array when it
    // offers them but has none, so a script can tell the two cases apart.
    if (configuration.nestedGroupsOffered)
        described["nestedGroups"] = describeGroups(configuration.nestedGroups);
    return described;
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
    // The time keeps its milliseconds, so backups made within the same second can still be told
    // apart.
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

// Picks the describe overload by the record type. An overload for a new record type has to be
// declared above this template, since the lookup does not find one that comes later in the unnamed
// namespace.
template<typename Record>
OrderedJson describeAll(const QList<Record> &records)
{
    OrderedJson array = OrderedJson::array();
    for (const Record &record : records)
        array.push_back(describe(record));
    return array;
}

// Makes the one request that belongs to the action. The action is taken by value so that the
// coroutine owns its copy across suspensions; the client is a reference and has to outlive the
// task, which the caller ensures by waiting for the end.
QCoro::Task<OrderedJson> ask(HomepageAgentClient &client, QString action)
{
    OrderedJson result;
    if (action == u"health") {
        // The check returns nothing to print. Getting past it without an exception is the success,
        // and the "ok" is written here, not copied from the agent.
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
        // Stands for "endpoints" but takes any other word too, so agentCommands has to refuse
        // unknown actions before it calls ask. A new action needs its own branch here as well as a
        // place in that list.
        const SharedEndpointConfiguration configuration = co_await client.getEndpointConfiguration();
        result = describe(configuration);
    }
    co_return result;
}

// The service a change names: for "add" the fields given, for "edit" the current entry with the
// fields given, for "delete" the current entry.
HomepageService serviceOf(const HomepageConfiguration &configuration, const QString &kind, const QStringList &arguments)
{
    HomepageService service;
    if (kind != u"add") {
        const auto id = optionValue(arguments, u"--id"_s);
        if (!id)
            throw CliUsageError(u"agent "_s + kind + u" needs --id ID"_s);
        bool found = false;
        // The id is looked up in the top-level groups and then in the nested ones, without
        // stopping at a match. Should two entries share an id, the last one found is used.
        for (const QList<HomepageGroup> *groups : { &configuration.groups, &configuration.nestedGroups }) {
            for (const HomepageGroup &group : *groups) {
                for (const HomepageService &candidate : group.services) {
                    if (candidate.id == *id) {
                        service = candidate;
                        found = true;
                    }
                }
            }
        }
        if (!found)
            throw std::runtime_error("no service has the id " + id->toStdString());
    }
    // A delete sends the entry as the agent listed it, so field options such as --name have no
    // effect on it.
    if (kind == u"delete")
        return service;
    // Pairs each option with the member it fills, so one loop serves add and edit. For an edit, an
    // option that is absent leaves the current value: with only --name given, href, icon and the
    // rest go back unchanged.
    const std::pair<const char *, QString HomepageService::*> fields[] = {
        { "--group", &HomepageService::group }, { "--name", &HomepageService::name },
        { "--href", &HomepageService::href }, { "--description", &HomepageService::description },
        { "--icon", &HomepageService::icon }, { "--container", &HomepageService::container },
    };
    for (const auto &[option, member] : fields) {
        if (const auto value = optionValue(arguments, QString::fromLatin1(option)))
            service.*member = *value;
    }
    // A service in a group inside a group stays there unless --group names a top-level group.
    if (optionValue(arguments, u"--group"_s))
        service.groupPath.clear();
    // Tested after the options are copied in, because an add starts from an empty record. This
    // also refuses a --group or --name whose value is empty.
    if (kind == u"add" && (service.group.isEmpty() || service.name.isEmpty()))
        throw CliUsageError(u"agent add needs --group and --name"_s);
    return service;
}

// --order '[{"name": "Media", "serviceIds": ["...", ...]}, ...]', the groups in their new order.
QList<HomepageGroup> orderOf(const QStringList &arguments)
{
    // A missing option and text that does not parse both leave parsed empty, so one check covers
    // them together with JSON that is not an array.
    const auto order = optionValue(arguments, u"--order"_s);
    const auto parsed = order ? json::parse(order->toUtf8()) : std::nullopt;
    if (!parsed || !parsed->is_array())
        throw CliUsageError(u"agent reorder needs --order JSON: [{\"name\", \"serviceIds\": [...]}, ...]"_s);
    QList<HomepageGroup> groups;
    for (const OrderedJson &entry : *parsed) {
        // The tests go from left to right for a reason: reading a key with [] on a const object
        // requires the key to exist, so contains has to come before is_string.
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
            throw CliUsageError(u"each group of --order needs a \"name\""_s);
        HomepageGroup group { QString::fromStdString(entry["name"].get<std::string>()), {} };
        // A group without "serviceIds" is accepted and gets no services.
        for (const OrderedJson &id : entry.value("serviceIds", OrderedJson::array())) {
            if (!id.is_string())
                throw CliUsageError(u"\"serviceIds\" holds the services' ids, as strings"_s);
            // Only the id is filled in, as the new order needs no other field of the service.
            HomepageService service;
            service.id = QString::fromStdString(id.get<std::string>());
            group.services.append(service);
        }
        groups.append(group);
    }
    return groups;
}

// preview|apply of one change, as Manage Homepage makes it: the preview first, then, for an
// apply, the change with the revision the preview was made on. --revision makes it fail (409)
// when services.yaml changed since a preview the script showed.
QCoro::Task<OrderedJson> change(HomepageAgentClient &client, bool apply, QString kind, QStringList arguments)
{
    // Fetched for every kind of change: it supplies the default revision, the current entries that
    // edit and delete start from, and the flags reported with the preview.
    const HomepageConfiguration configuration = co_await client.getConfiguration();
    // With the agent at "r7" and --revision r5, the preview and the apply below both send "r5";
    // without the option both send "r7".
    const QString revision = optionValue(arguments, u"--revision"_s).value_or(configuration.revision);
    OrderedJson result { { "revision", revision.toStdString() } };
    if (kind == u"restore") {
        const auto id = optionValue(arguments, u"--backup"_s);
        if (!id)
            throw CliUsageError(u"agent restore needs --backup ID"_s);
        // The backup is looked up first even for a preview, so an unknown id fails before anything
        // is rolled back and the answer can describe the backup.
        const QList<HomepageBackup> backups = co_await client.getBackups();
        const auto backup = std::find_if(backups.begin(), backups.end(), [&id](const auto &b) { return b.id == *id; });
        if (backup == backups.end())
            throw std::runtime_error("no backup has the id " + id->toStdString());
        result["backup"] = describe(*backup);
        if (apply) {
            const HomepageConfiguration restored = co_await client.rollback(*id);
            // Replaces the revision set at the start with the one that holds after the restore.
            result["revision"] = restored.revision.toStdString();
            result["applied"] = true;
        }
        co_return result;
    }
    // A reorder works on the list of groups and the other kinds on a single service. The one that
    // is not needed stays empty and is never sent.
    const bool reorder = kind == u"reorder";
    const QList<HomepageGroup> order = reorder ? orderOf(arguments) : QList<HomepageGroup>();
    // The agent's word for an edit is "update"; "add" and "delete" go out as typed.
    const QString action = kind == u"edit" ? u"update"_s : kind;
    const HomepageService service = reorder ? HomepageService() : serviceOf(configuration, kind, arguments);
    // Each co_await a statement of its own: GCC 12 mishandles one inside a conditional expression.
    HomepagePreview preview;
    if (reorder)
        preview = co_await client.previewOrder(order, revision);
    else
        preview = co_await client.preview(action, revision, service);
    // Taken from the preview for an apply too, so the output of an apply also tells what was
    // changed.
    result["summary"] = preview.summary.toStdString();
    if (preview.service)
        result["service"] = describe(*preview.service);
    result["keepsText"] = configuration.keepsText;
    if (reorder)
        result["layoutOrdersGroups"] = configuration.layoutOrdersGroups;
    // Reached only when the preview did not throw. The apply repeats the same order or service
    // with the same revision, so what is applied is what was previewed.
    if (apply) {
        HomepageConfiguration after;
        if (reorder)
            after = co_await client.applyOrder(order, revision);
        else
            after = co_await client.apply(action, revision, service);
        // The revision after the change takes the place of the one it was based on, so a script
        // can pass it as --revision to its next change.
        result["revision"] = after.revision.toStdString();
        result["applied"] = true;
    }
    co_return result;
}

} // namespace

// The list at the end holds every option of all agent actions together. cli/main.cpp refuses any
// other word starting with "--", so a new option has to be added there as well as read in the
// code.
CliCommandGroup agentCommands()
{
    return { u"agent"_s,
        u"  agent health|config|containers|backups|endpoints --url URL [--local-url URL] --token-file FILE\n"
        u"                                   what the agent answers, as JSON (the token: first line of "
        u"FILE)\n"
        u"  agent test-endpoint URL          {\"reachable\", \"ms\"}: does the address answer from here\n"
        u"  agent preview|apply add|edit|delete|reorder|restore --url URL [--local-url URL] --token-file FILE\n"
        u"        [--id ID] [--group G] [--name N] [--href H] [--description D] [--icon I] [--container C]\n"
        u"        [--order JSON] [--backup ID] [--revision R]\n"
        u"                                   a change as Manage Homepage makes it: the agent's preview\n"
        u"                                   (summary, service), and for apply the change made on the\n"
        u"                                   revision previewed; edit keeps the fields not given\n"_s,
        [](CliContext &, const QStringList &arguments) -> OrderedJson {
            const QString action = takeArgument(arguments, 0, "agent action");
            // Handled before the other checks because it needs neither --url nor a token, only the
            // address to try.
            if (action == u"test-endpoint") {
                const HomepageEndpointTest test
                    = awaitBlocking(HomepageAgentClient::testEndpoint(takeArgument(arguments, 1, "URL")));
                OrderedJson result;
                result["reachable"] = test.reachable;
                result["ms"] = qint64(test.elapsed.count());
                // The key "reason" appears only when the test gives one.
                if (!test.reason.isEmpty())
                    result["reason"] = test.reason.toStdString();
                return result;
            }
            // Only preview and apply have a second word. For the reads kind stays empty, and each
            // of the two checks below looks only at its own case.
            const bool changes = action == u"preview" || action == u"apply";
            const QString kind = changes ? takeArgument(arguments, 1, "change (add, edit, delete, reorder, restore)") : QString();
            if (changes
                && !QStringList { u"add"_s, u"edit"_s, u"delete"_s, u"reorder"_s, u"restore"_s }.contains(kind))
                throw CliUsageError(u"unknown change: "_s + kind);
            if (!changes
                && !QStringList { u"health"_s, u"config"_s, u"containers"_s, u"backups"_s, u"endpoints"_s }
                        .contains(action))
                throw CliUsageError(u"unknown agent action: "_s + action);
            const auto url = optionValue(arguments, u"--url"_s);
            const auto tokenFile = optionValue(arguments, u"--token-file"_s);
            if (!url || !tokenFile)
                throw CliUsageError(u"agent "_s + action + u" needs --url and --token-file"_s);
            // The token file is read only after the words have passed, so a wrong command line is
            // reported before a missing file. Without --local-url the client gets an empty local
            // address.
            HomepageAgentClient client(
                { *url, optionValue(arguments, u"--local-url"_s).value_or(QString()), readToken(*tokenFile) });
            // Both coroutines hold a reference to the client, which stays valid because
            // awaitBlocking returns only once the task has ended.
            OrderedJson result = changes ? awaitBlocking(change(client, action == u"apply", kind, arguments))
                                         : awaitBlocking(ask(client, action));
            client.close();
            return result;
        },
        { u"--url"_s, u"--token-file"_s, u"--local-url"_s, u"--id"_s, u"--group"_s, u"--name"_s, u"--href"_s,
            u"--description"_s, u"--icon"_s, u"--container"_s, u"--order"_s, u"--backup"_s, u"--revision"_s } };
}
