/*
 * Turns the agent's JSON answers into the model records and a service back into the JSON of a
 * change. Each fromJson runs its reads inside reading(), so a bad member ends the whole record
 * with the one format error instead of leaving it half filled. Records nest: a configuration reads
 * its groups, a group its services, and a fault deep inside fails the outermost read. The small
 * helpers decide what absent, null and wrongly typed members mean.
 */
#include "homepage_admin/homepage_agent_models.h"

#include <QRegularExpression>

#include "core/errors.h"

using namespace Qt::StringLiterals;

namespace {

const QString invalidAnswer = u"Réponse du compagnon invalide."_s;

// Any fault of a record the companion sent is one format error.
template<typename Read>
auto reading(const OrderedJson &json, Read read)
{
    return json::readObject(json, invalidAnswer, std::move(read));
}

// A boolean member; false when absent or null.
bool optionalFlag(const OrderedJson &object, const char *key)
{
    const auto member = object.find(key);
    // The order of the tests matters: the end iterator must not be dereferenced, and null would
    // make get<bool> throw. A number such as 1 is not taken as true; it throws.
    return member != object.end() && !member->is_null() && member->get<bool>();
}

// Absent, null and "" all come out as an empty string, so callers cannot tell them apart.
QString optionalText(const OrderedJson &object, const char *key)
{
    return json::optionalString(object, key).value_or(QString());
}

// The member when it is an array; nullopt when absent or null; throws on another type.
const OrderedJson *optionalArray(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    if (!found->is_array())
        throw FormatException(invalidAnswer);
    // Points into `object`, so it is valid only while that JSON lives unchanged.
    return &*found;
}

// An array of strings; the strings only, none when absent.
QStringList stringsOf(const OrderedJson &object, const char *key)
{
    QStringList strings;
    if (const OrderedJson *array = optionalArray(object, key)) {
        // Elements of another type are dropped: ["a", 3, "b"] gives "a" and "b".
        for (const OrderedJson &element : *array) {
            if (element.is_string())
                strings.append(QString::fromStdString(element.get<std::string>()));
        }
    }
    return strings;
}

template<typename Record>
QList<Record> recordsOf(const OrderedJson &object, const char *key)
{
    QList<Record> records;
    if (const OrderedJson *array = optionalArray(object, key)) {
        // Skips only elements that are not objects. An object that lacks a required member throws
        // from its own fromJson, and the whole list is lost, not just that element.
        for (const OrderedJson &element : *array) {
            if (element.is_object())
                records.append(Record::fromJson(element));
        }
    }
    return records;
}

} // namespace

OrderedJson HomepageService::toMutationJson() const
{
    OrderedJson json = OrderedJson::object();
    if (!id.isEmpty())
        json["id"] = json::toStd(id);
    // These seven are written even when empty, as "", so a cleared field is sent as cleared; only
    // `id` and `groupPath` are left out when empty.
    json["group"] = json::toStd(group);
    json["name"] = json::toStd(name);
    json["href"] = json::toStd(href);
    json["description"] = json::toStd(description);
    json["icon"] = json::toStd(icon);
    json["container"] = json::toStd(container);
    json["server"] = json::toStd(server);
    if (!groupPath.isEmpty())
        json["groupPath"] = json::stringArray(groupPath);
    return json;
}

HomepageService HomepageService::fromJson(const OrderedJson &json)
{
    return reading(json, [&json] {
        HomepageService service;
        service.id = json::requiredString(json, "id");
        service.group = json::requiredString(json, "group");
        service.name = json::requiredString(json, "name");
        service.href = optionalText(json, "href");
        service.description = optionalText(json, "description");
        service.icon = optionalText(json, "icon");
        service.container = optionalText(json, "container");
        service.server = optionalText(json, "server");
        service.hasWidget = optionalFlag(json, "hasWidget");
        // Stricter than stringsOf: an element that is not a string makes get throw and fails the
        // service, where `groupPath` would skip it.
        if (const OrderedJson *inherited = optionalArray(json, "inherited")) {
            for (const OrderedJson &field : *inherited)
                service.inherited.append(QString::fromStdString(field.get<std::string>()));
        }
        service.groupPath = stringsOf(json, "groupPath");
        return service;
    });
}

