#include "agent/services_document.h"

#include "agent/agent_error.h"
#include "agent/yaml_single_document.h"
#include "browser/address_rules.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The fields of an entry that the program edits, in the order a new entry gets them.
struct KnownField
{
    const char *key;
    QString HomepageService::*member;
};
const std::array<KnownField, 5> knownFields { {
    { "href", &HomepageService::href },
    { "description", &HomepageService::description },
    { "icon", &HomepageService::icon },
    { "container", &HomepageService::container },
    { "server", &HomepageService::server },
} };

QString text(const YAML::Node &scalar)
{
    return QString::fromStdString(scalar.Scalar());
}

// A value the program sent: a string, which must read back as one.
YAML::Node stringNode(const QString &value)
{
    YAML::Node node(value.toStdString());
    node.SetTag("!");
    return node;
}

std::vector<YAML::Node> elementsOf(const YAML::Node &sequence)
{
    std::vector<YAML::Node> elements;
    if (sequence.IsSequence()) {
        elements.reserve(sequence.size());
        for (const YAML::Node &element : sequence)
            elements.push_back(element);
    }
    return elements;
}

// The value of `key` in a map, compared as text; an invalid node when there is none. Unlike the
// library's operator[], it never adds the key.
YAML::Node lookup(const YAML::Node &map, std::string_view key)
{
    if (map.IsMap()) {
        for (const auto &member : map) {
            if (member.first.IsScalar() && member.first.Scalar() == key)
                return member.second;
        }
    }
    return YAML::Node(YAML::NodeType::Undefined);
}

QString scalarField(const YAML::Node &fields, const char *key)
{
    const YAML::Node value = lookup(fields, key);
    return value.IsDefined() && value.IsScalar() ? text(value) : QString();
}

// Changes never write into a node the document read: a node may be shared through YAML anchors
// and aliases, and writing into it would change every place that refers to it. New containers
// are built along the path from the root instead, reusing the untouched children.
//
// yaml-cpp keeps the nodes of a tree in one store, and a new container handed a node of the tree
// first copies that whole store into its own: a change copied it once for every container it
// made. Containers made here join the tree's store when they are made, one node each.
class NewNodes
{
public:
    explicit NewNodes(const YAML::Node &tree) { _store.push_back(tree); }

    YAML::Node make(YAML::NodeType::value type)
    {
        YAML::Node node(type);
        _store.push_back(node);
        return node;
    }

    YAML::Node sequenceLike(const YAML::Node &original)
    {
        YAML::Node sequence = make(YAML::NodeType::Sequence);
        // A flow list that was empty ("Tools: []") gets its services in block style.
        if (original.IsSequence() && original.size() > 0)
            sequence.SetStyle(original.Style());
        return sequence;
    }

    YAML::Node oneKeyMap(const YAML::Node &key, const YAML::Node &value, const YAML::Node &styleOf = {})
    {
        YAML::Node map = make(YAML::NodeType::Map);
        if (styleOf.IsMap())
            map.SetStyle(styleOf.Style());
        map.force_insert(key, value);
        return map;
    }

    YAML::Node withElementReplaced(const YAML::Node &sequence, qsizetype position, const YAML::Node &element)
    {
        YAML::Node result = sequenceLike(sequence);
        qsizetype index = 0;
        for (const YAML::Node &current : elementsOf(sequence))
            result.push_back(index++ == position ? element : current);
        return result;
    }

    YAML::Node withElementRemoved(const YAML::Node &sequence, qsizetype position)
    {
        YAML::Node result = sequenceLike(sequence);
        qsizetype index = 0;
        for (const YAML::Node &current : elementsOf(sequence)) {
            if (index++ != position)
                result.push_back(current);
        }
        return result;
    }

    YAML::Node withElementAppended(const YAML::Node &sequence, const YAML::Node &element)
    {
        YAML::Node result = sequenceLike(sequence);
        for (const YAML::Node &current : elementsOf(sequence))
            result.push_back(current);
        result.push_back(element);
        return result;
    }

    // The fields of an entry with `key` set to `value` in place (appended when absent), or removed
    // when `value` is "".
    YAML::Node withField(const YAML::Node &fields, const char *key, const QString &value)
    {
        YAML::Node result = make(YAML::NodeType::Map);
        bool found = false;
        if (fields.IsMap()) {
            result.SetStyle(fields.Style());
            for (const auto &member : fields) {
                if (member.first.IsScalar() && member.first.Scalar() == key) {
                    found = true;
                    if (!value.isEmpty())
                        result.force_insert(member.first, stringNode(value));
                } else {
                    result.force_insert(member.first, member.second);
                }
            }
        }
        if (!found && !value.isEmpty())
            result.force_insert(std::string(key), stringNode(value));
        return result;
    }

private:
    YAML::Node _store { YAML::NodeType::Sequence };
};

// The leading lines that are blank, comments, directives or the document marker, kept verbatim.
QByteArray leadingComments(QByteArrayView bytes)
{
    qsizetype end = 0;
    while (end < bytes.size()) {
        qsizetype lineEnd = bytes.indexOf('\n', end);
        const qsizetype next = lineEnd < 0 ? bytes.size() : lineEnd + 1;
        const QByteArray line = bytes.sliced(end, (lineEnd < 0 ? bytes.size() : lineEnd) - end).toByteArray().trimmed();
        if (!(line.isEmpty() || line.startsWith('#') || line.startsWith('%') || line == "---"))
            break;
        end = next;
    }
    QByteArray header = bytes.first(end).toByteArray();
    if (!header.isEmpty() && !header.endsWith('\n'))
        header += '\n';
    return header;
}

// Whether a plain scalar with this text would read back as something else than a string
// (null, a boolean, a number, a date) under YAML 1.1 or 1.2. Quoting more than needed is
// harmless; quoting less would turn "0123" into a number for Homepage.
bool needsQuotes(const std::string &value)
{
    if (value.empty())
        return true;
    if (std::string_view("0123456789+-.~").find(value.front()) != std::string_view::npos)
        return true;
    static const QSet<QByteArray> words { "null", "true", "false", "yes", "no", "on", "off", "y", "n", "<<", "=" };
    return words.contains(QByteArray::fromStdString(value).toLower());
}

void emitTag(YAML::Emitter &out, const std::string &tag)
{
    static const std::string core = "tag:yaml.org,2002:";
    if (tag.empty() || tag == "?" || tag == "!")
        return;
    if (tag.starts_with(core))
        out << YAML::SecondaryTag(tag.substr(core.size()));
    else if (tag.front() == '!')
        out << YAML::LocalTag(tag.substr(1));
    else
        out << YAML::VerbatimTag(tag);
}

// The library's own emitter forgets that a scalar was quoted; this walk keeps strings strings.
void emitNode(YAML::Emitter &out, const YAML::Node &node)
{
    switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
        out << YAML::Null;
        return;
    case YAML::NodeType::Scalar:
        emitTag(out, node.Tag());
        if (node.Tag() == "!" && needsQuotes(node.Scalar()))
            out << YAML::DoubleQuoted;
        out << node.Scalar();
        return;
    case YAML::NodeType::Sequence:
        emitTag(out, node.Tag());
        if (node.Style() == YAML::EmitterStyle::Flow)
            out << YAML::Flow;
        out << YAML::BeginSeq;
        for (const YAML::Node &element : node)
            emitNode(out, element);
        out << YAML::EndSeq;
        return;
    case YAML::NodeType::Map:
        emitTag(out, node.Tag());
        if (node.Style() == YAML::EmitterStyle::Flow)
            out << YAML::Flow;
        out << YAML::BeginMap;
        for (const auto &member : node) {
            out << YAML::Key;
            emitNode(out, member.first);
            out << YAML::Value;
            emitNode(out, member.second);
        }
        out << YAML::EndMap;
        return;
    }
}

QString quoted(const QString &name)
{
    return u"« "_s + name + u" »"_s;
}