HomepageGroup HomepageGroup::fromJson(const OrderedJson &json)
{
    return reading(json, [&json] {
        return HomepageGroup { json::requiredString(json, "name"),
            recordsOf<HomepageService>(json, "services"), stringsOf(json, "path") };
    });
}

HomepageConfiguration HomepageConfiguration::fromJson(const OrderedJson &json)
{
    return reading(json, [&json] {
        // The values follow the declaration order of the struct. The two flags are both bool, so
        // swapping them would still compile. The last two are placeholders, set just below.
        HomepageConfiguration configuration { json::requiredString(json, "revision"),
            recordsOf<HomepageGroup>(json, "groups"), optionalFlag(json, "keepsText"),
            optionalFlag(json, "layoutOrdersGroups"), {}, false };
        // An empty array counts as offered: [] gives true with no groups, while an absent or null
        // member gives false with no groups. The list alone could not show the difference.
        configuration.nestedGroupsOffered = optionalArray(json, "nestedGroups") != nullptr;
        configuration.nestedGroups = recordsOf<HomepageGroup>(json, "nestedGroups");
        return configuration;
    });
}

HomepagePreview HomepagePreview::fromJson(const OrderedJson &json)
{
    return reading(json, [&json] {
        HomepagePreview preview;
        preview.summary = json::requiredString(json, "summary");
        // A value that is not an object is ignored here rather than refused, but an object that is
        // not a valid service fails the whole preview.
        const auto service = json.find("service");
        if (service != json.end() && service->is_object())
            preview.service = HomepageService::fromJson(*service);
        return preview;
    });
}

HomepageBackup HomepageBackup::fromJson(const OrderedJson &json)
{
    return reading(json, [&json] {
        HomepageBackup backup;
        backup.id = json::requiredString(json, "id");
        // fromString reports bad text by returning an invalid date, not by throwing, hence the
        // explicit check.
        backup.createdAt = QDateTime::fromString(json::requiredString(json, "createdAt"), Qt::ISODateWithMs);
        if (!backup.createdAt.isValid())
            throw FormatException(invalidAnswer);
        const OrderedJson &bytes = json.at("bytes");
        // Without this test get would convert a fraction silently: 12.5 would become 12.
        if (!bytes.is_number_integer())
            throw FormatException(invalidAnswer);
        backup.bytes = bytes.get<qint64>();
        return backup;
    });
}

DockerContainerSummary DockerContainerSummary::fromJson(const OrderedJson &json)
{
    return reading(json, [&json] {
        // Read only for the check: the values are dropped, but a container without either one is
        // refused.
        json::requiredString(json, "id");
        json::requiredString(json, "image");
        DockerContainerSummary container;
        container.name = json::requiredString(json, "name");
        container.state = json::requiredString(json, "state");
        container.homepageName = json::optionalString(json, "homepageName");
        container.homepageGroup = json::optionalString(json, "homepageGroup");
        container.homepageIcon = json::optionalString(json, "homepageIcon");
        container.homepageHref = json::optionalString(json, "homepageHref");
        if (const OrderedJson *ports = optionalArray(json, "publishedPorts")) {
            for (const OrderedJson &port : *ports) {
                if (port.is_number_integer())
                    container.publishedPorts.append(port.get<qint64>());
            }
        }
        return container;
    });
}

bool holdsHomepagePlaceholder(const QString &text)
{
    static const QRegularExpression placeholder(u"\\{\\{HOMEPAGE_(?:VAR|FILE)_[A-Za-z0-9_]+\\}\\}"_s);
    return text.contains(u"{{HOMEPAGE_") && placeholder.match(text).hasMatch();
}