QString textMember(const OrderedJson &object, const char *key)
{
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return {};
    if (!member->is_string())
        throw AgentError(400, AgentMessage::invalidBody);
    const QString value = QString::fromStdString(member->get<std::string>());
    // The texts are one line each, and yaml-cpp writes control characters as they are: the file
    // written would no longer read.
    if (std::any_of(value.begin(), value.end(), [](QChar c) { return (c < u' ' && c != u'\t') || c == u'\x7f'; }))
        throw AgentError(400, AgentMessage::invalidBody);
    return value;
}

// The "service" of a request: the fields the program edits. hasWidget is the agent's to say.
HomepageService requestedService(const OrderedJson &body)
{
    const auto service = body.find("service");
    if (service == body.end() || !service->is_object())
        throw AgentError(400, AgentMessage::serviceMissing);
    HomepageService edited;
    edited.id = textMember(*service, "id");
    edited.group = textMember(*service, "group");
    edited.name = textMember(*service, "name");
    for (const KnownField &field : knownFields)
        edited.*field.member = textMember(*service, field.key);
    return edited;
}

void checkNames(const HomepageService &edited)
{
    if (edited.group.trimmed().isEmpty())
        throw AgentError(400, AgentMessage::invalidGroup);
    if (edited.name.trimmed().isEmpty())
        throw AgentError(400, AgentMessage::serviceMissing);
}

// A link on the dashboard: an http or https address with a host, as typed (no blanks around).
void checkAddress(const QString &href)
{
    if (href.isEmpty())
        return;
    try {
        normalizedOrigin(href);
    } catch (const FormatException &) {
        throw AgentError(400, AgentMessage::invalidServiceAddress);
    }
    if (href.trimmed() != href)
        throw AgentError(400, AgentMessage::invalidServiceAddress);
}

// A YAML stream is UTF-8 text without control characters besides tab and line ends; yaml-cpp
// takes other bytes as they come and writes them back in a form that reads differently. A
// carriage return on its own ends a line for YAML (and for Homepage), but not for yaml-cpp, which
// reads it inside a value and writes it back where it does end the line.
bool isYamlText(QByteArrayView bytes)
{
    if (!bytes.isValidUtf8())
        return false;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char byte = bytes[at];
        if ((byte >= 0 && byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f)
            return false;
        if (byte == '\r' && (at + 1 == bytes.size() || bytes[at + 1] != '\n'))
            return false;
    }
    return true;
}

} // namespace

ServicesDocument ServicesDocument::parse(QByteArrayView bytes)
{
    ServicesDocument document;
    document._header = leadingComments(bytes);
    if (!isYamlText(bytes))
        throw AgentError(500, AgentMessage::servicesInvalidYaml);
    const std::string yaml(bytes.data(), std::size_t(bytes.size()));
    try {
        // Homepage reads one document; a change would silently drop the others.
        std::optional<YAML::Node> root = readSingleDocument(yaml);
        if (!root)
            throw AgentError(500, AgentMessage::servicesInvalidYaml);
        document._root = std::move(*root);
    } catch (const YAML::Exception &) {
        throw AgentError(500, AgentMessage::servicesInvalidYaml);
    }
    document._index();
    return document;
}

void ServicesDocument::_index()
{
    _groups.clear();
    _nodes.clear();
    if (_root.IsNull())
        return; // an empty file: no groups yet
    if (!_root.IsSequence())
        throw AgentError(500, AgentMessage::rootNotList);

    QHash<QString, int> occurrences;
    for (const YAML::Node &entry : _root) {
        if (!entry.IsMap() || entry.size() != 1)
            throw AgentError(500, AgentMessage::groupOneName);
        const auto member = entry.begin();
        const YAML::Node key = member->first;
        const YAML::Node services = member->second;
        if (!key.IsScalar())
            throw AgentError(500, AgentMessage::groupOneName);
        if (!services.IsNull() && !services.IsSequence())
            throw AgentError(500, AgentMessage::groupServicesList);

        HomepageGroup group { text(key), {} };
        GroupNodes nodes { entry, key, services, {} };
        qsizetype position = 0;
        for (const YAML::Node &service : elementsOf(services)) {
            const qsizetype at = position++;
            // Entries that are not a service (a nested group, a bare value) stay where they are.
            if (!service.IsMap() || service.size() != 1)
                continue;
            const auto named = service.begin();
            const YAML::Node name = named->first;
            const YAML::Node fields = named->second;
            if (!name.IsScalar() || !(fields.IsMap() || fields.IsNull()))
                continue;

            HomepageService record;
            record.group = group.name;
            record.name = text(name);
            for (const KnownField &field : knownFields)
                record.*field.member = scalarField(fields, field.key);
            record.hasWidget = lookup(fields, "widget").IsDefined() || lookup(fields, "widgets").IsDefined();
            const int occurrence = ++occurrences[record.group + QChar(0) + record.name];
            record.id = serviceId(record.group, record.name, occurrence);
            group.services.append(record);
            nodes.services.append({ service, name, fields, at });
        }
        _groups.append(group);
        _nodes.append(nodes);
    }
}

QString ServicesDocument::serviceId(const QString &group, const QString &name, int occurrence)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(group.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(name.toUtf8());
    QString id = QString::fromLatin1(hash.result().toHex().left(16));
    if (occurrence > 1)
        id += u'-' + QString::number(occurrence);
    return id;
}

QByteArray ServicesDocument::serialize() const
{
    YAML::Emitter out;
    if (_root.IsSequence())
        emitNode(out, _root);
    else
        out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
    if (!out.good())
        throw AgentError(500, AgentMessage::servicesInvalidYaml);
    QByteArray text = _header;
    text.append(out.c_str(), qsizetype(out.size()));
    text += '\n';
    return text;
}

OrderedJson ServicesDocument::toJson(const QString &revision) const
{
    OrderedJson groups = OrderedJson::array();
    for (const HomepageGroup &group : _groups) {
        OrderedJson services = OrderedJson::array();
        for (const HomepageService &service : group.services) {
            OrderedJson json = service.toMutationJson();
            json["hasWidget"] = service.hasWidget;
            services.push_back(std::move(json));
        }
        groups.push_back({ { "name", json::toStd(group.name) }, { "services", std::move(services) } });
    }
    return { { "revision", json::toStd(revision) }, { "groups", std::move(groups) } };
}

ServicesChange ServicesDocument::plan(const QString &action, const OrderedJson &body) const
{
    if (action == u"add")
        return _planAdd(requestedService(body));
    if (action == u"update")
        return _planUpdate(requestedService(body));
    if (action == u"delete")
        return _planDelete(requestedService(body));
    if (action == u"reorder")
        return _planReorder(body);
    throw AgentError(400, AgentMessage::unsupportedAction);
}

std::optional<QPair<qsizetype, qsizetype>> ServicesDocument::_find(const QString &id) const
{
    if (id.isEmpty())
        return std::nullopt;
    for (qsizetype group = 0; group < _groups.size(); ++group) {
        const QList<HomepageService> &services = _groups.at(group).services;
        for (qsizetype index = 0; index < services.size(); ++index) {
            if (services.at(index).id == id)
                return qMakePair(group, index);
        }
    }
    return std::nullopt;
}

bool ServicesDocument::_nameTaken(const QString &group, const QString &name, const QString &exceptId) const
{
    for (const HomepageGroup &candidate : _groups) {
        if (candidate.name != group)
            continue;
        for (const HomepageService &service : candidate.services) {
            if (service.name == name && service.id != exceptId)
                return true;
        }
    }
    return false;
}

qsizetype ServicesDocument::_groupIndex(const QString &name) const
{
    for (qsizetype index = 0; index < _groups.size(); ++index) {
        if (_groups.at(index).name == name)
            return index;
    }
    return -1;
}

ServicesChange ServicesDocument::_planAdd(const HomepageService &edited) const
{
    checkNames(edited);
    checkAddress(edited.href);
    if (_nameTaken(edited.group, edited.name, {}))
        throw AgentError(409, AgentMessage::serviceExists);
    ServicesChange change;
    change.kind = ServicesChange::Kind::Add;
    change.edited = edited;
    HomepageService added = edited;
    added.id = serviceId(edited.group, edited.name);
    added.hasWidget = false;
    change.service = added;
    change.summary = u"Ajout de "_s + quoted(edited.name) + u" dans "_s + quoted(edited.group) + u'.';
    return change;
}

ServicesChange ServicesDocument::_planUpdate(const HomepageService &edited) const
{
    const auto where = _find(edited.id);
    if (!where)
        throw AgentError(404, AgentMessage::serviceNotFound);
    checkNames(edited);
    const HomepageService &current = _groups.at(where->first).services.at(where->second);
    if (edited.href != current.href)
        checkAddress(edited.href);
    const bool moved = edited.group != current.group || edited.name != current.name;
    if (moved && _nameTaken(edited.group, edited.name, current.id))
        throw AgentError(409, AgentMessage::serviceExists);

    ServicesChange change;
    change.kind = ServicesChange::Kind::Update;
    change.group = where->first;
    change.index = where->second;
    change.edited = edited;
    HomepageService updated = edited;
    updated.id = moved ? serviceId(edited.group, edited.name) : current.id;
    updated.hasWidget = current.hasWidget;
    change.service = updated;
    change.summary = u"Mise à jour de "_s + quoted(current.name) + u" vers "_s + quoted(edited.name) + u'.';
    return change;
}

ServicesChange ServicesDocument::_planDelete(const HomepageService &edited) const
{
    const auto where = _find(edited.id);
    if (!where)
        throw AgentError(404, AgentMessage::serviceNotFound);
    const HomepageService &current = _groups.at(where->first).services.at(where->second);
    ServicesChange change;
    change.kind = ServicesChange::Kind::Delete;
    change.group = where->first;
    change.index = where->second;
    change.service = current;
    change.summary = u"Suppression de "_s + quoted(current.name) + u" dans "_s + quoted(current.group) + u'.';
    return change;
}

ServicesChange ServicesDocument::_planReorder(const OrderedJson &body) const
{
    const auto order = body.find("order");
    if (order == body.end() || order->is_null())
        throw AgentError(400, AgentMessage::orderMissing);
    if (!order->is_array())
        throw AgentError(400, AgentMessage::invalidGroupOrder);
    if (qsizetype(order->size()) < _groups.size())
        throw AgentError(400, AgentMessage::groupListIncomplete);
    if (qsizetype(order->size()) > _groups.size())
        throw AgentError(400, AgentMessage::invalidGroupOrder);

    ServicesChange change;
    change.kind = ServicesChange::Kind::Reorder;
    QList<bool> placed(_groups.size(), false);
    for (const OrderedJson &entry : *order) {
        if (!entry.is_object())
            throw AgentError(400, AgentMessage::invalidGroupOrder);
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string())
            throw AgentError(400, AgentMessage::invalidGroup);
        const QString groupName = QString::fromStdString(name->get<std::string>());
        // Groups that share a name are taken in the file's order.
        qsizetype group = -1;
        bool known = false;
        for (qsizetype index = 0; index < _groups.size() && group < 0; ++index) {
            if (_groups.at(index).name != groupName)
                continue;
            known = true;
            if (!placed.at(index))
                group = index;
        }
        if (group < 0)
            throw AgentError(400, known ? AgentMessage::invalidGroupOrder : AgentMessage::invalidGroup);
        placed[group] = true;

        const auto ids = entry.find("serviceIds");
        if (ids == entry.end() || ids->is_null())
            throw AgentError(400, AgentMessage::groupOrderIncomplete);
        if (!ids->is_array())
            throw AgentError(400, AgentMessage::invalidServiceOrder);
        const QList<HomepageService> &services = _groups.at(group).services;
        QList<qsizetype> positions;
        for (const OrderedJson &id : *ids) {
            if (!id.is_string())
                throw AgentError(400, AgentMessage::invalidServiceOrder);
            const QString wanted = QString::fromStdString(id.get<std::string>());
            qsizetype found = -1;
            for (qsizetype index = 0; index < services.size(); ++index) {
                if (services.at(index).id == wanted)
                    found = index;
            }
            if (found < 0 || positions.contains(found))
                throw AgentError(400, AgentMessage::invalidServiceOrder);
            positions.append(found);
        }
        if (positions.size() < services.size())
            throw AgentError(400, AgentMessage::serviceListIncomplete);
        change.order.append({ group, positions });
    }
    change.summary = u"Réorganisation des groupes et services."_s;
    return change;
}

void ServicesDocument::apply(const ServicesChange &change)
{
    NewNodes nodes(_root);
    // Replaces the value of group `group` (its root entry keeps its name node).
    const auto setGroupServices = [this, &nodes](qsizetype group, const YAML::Node &services) {
        const GroupNodes &groupNodes = _nodes.at(group);
        _root.reset(nodes.withElementReplaced(_root, group, nodes.oneKeyMap(groupNodes.key, services, groupNodes.entry)));
    };
    // Appends an entry to the first group named `name`, or to a new group at the end.
    const auto appendTo = [this, &nodes, &setGroupServices](const QString &name, const YAML::Node &entry) {
        const qsizetype group = _groupIndex(name);
        if (group >= 0) {
            setGroupServices(group, nodes.withElementAppended(_nodes.at(group).list, entry));
            return;
        }
        YAML::Node services = nodes.make(YAML::NodeType::Sequence);
        services.push_back(entry);
        _root.reset(nodes.withElementAppended(_root, nodes.oneKeyMap(stringNode(name), services)));
    };

    switch (change.kind) {
    case ServicesChange::Kind::Add: {
        YAML::Node fields = nodes.make(YAML::NodeType::Map);
        for (const KnownField &field : knownFields) {
            const QString &value = change.edited.*field.member;
            if (!value.isEmpty())
                fields.force_insert(std::string(field.key), stringNode(value));
        }
        appendTo(change.edited.group, nodes.oneKeyMap(stringNode(change.edited.name), fields));
        break;
    }
    case ServicesChange::Kind::Update: {
        const HomepageService &current = _groups.at(change.group).services.at(change.index);
        const GroupNodes &group = _nodes.at(change.group);
        const ServiceNodes &service = group.services.at(change.index);
        // Only what the program changed is written; every other field stays as it was.
        YAML::Node fields = service.fields;
        for (const KnownField &field : knownFields) {
            if (change.edited.*field.member != current.*field.member)
                fields.reset(nodes.withField(fields, field.key, change.edited.*field.member));
        }
        const YAML::Node name = change.edited.name == current.name ? service.name : stringNode(change.edited.name);
        const YAML::Node entry = nodes.oneKeyMap(name, fields, service.entry);
        if (change.edited.group == current.group) {
            setGroupServices(change.group, nodes.withElementReplaced(group.list, service.position, entry));
        } else {
            setGroupServices(change.group, nodes.withElementRemoved(group.list, service.position));
            appendTo(change.edited.group, entry);
        }
        break;
    }
    case ServicesChange::Kind::Delete: {
        const GroupNodes &group = _nodes.at(change.group);
        setGroupServices(change.group, nodes.withElementRemoved(group.list, group.services.at(change.index).position));
        break;
    }
    case ServicesChange::Kind::Reorder: {
        YAML::Node root = nodes.sequenceLike(_root);
        for (const auto &[index, positions] : change.order) {
            const GroupNodes &group = _nodes.at(index);
            if (!group.list.IsSequence()) {
                root.push_back(group.entry);
                continue;
            }
            // The listed services in their new order, then the entries that are no service.
            YAML::Node services = nodes.sequenceLike(group.list);
            QSet<qsizetype> taken;
            const std::vector<YAML::Node> elements = elementsOf(group.list);
            for (const qsizetype position : positions) {
                const qsizetype at = group.services.at(position).position;
                services.push_back(elements.at(std::size_t(at)));
                taken.insert(at);
            }
            for (qsizetype at = 0; at < qsizetype(elements.size()); ++at) {
                if (!taken.contains(at))
                    services.push_back(elements.at(std::size_t(at)));
            }
            root.push_back(nodes.oneKeyMap(group.key, services, group.entry));
        }
        _root.reset(root);
        break;
    }
    }
    _index();
}
