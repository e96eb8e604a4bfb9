#include "agent/services_document.h"

#include "agent/agent_error.h"
#include "agent/yaml_single_document.h"
#include "browser/address_rules.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <functional>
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

// A field an edit writes, with its new value (empty: the field goes).
struct ChangedField
{
    const char *key;
    QString value;
};

// What an edit changes among an entry's fields: the known fields whose value differs and, for an
// entry shown under its "name" field, that field when the name changes.
std::vector<ChangedField> changedFields(const HomepageService &current, const HomepageService &edited, bool namedByField)
{
    std::vector<ChangedField> changed;
    for (const KnownField &field : knownFields) {
        if (edited.*field.member != current.*field.member)
            changed.push_back({ field.key, edited.*field.member });
    }
    if (namedByField && edited.name != current.name)
        changed.push_back({ "name", edited.name });
    return changed;
}

// A value the program sent, as the parser will read it back: a string.
YAML::Node stringNode(const std::string &parsed)
{
    YAML::Node node(parsed);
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

// The value of `key` among an entry's own fields, or else in the maps it merges in ("<<: *a" or
// "<<: [*a, *b]", the first that has it, as YAML's merge key reads). `inherited` tells which.
YAML::Node mergedLookup(const YAML::Node &fields, std::string_view key, bool *inherited, int depth = 0)
{
    const YAML::Node own = lookup(fields, key);
    if (own.IsDefined() || depth > 8)
        return own;
    const YAML::Node merged = lookup(fields, "<<");
    const auto from = [&](const YAML::Node &map) {
        const YAML::Node value = map.IsMap() ? mergedLookup(map, key, nullptr, depth + 1) : YAML::Node(YAML::NodeType::Undefined);
        if (value.IsDefined() && inherited)
            *inherited = true;
        return value;
    };
    if (merged.IsMap())
        return from(merged);
    for (const YAML::Node &map : elementsOf(merged)) {
        const YAML::Node value = from(map);
        if (value.IsDefined())
            return value;
    }
    return YAML::Node(YAML::NodeType::Undefined);
}

QString scalarField(const YamlSource &source, const YAML::Node &fields, const char *key, bool *inherited = nullptr)
{
    const YAML::Node value = mergedLookup(fields, key, inherited);
    return value.IsDefined() && value.IsScalar() ? source.restored(value.Scalar()) : QString();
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
    NewNodes(const YAML::Node &tree, const YamlSource &source)
        : _source(source)
    {
        _store.push_back(tree);
    }

    YAML::Node string(const QString &value) { return stringNode(_source.standIn(value)); }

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

    // A block list left empty reads as nothing at all ("- Media:").
    YAML::Node withElementRemoved(const YAML::Node &sequence, qsizetype position)
    {
        YAML::Node result = sequenceLike(sequence);
        qsizetype index = 0;
        for (const YAML::Node &current : elementsOf(sequence)) {
            if (index++ != position)
                result.push_back(current);
        }
        if (result.size() == 0 && sequence.Style() != YAML::EmitterStyle::Flow)
            return make(YAML::NodeType::Null);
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
    // when `value` is "". Block fields left empty read as nothing at all.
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
                        result.force_insert(member.first, string(value));
                } else {
                    result.force_insert(member.first, member.second);
                }
            }
        }
        if (!found && !value.isEmpty())
            result.force_insert(std::string(key), string(value));
        if (result.size() == 0 && !(fields.IsMap() && fields.Style() == YAML::EmitterStyle::Flow))
            return make(YAML::NodeType::Null);
        return result;
    }

private:
    const YamlSource &_source;
    YAML::Node _store { YAML::NodeType::Sequence };
};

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
        if (node.Tag() == "!" && !readsAsPlainString(node.Scalar(), true))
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

// Groups inside groups deeper than this are not listed.
constexpr qsizetype maxGroupDepth = 16;

QString textMember(const OrderedJson &object, const char *key, bool lineBreaks = false)
{
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return {};
    if (!member->is_string())
        throw AgentError(400, AgentMessage::invalidBody);
    const QString value = QString::fromStdString(member->get<std::string>());
    // Names and addresses are one line each; a description may hold line breaks. Other control
    // characters have no written form Homepage shows.
    if (std::any_of(value.begin(), value.end(), [lineBreaks](QChar c) {
            return (c < u' ' && c != u'\t' && !(lineBreaks && c == u'\n')) || c == u'\x7f';
        }))
        throw AgentError(400, AgentMessage::invalidBody);
    return value;
}

// A group's path in a request: the names from the top-level group down; one name is a top-level
// group, as is none.
QStringList pathMember(const OrderedJson &object, const char *key)
{
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return {};
    if (!member->is_array() || member->empty() || member->size() > maxGroupDepth + 1)
        throw AgentError(400, AgentMessage::invalidGroup);
    QStringList path;
    for (const OrderedJson &name : *member) {
        if (!name.is_string())
            throw AgentError(400, AgentMessage::invalidGroup);
        path.append(QString::fromStdString(name.get<std::string>()));
    }
    return path.size() > 1 ? path : QStringList();
}

// What tells groups apart in ids and name checks: a top-level group's name, or a nested group's
// path, whose separator no name can hold.
QString groupKey(const QString &name, const QStringList &path)
{
    return path.isEmpty() ? name : path.join(QChar(0x1f));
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
        edited.*field.member = textMember(*service, field.key, field.member == &HomepageService::description);
    edited.groupPath = pathMember(*service, "groupPath");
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
// An address that holds a placeholder is only known once Homepage fills it in.
void checkAddress(const QString &href)
{
    if (href.isEmpty())
        return;
    if (YamlSource::hasPlaceholder(href)) {
        if (href.trimmed() != href || href.contains(u' '))
            throw AgentError(400, AgentMessage::invalidServiceAddress);
        return;
    }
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
    auto source = std::make_shared<Source>(Source { YamlSource(bytes.toByteArray()), {} });
    if (!isYamlText(bytes))
        throw AgentError(500, AgentMessage::servicesInvalidYaml);
    try {
        // Homepage reads one document; a change would silently drop the others.
        std::optional<YAML::Node> root = readSingleDocument(source->text.parserText(), &source->marks);
        if (!root)
            throw AgentError(500, AgentMessage::servicesInvalidYaml);
        document._root = std::move(*root);
    } catch (const YAML::Exception &) {
        throw AgentError(500, AgentMessage::servicesInvalidYaml);
    }
    document._source = std::move(source);
    document._index();
    return document;
}

namespace {

// The marks of what a collection holds: its elements, or its keys and values in turn.
std::vector<std::uint32_t> childMarks(const YamlMarks &marks, std::uint32_t index)
{
    std::vector<std::uint32_t> children;
    if (index >= marks.size() || marks[index].alias)
        return children;
    for (std::uint32_t child = index + 1; child < marks[index].next && child < marks.size(); child = marks[child].next)
        children.push_back(child);
    return children;
}

} // namespace

void ServicesDocument::_index()
{
    _groups.clear();
    _nodes.clear();
    _rootMarks.clear();
    _nestedGroups.clear();
    if (_root.IsNull())
        return; // an empty file: no groups yet
    if (!_root.IsSequence())
        throw AgentError(500, AgentMessage::rootNotList);

    const YamlSource &source = _source->text;
    const YamlMarks &marks = _source->marks;
    _rootMarks = childMarks(marks, 0);
    const std::vector<YAML::Node> entries = elementsOf(_root);
    if (_rootMarks.size() != entries.size())
        throw AgentError(500, AgentMessage::servicesInvalidYaml);

    QHash<QString, int> occurrences;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const YAML::Node &entry = entries[at];
        if (!entry.IsMap() || entry.size() != 1)
            throw AgentError(500, AgentMessage::groupOneName);
        const auto member = entry.begin();
        if (!member->first.IsScalar())
            throw AgentError(500, AgentMessage::groupOneName);
        if (!member->second.IsNull() && !member->second.IsSequence())
            throw AgentError(500, AgentMessage::groupServicesList);
        _addGroup(entry, _rootMarks[at], -1, qsizetype(at), occurrences);
    }
    _topCount = _groups.size();
    // Groups inside groups, each after its parent: a one-key map whose value is a list.
    for (qsizetype parent = 0; parent < _nodes.size(); ++parent) {
        if (_groups.at(parent).path.size() > maxGroupDepth)
            continue;
        const std::vector<YAML::Node> elements = elementsOf(_nodes.at(parent).list);
        const bool marked = _nodes.at(parent).elementMarks.size() == elements.size();
        for (std::size_t position = 0; position < elements.size(); ++position) {
            const YAML::Node &element = elements[position];
            if (!element.IsMap() || element.size() != 1)
                continue;
            const auto member = element.begin();
            if (!member->first.IsScalar() || !member->second.IsSequence())
                continue;
            _nestedGroups.insert(source.restored(member->first.Scalar()));
            _addGroup(element, marked ? _nodes.at(parent).elementMarks[position] : 0, parent, qsizetype(position), occurrences);
        }
    }
}

void ServicesDocument::_addGroup(const YAML::Node &entry, std::uint32_t entryMark, qsizetype parent, qsizetype place,
    QHash<QString, int> &occurrences)
{
    const YamlSource &source = _source->text;
    const YamlMarks &marks = _source->marks;
    const auto member = entry.begin();
    const YAML::Node key = member->first;
    const YAML::Node services = member->second;

    HomepageGroup group { source.restored(key.Scalar()), {}, {} };
    if (parent >= 0) {
        group.path = _groups.at(parent).path.isEmpty() ? QStringList { _groups.at(parent).name } : _groups.at(parent).path;
        group.path.append(group.name);
    }
    GroupNodes nodes { entry, key, services, {}, entryMark, 0, 0, {}, parent, place };
    const std::vector<std::uint32_t> groupMarks = entryMark != 0 ? childMarks(marks, entryMark) : std::vector<std::uint32_t>();
    if (groupMarks.size() == 2) {
        nodes.keyMark = groupMarks[0];
        nodes.listMark = groupMarks[1];
        nodes.elementMarks = childMarks(marks, nodes.listMark);
    }
    const std::vector<YAML::Node> elements = elementsOf(services);
    const bool marked = nodes.elementMarks.size() == elements.size();
    const QString keyOfGroup = groupKey(group.name, group.path);
    for (std::size_t position = 0; position < elements.size(); ++position) {
        const YAML::Node &service = elements[position];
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
        record.groupPath = group.path;
        record.name = source.restored(name.Scalar());
        // Homepage lists an entry under its "name" field when it has one (its own or merged).
        const QString shownName = scalarField(source, fields, "name");
        if (!shownName.isEmpty())
            record.name = shownName;
        for (const KnownField &field : knownFields) {
            bool inherited = false;
            record.*field.member = scalarField(source, fields, field.key, &inherited);
            if (inherited)
                record.inherited.append(QString::fromLatin1(field.key));
        }
        bool ignored = false;
        record.hasWidget = mergedLookup(fields, "widget", &ignored).IsDefined()
            || mergedLookup(fields, "widgets", &ignored).IsDefined();
        const int occurrence = ++occurrences[keyOfGroup + QChar(0) + record.name];
        record.id = serviceId(keyOfGroup, record.name, occurrence);
        group.services.append(record);
        ServiceNodes serviceNodes { service, name, fields, qsizetype(position), 0, 0, 0, !shownName.isEmpty() };
        if (marked) {
            serviceNodes.entryMark = nodes.elementMarks[position];
            const std::vector<std::uint32_t> entryMarks = childMarks(marks, serviceNodes.entryMark);
            if (entryMarks.size() == 2) {
                serviceNodes.nameMark = entryMarks[0];
                serviceNodes.fieldsMark = entryMarks[1];
            }
        }
        nodes.services.append(serviceNodes);
    }
    _groups.append(group);
    _nodes.append(nodes);
}

qsizetype ServicesDocument::_targetGroup(const HomepageService &edited) const
{
    if (!edited.groupPath.isEmpty()) {
        if (edited.groupPath.back() != edited.group)
            throw AgentError(400, AgentMessage::invalidGroup);
        for (qsizetype index = _topCount; index < _groups.size(); ++index) {
            if (_groups.at(index).path == edited.groupPath)
                return index;
        }
        throw AgentError(400, AgentMessage::invalidGroup);
    }
    // Named alone, a group inside a group cannot be told from a new top-level group of the same
    // name, which the dashboard would not show.
    const qsizetype group = _groupIndex(edited.group);
    if (group < 0 && _nestedGroups.contains(edited.group))
        throw AgentError(400, AgentMessage::nestedGroup);
    return group;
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
    return _source->text.bytes();
}

OrderedJson ServicesDocument::toJson(const QString &revision) const
{
    OrderedJson groups = OrderedJson::array();
    OrderedJson nested = OrderedJson::array();
    for (qsizetype index = 0; index < _groups.size(); ++index) {
        const HomepageGroup &group = _groups.at(index);
        OrderedJson services = OrderedJson::array();
        for (const HomepageService &service : group.services) {
            OrderedJson json = service.toMutationJson();
            json["hasWidget"] = service.hasWidget;
            if (!service.inherited.isEmpty()) {
                OrderedJson inherited = OrderedJson::array();
                for (const QString &field : service.inherited)
                    inherited.push_back(json::toStd(field));
                json["inherited"] = std::move(inherited);
            }
            services.push_back(std::move(json));
        }
        if (index < _topCount) {
            groups.push_back({ { "name", json::toStd(group.name) }, { "services", std::move(services) } });
            continue;
        }
        nested.push_back({ { "name", json::toStd(group.name) }, { "path", json::stringArray(group.path) }, { "services", std::move(services) } });
    }
    // "keepsText": this agent changes only the lines of a change; older ones rewrote the file.
    // "nestedGroups" apart from "groups": a program that knows no such groups lists them as it
    // always did (not at all), and one that does offers them only when this member is there.
    return { { "revision", json::toStd(revision) }, { "groups", std::move(groups) }, { "nestedGroups", std::move(nested) },
        { "keepsText", true } };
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
        if (groupKey(candidate.name, candidate.path) != group)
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
    for (qsizetype index = 0; index < _topCount; ++index) {
        if (_groups.at(index).name == name)
            return index;
    }
    return -1;
}

ServicesChange ServicesDocument::_planAdd(const HomepageService &edited) const
{
    checkNames(edited);
    checkAddress(edited.href);
    const qsizetype target = _targetGroup(edited);
    const QString key = groupKey(edited.group, edited.groupPath);
    if (_nameTaken(key, edited.name, {}))
        throw AgentError(400, AgentMessage::serviceExists);
    ServicesChange change;
    change.kind = ServicesChange::Kind::Add;
    change.target = target;
    change.edited = edited;
    HomepageService added = edited;
    added.id = serviceId(key, edited.name);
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
    const QString key = groupKey(edited.group, edited.groupPath);
    const bool otherGroup = key != groupKey(current.group, current.groupPath);
    const qsizetype target = otherGroup ? _targetGroup(edited) : where->first;
    const bool moved = otherGroup || edited.name != current.name;
    if (moved && _nameTaken(key, edited.name, current.id))
        throw AgentError(400, AgentMessage::serviceExists);
    if (otherGroup)
        _checkNotLastNested(where->first);

    ServicesChange change;
    change.kind = ServicesChange::Kind::Update;
    change.group = where->first;
    change.index = where->second;
    change.target = target;
    change.edited = edited;
    HomepageService updated = edited;
    updated.id = moved ? serviceId(key, edited.name) : current.id;
    updated.hasWidget = current.hasWidget;
    // A merged field the edit leaves as it was stays merged; one it changes becomes the entry's own.
    for (const QString &field : current.inherited) {
        const auto known = std::find_if(knownFields.begin(), knownFields.end(),
            [&field](const KnownField &candidate) { return field == QLatin1String(candidate.key); });
        if (known != knownFields.end() && edited.*known->member == current.*known->member)
            updated.inherited.append(field);
    }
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
    _checkNotLastNested(where->first);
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
    // Every top-level group is named; a group inside a group, given by its "path", only when its
    // services move (it keeps its place in its parent).
    const auto hasPath = [](const OrderedJson &entry) { return entry.is_object() && entry.contains("path"); };
    const auto topEntries = qsizetype(order->size()) - qsizetype(std::count_if(order->begin(), order->end(), hasPath));
    if (topEntries < _topCount)
        throw AgentError(400, AgentMessage::groupListIncomplete);
    if (topEntries > _topCount)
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
        const QStringList path = pathMember(entry, "path");
        if (hasPath(entry) && (path.isEmpty() || path.back() != groupName))
            throw AgentError(400, AgentMessage::invalidGroup);
        // Groups that share a name are taken in the file's order.
        qsizetype group = -1;
        bool known = false;
        for (qsizetype index = path.isEmpty() ? 0 : _topCount; index < (path.isEmpty() ? _topCount : _groups.size()) && group < 0; ++index) {
            if (_groups.at(index).name != groupName || _groups.at(index).path != path)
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

namespace {

[[noreturn]] void refuseChange()
{
    throw AgentError(422, AgentMessage::changeNotConfined);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Replacements of parts of a text, made at once; each names the part of the original it replaces.
class Splice
{
public:
    void replace(qsizetype from, qsizetype to, QByteArray text) { _edits.push_back({ from, to, std::move(text) }); }
    void insert(qsizetype at, QByteArray text) { replace(at, at, std::move(text)); }

    // `text` with the replacements, `base` being the offset of its first byte.
    [[nodiscard]] QByteArray applied(QByteArrayView text, qsizetype base = 0) const
    {
        std::vector<Edit> edits = _edits;
        std::stable_sort(edits.begin(), edits.end(),
            [](const Edit &a, const Edit &b) { return a.from != b.from ? a.from < b.from : a.to < b.to; });
        QByteArray out;
        out.reserve(text.size() + 256);
        qsizetype at = base;
        for (const Edit &edit : edits) {
            if (edit.from < at || edit.to < edit.from || edit.to > base + text.size())
                refuseChange(); // two changes of the same bytes: the plan went wrong
            out += text.sliced(at - base, edit.from - at);
            out += edit.text;
            at = edit.to;
        }
        out += text.sliced(at - base);
        return out;
    }

private:
    struct Edit
    {
        qsizetype from;
        qsizetype to;
        QByteArray text;
    };
    std::vector<Edit> _edits;
};

// A collection made by a change has no tag, one read without a tag has "?".
bool sameCollectionTag(const std::string &a, const std::string &b)
{
    const auto plain = [](const std::string &tag) { return tag.empty() || tag == "?"; };
    return a == b || (plain(a) && plain(b));
}

// Whether a tree read back is the tree expected: the same values in the same places. A string the
// change wrote without quotes reads back untagged, which is the same as long as it reads as a string.
bool sameTree(const YAML::Node &a, const YAML::Node &b)
{
    if (a.Type() != b.Type())
        return false;
    switch (a.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
        return true;
    case YAML::NodeType::Scalar:
        if (a.Scalar() != b.Scalar())
            return false;
        {
            // A scalar made by a change without a tag is written plain, as one read plain.
            const std::string left = a.Tag().empty() ? "?" : a.Tag();
            const std::string right = b.Tag().empty() ? "?" : b.Tag();
            if (left == right)
                return true;
            return ((left == "!" && right == "?") || (left == "?" && right == "!")) && readsAsPlainString(a.Scalar(), false);
        }
    case YAML::NodeType::Sequence: {
        if (a.size() != b.size() || !sameCollectionTag(a.Tag(), b.Tag()))
            return false;
        auto left = a.begin();
        for (auto right = b.begin(); right != b.end(); ++left, ++right) {
            if (!sameTree(*left, *right))
                return false;
        }
        return true;
    }
    case YAML::NodeType::Map: {
        if (a.size() != b.size() || !sameCollectionTag(a.Tag(), b.Tag()))
            return false;
        auto left = a.begin();
        for (auto right = b.begin(); right != b.end(); ++left, ++right) {
            if (!sameTree(left->first, right->first) || !sameTree(left->second, right->second))
                return false;
        }
        return true;
    }
    }
    return false;
}

QByteArray spaces(qsizetype count)
{
    return QByteArray(std::max<qsizetype>(count, 0), ' ');
}

} // namespace

// Works out the new text of a change from the positions the parser reported.
class ServicesText
{
public:
    explicit ServicesText(const ServicesDocument &document)
        : _document(document)
        , _source(document._source->text)
        , _marks(document._source->marks)
        , _body(_source.body())
        , _eol(_source.lineEnd().toByteArray())
    {
        _learnLayout();
    }

    QByteArray rewritten(const ServicesChange &change)
    {
        Splice splice;
        switch (change.kind) {
        case ServicesChange::Kind::Add:
            _insertEntry(splice, change.target, change.edited.group, _newEntry(change.edited, change.target, _targetDash(change.target)));
            break;
        case ServicesChange::Kind::Update:
            _update(splice, change);
            break;
        case ServicesChange::Kind::Delete: {
            const Lines entry = _item(_service(change).entryMark);
            splice.replace(_source.lineStart(entry.first), _source.lineNext(entry.last), {});
            break;
        }
        case ServicesChange::Kind::Reorder:
            _reorder(splice, change);
            break;
        }
        return _source.byteOrderMark().toByteArray() + splice.applied(_body);
    }

private:
    // An entry of a block list: its first line (the one with its dash), its last line that holds
    // more than blanks and comments, and the column of its dash.
    struct Lines
    {
        qsizetype first = 0;
        qsizetype last = 0;
        qsizetype dash = 0;
    };
    struct Field
    {
        std::string key;
        std::uint32_t valueMark = 0;
        qsizetype keyLine = 0;
        qsizetype keyColumn = 0;
        qsizetype colon = 0;
        qsizetype last = 0;
    };

    const ServicesDocument::ServiceNodes &_service(const ServicesChange &change) const
    {
        return _document._nodes.at(change.group).services.at(change.index);
    }

    // The last line before the node that starts at `offset`, which must start its own line.
    qsizetype _lineBefore(qsizetype offset) const
    {
        if (offset >= _body.size())
            return _source.lineCount() - 1;
        const qsizetype line = _source.lineOf(offset);
        for (qsizetype at = _source.lineStart(line); at < offset; ++at) {
            if (!isBlank(_body.at(at)) && _body.at(at) != '-')
                refuseChange(); // a flow collection, or more than one entry on a line
        }
        return line - 1;
    }

    Lines _item(std::uint32_t index) const
    {
        if (index == 0 || index >= _marks.size())
            refuseChange();
        const YamlMark &mark = _marks[index];
        const auto start = qsizetype(mark.start);
        const qsizetype first = _source.lineOf(start);
        const qsizetype lineStart = _source.lineStart(first);
        qsizetype dash = -1;
        for (qsizetype at = lineStart; at < start; ++at) {
            const char c = _body.at(at);
            if (c == '-' && dash < 0)
                dash = at - lineStart;
            else if (!isBlank(c))
                refuseChange();
        }
        if (dash < 0)
            refuseChange();
        const qsizetype bound = _lineBefore(qsizetype(mark.after));
        if (bound < first)
            refuseChange();
        // Comments indented under the entry after its last line are its own ("# widget: later").
        qsizetype last = _source.lastContentLine(first, bound);
        while (last < bound && _commentColumn(last + 1) > dash)
            ++last;
        return { first, last, dash };
    }

    // The column of a comment line's "#"; -1 for any other line.
    qsizetype _commentColumn(qsizetype line) const
    {
        const QByteArrayView text = _source.line(line);
        for (qsizetype at = 0; at < text.size(); ++at) {
            if (!isBlank(text.at(at)))
                return text.at(at) == '#' ? at : -1;
        }
        return -1;
    }

    QByteArray _lines(qsizetype first, qsizetype last) const
    {
        QByteArray text = _body.sliced(_source.lineStart(first), _source.lineNext(last) - _source.lineStart(first)).toByteArray();
        if (!text.endsWith('\n'))
            text += _eol;
        return text;
    }

    // A line break before text added at `at` when the file ends there without one.
    QByteArray _breakBefore(qsizetype at) const
    {
        return at == _body.size() && !_body.isEmpty() && !_body.endsWith('\n') ? _eol : QByteArray();
    }

    qsizetype _keyColumn(std::uint32_t mark) const
    {
        return _source.column(skipNodeProperties(_body, qsizetype(_marks.at(mark).start)));
    }

    std::vector<Field> _fields(const ServicesDocument::ServiceNodes &service, const Lines &entry) const
    {
        std::vector<Field> fields;
        if (!service.fields.IsMap() || service.fieldsMark == 0 || _marks[service.fieldsMark].alias)
            return fields;
        const std::vector<std::uint32_t> children = childMarks(_marks, service.fieldsMark);
        if (children.size() != service.fields.size() * 2)
            refuseChange();
        std::size_t at = 0;
        for (const auto &member : service.fields) {
            Field field;
            field.key = member.first.IsScalar() ? member.first.Scalar() : std::string();
            const auto keyStart = qsizetype(_marks[children[at]].start);
            field.valueMark = children[at + 1];
            at += 2;
            field.keyLine = _source.lineOf(keyStart);
            field.keyColumn = _source.column(keyStart);
            qsizetype colon = scalarEnd(_body, keyStart, true);
            while (colon < _body.size() && isBlank(_body.at(colon)))
                ++colon;
            field.colon = colon < _body.size() && _body.at(colon) == ':' ? colon : -1;
            const qsizetype bound = std::min(_lineBefore(qsizetype(_marks[field.valueMark].after)), entry.last);
            field.last = _source.lastContentLine(field.keyLine, std::max(bound, field.keyLine));
            fields.push_back(field);
        }
        return fields;
    }

    // The style a group writes its values in: the most frequent of plain, single and double quotes.
    ScalarStyle _groupStyle(qsizetype group, bool names) const
    {
        std::array<int, 3> counts {};
        const auto count = [this, &counts](std::uint32_t mark) {
            if (mark == 0 || _marks[mark].alias)
                return;
            const ScalarStyle style = scalarStyleAt(_body, qsizetype(_marks[mark].start));
            if (style == ScalarStyle::Plain || style == ScalarStyle::SingleQuoted || style == ScalarStyle::DoubleQuoted)
                ++counts[std::size_t(style)];
        };
        if (group >= 0) {
            for (const ServicesDocument::ServiceNodes &service : _document._nodes.at(group).services) {
                if (names) {
                    count(service.nameMark);
                    continue;
                }
                if (!service.fields.IsMap() || service.fieldsMark == 0 || _marks[service.fieldsMark].alias)
                    continue;
                const std::vector<std::uint32_t> children = childMarks(_marks, service.fieldsMark);
                std::size_t at = 0;
                for (const auto &member : service.fields) {
                    if (at + 1 < children.size() && member.second.IsScalar() && member.first.IsScalar()
                        && lookupKnown(member.first.Scalar()))
                        count(children[at + 1]);
                    at += 2;
                }
            }
        }
        const auto most = std::max_element(counts.begin(), counts.end());
        return *most == 0 ? ScalarStyle::Plain : ScalarStyle(most - counts.begin());
    }

    static bool lookupKnown(const std::string &key)
    {
        return std::any_of(knownFields.begin(), knownFields.end(), [&key](const KnownField &field) { return key == field.key; });
    }

    QByteArray _value(const QString &value, ScalarStyle style, qsizetype indent) const
    {
        return scalarText(value, _source.standIn(value), style, indent, _eol);
    }

    // How this file lays its entries out, from its first entries of each kind.
    void _learnLayout()
    {
        bool groupFound = false, serviceFound = false, fieldsFound = false;
        for (const ServicesDocument::GroupNodes &group : _document._nodes) {
            if (!groupFound && group.entryMark != 0) {
                if (const auto lines = _tryItem(group.entryMark)) {
                    _rootDash = lines->dash;
                    _groupNameOffset = _keyColumn(group.keyMark) - lines->dash;
                    groupFound = true;
                }
            }
            for (const ServicesDocument::ServiceNodes &service : group.services) {
                const auto lines = _tryItem(service.entryMark);
                if (!lines)
                    continue;
                if (!serviceFound) {
                    _serviceDash = lines->dash - _keyColumn(group.keyMark);
                    _nameOffset = _keyColumn(service.nameMark) - lines->dash;
                    serviceFound = true;
                }
                if (!fieldsFound && service.fields.IsMap() && service.fields.Style() != YAML::EmitterStyle::Flow
                    && service.fields.size() > 0) {
                    const std::vector<std::uint32_t> children = childMarks(_marks, service.fieldsMark);
                    if (!children.empty()) {
                        _fieldOffset = _source.column(qsizetype(_marks[children[0]].start)) - lines->dash;
                        fieldsFound = true;
                    }
                }
            }
            if (groupFound && serviceFound && fieldsFound)
                break;
        }
        _serviceDash = std::max<qsizetype>(_serviceDash, 1);
        _nameOffset = std::max<qsizetype>(_nameOffset, 2);
        _fieldOffset = std::max<qsizetype>(_fieldOffset, _nameOffset + 1);
        _groupNameOffset = std::max<qsizetype>(_groupNameOffset, 2);
    }

    std::optional<Lines> _tryItem(std::uint32_t index) const
    {
        try {
            return _item(index);
        } catch (const AgentError &) {
            return std::nullopt;
        }
    }

    // The column of the dash of a new entry in group `group` (a new group when -1).
    qsizetype _targetDash(qsizetype group) const
    {
        if (group < 0)
            return _rootDash + _groupNameOffset + _serviceDash;
        const ServicesDocument::GroupNodes &nodes = _document._nodes.at(group);
        if (nodes.list.IsSequence() && !nodes.elementMarks.empty()) {
            if (const auto last = _tryItem(nodes.elementMarks.back()))
                return last->dash;
        }
        return _keyColumn(nodes.keyMark) + _serviceDash;
    }

    // A new entry: its name, then its fields in the group's quoting.
    QByteArray _newEntry(const HomepageService &service, qsizetype group, qsizetype dash) const
    {
        QByteArray text = spaces(dash) + "- " + _value(service.name, _groupStyle(group, true), 0) + ':' + _eol;
        const ScalarStyle style = _groupStyle(group, false);
        const qsizetype indent = dash + _fieldOffset;
        for (const KnownField &field : knownFields) {
            const QString &value = service.*field.member;
            if (!value.isEmpty())
                text += spaces(indent) + field.key + ": " + _value(value, style, indent + 2) + _eol;
        }
        return text;
    }

    // Puts `entry` (whole lines, at the group's indentation) after the last entry of group `group`,
    // or in a new group `name` at the end when -1.
    void _insertEntry(Splice &splice, qsizetype group, const QString &name, const QByteArray &entry)
    {
        if (group < 0) {
            const qsizetype dash = _rootDash;
            const QByteArray text = spaces(dash) + "- " + _value(name, _groupStyle(-1, true), 0) + ':' + _eol + entry;
            if (_document._root.IsSequence() && !_document._rootMarks.empty()) {
                const Lines last = _item(_document._rootMarks.back());
                const qsizetype at = _source.lineNext(last.last);
                splice.insert(at, _breakBefore(at) + text);
            } else if (_document._root.IsSequence()) {
                // "[]": the list gives way to the group.
                const auto start = qsizetype(_marks.at(0).start);
                const qsizetype end = flowEnd(_body, start);
                if (end < 0)
                    refuseChange();
                splice.replace(start, end, text.chopped(_eol.size()));
            } else {
                splice.insert(_body.size(), _breakBefore(_body.size()) + text);
            }
            return;
        }
        const ServicesDocument::GroupNodes &nodes = _document._nodes.at(group);
        if (nodes.list.IsSequence() && !nodes.elementMarks.empty()) {
            const Lines last = _item(nodes.elementMarks.back());
            const qsizetype at = _source.lineNext(last.last);
            splice.insert(at, _breakBefore(at) + entry);
            return;
        }
        const Lines lines = _item(nodes.entryMark);
        if (nodes.list.IsSequence()) {
            // "Tools: []": the brackets give way to the entry's lines.
            const auto start = qsizetype(_marks.at(nodes.listMark).start);
            const qsizetype end = flowEnd(_body, start);
            if (end < 0 || _source.lineOf(end) != lines.last)
                refuseChange();
            qsizetype from = start;
            while (from > 0 && isBlank(_body.at(from - 1)))
                --from;
            splice.replace(from, end, {});
        }
        const qsizetype at = _source.lineNext(lines.last);
        splice.insert(at, _breakBefore(at) + entry);
    }

    // The entry's own lines with its changed name and fields.
    QByteArray _editedEntry(const ServicesChange &change, const Lines &entry) const
    {
        const ServicesDocument::ServiceNodes &service = _service(change);
        const HomepageService &current = _document._groups.at(change.group).services.at(change.index);
        const HomepageService &edited = change.edited;
        const qsizetype base = _source.lineStart(entry.first);
        Splice splice;

        if (edited.name != current.name && !service.namedByField) {
            const qsizetype start = skipNodeProperties(_body, qsizetype(_marks.at(service.nameMark).start));
            const ScalarStyle style = scalarStyleAt(_body, start);
            splice.replace(start, scalarEnd(_body, start, true),
                _value(edited.name, style == ScalarStyle::Plain || style == ScalarStyle::SingleQuoted ? style : ScalarStyle::DoubleQuoted, 0));
        }

        const bool flow = service.fields.IsMap() && service.fields.Style() == YAML::EmitterStyle::Flow;
        const bool aliased = service.fieldsMark != 0 && _marks.at(service.fieldsMark).alias;
        if (flow || aliased) {
            // Fields written as one flow map are written again as one; fields that are an alias of
            // another entry's are spelled out for this entry alone, the other keeping its own.
            NewNodes nodes(_document._root, _source);
            YAML::Node fields = service.fields;
            const std::vector<ChangedField> changed = changedFields(current, edited, service.namedByField);
            for (const ChangedField &field : changed)
                fields.reset(nodes.withField(fields, field.key, field.value));
            if (!changed.empty()) {
                const qsizetype start = skipNodeProperties(_body, qsizetype(_marks.at(service.fieldsMark).start));
                const qsizetype end = aliased ? scalarEnd(_body, start, false) : flowEnd(_body, start);
                if (end < 0 || end > _source.lineNext(entry.last))
                    refuseChange();
                YAML::Emitter out;
                if (aliased)
                    out << YAML::Block;
                emitNode(out, fields);
                if (!out.good())
                    refuseChange();
                QByteArray text = _source.restored(out.c_str()).toUtf8();
                if (aliased && fields.IsMap() && fields.size() > 0) {
                    const QByteArray margin = spaces(entry.dash + _fieldOffset);
                    QByteArray block;
                    for (const QByteArray &line : text.split('\n'))
                        block += _eol + margin + line;
                    text = block;
                } else if (aliased) {
                    text = {};
                }
                splice.replace(aliased ? start - (start > 0 && isBlank(_body.at(start - 1)) ? 1 : 0) : start, end, text);
            }
        } else {
            const std::vector<Field> fields = _fields(service, entry);
            const qsizetype groupIndex = change.group;
            const ScalarStyle groupStyle = _groupStyle(groupIndex, false);
            qsizetype addAt = _source.lineNext(entry.last);
            qsizetype addIndent = entry.dash + _fieldOffset;
            if (!fields.empty()) {
                addAt = _source.lineNext(fields.back().last);
                addIndent = fields.front().keyColumn;
            } else if (service.fields.IsMap()) {
                refuseChange();
            }
            QByteArray added;
            for (const ChangedField &changedField : changedFields(current, edited, service.namedByField)) {
                const QString &value = changedField.value;
                const auto found = std::find_if(fields.begin(), fields.end(),
                    [&changedField](const Field &field) { return field.key == changedField.key; });
                if (found == fields.end()) {
                    if (!value.isEmpty())
                        added += spaces(addIndent) + changedField.key + ": " + _value(value, groupStyle, addIndent + 2) + _eol;
                    continue;
                }
                if (found->colon < 0)
                    refuseChange();
                if (value.isEmpty()) {
                    for (qsizetype at = _source.lineStart(found->keyLine); at < _source.lineStart(found->keyLine) + found->keyColumn; ++at) {
                        if (!isBlank(_body.at(at)))
                            refuseChange();
                    }
                    splice.replace(_source.lineStart(found->keyLine), _source.lineNext(found->last), {});
                    continue;
                }
                _setValue(splice, *found, value, groupStyle);
            }
            if (!added.isEmpty())
                splice.insert(addAt, _breakBefore(addAt) + added);
        }

        const qsizetype end = _source.lineNext(entry.last);
        QByteArray text = splice.applied(_body.sliced(base, end - base), base);
        if (!text.endsWith('\n'))
            text += _eol;
        return text;
    }

    void _setValue(Splice &splice, const Field &field, const QString &value, ScalarStyle groupStyle) const
    {
        qsizetype start = field.colon + 1;
        while (start < _body.size() && isBlank(_body.at(start)))
            ++start;
        const qsizetype keyStop = _source.lineStop(field.keyLine);
        const bool onKeyLine = start < keyStop && _body.at(start) != '#';
        if (!onKeyLine) {
            // Nothing after the colon, or a value that starts on a later line.
            const QByteArray text = _value(value, groupStyle, field.keyColumn + 2);
            if (field.last == field.keyLine) {
                splice.insert(field.colon + 1, ' ' + text);
                return;
            }
            splice.replace(field.colon + 1, _source.lineStop(field.last), ' ' + text);
            return;
        }
        const qsizetype valueStart = skipNodeProperties(_body, start);
        const ScalarStyle old = _marks[field.valueMark].alias ? groupStyle : scalarStyleAt(_body, valueStart);
        const bool block = old == ScalarStyle::Literal || old == ScalarStyle::Folded;
        qsizetype indent = field.keyColumn + 2;
        if (block) {
            for (qsizetype line = field.keyLine + 1; line <= field.last; ++line) {
                if (_source.isBlankOrComment(line) && _source.line(line).trimmed().isEmpty())
                    continue;
                const QByteArrayView text = _source.line(line);
                qsizetype margin = 0;
                while (margin < text.size() && text.at(margin) == ' ')
                    ++margin;
                indent = margin;
                break;
            }
        }
        const QByteArray text = _value(value, old, indent);
        const bool opensFlow = valueStart < _body.size() && (_body.at(valueStart) == '[' || _body.at(valueStart) == '{');
        if (field.last == field.keyLine && !block && !opensFlow && !text.contains('\n')) {
            splice.replace(valueStart, scalarEnd(_body, valueStart, false), text);
            return;
        }
        if (field.last == field.keyLine && !block && !opensFlow) {
            // A block value where one line was: the comment after the old value stays on the header.
            const qsizetype end = scalarEnd(_body, valueStart, false);
            const qsizetype header = text.indexOf('\n') - (text.contains("\r\n") ? 1 : 0);
            splice.replace(valueStart, keyStop,
                text.first(header) + _body.sliced(end, keyStop - end).toByteArray() + text.sliced(header));
            return;
        }
        splice.replace(valueStart, _source.lineStop(field.last), text);
    }

    void _update(Splice &splice, const ServicesChange &change)
    {
        const Lines entry = _item(_service(change).entryMark);
        QByteArray text = _editedEntry(change, entry);
        const qsizetype from = _source.lineStart(entry.first);
        const qsizetype to = _source.lineNext(entry.last);
        if (change.target == change.group) {
            // Without a final line break the file keeps none.
            if (to == _body.size() && !_body.endsWith('\n'))
                text.chop(_eol.size());
            splice.replace(from, to, text);
            return;
        }
        splice.replace(from, to, {});
        _insertEntry(splice, change.target, change.edited.group, _shifted(text, _targetDash(change.target) - entry.dash));
    }

    // Lines moved `delta` columns to the right (to the left when negative).
    QByteArray _shifted(const QByteArray &text, qsizetype delta) const
    {
        if (delta == 0)
            return text;
        QByteArray out;
        for (const QByteArray &line : text.split('\n')) {
            const bool empty = line.isEmpty() || line == "\r";
            if (!empty) {
                if (delta > 0) {
                    out += spaces(delta);
                } else {
                    for (qsizetype at = 0; at < -delta; ++at) {
                        if (at >= line.size() || line.at(at) != ' ')
                            refuseChange();
                    }
                }
            }
            out += empty || delta > 0 ? line : line.sliced(-delta);
            out += '\n';
        }
        out.chop(1);
        return out;
    }

    // The entries of a block list cut into pieces that move as one: each entry's lines with the
    // comment lines right above it, not deeper than its dash; what lies between the pieces (blank
    // lines, comments apart) stays in place. `floor`: the first line the first piece may take.
    std::vector<std::pair<qsizetype, qsizetype>> _pieces(const std::vector<std::uint32_t> &marks, qsizetype floor) const
    {
        std::vector<std::pair<qsizetype, qsizetype>> pieces;
        for (const std::uint32_t mark : marks) {
            const Lines lines = _item(mark);
            if (lines.first < floor)
                refuseChange();
            qsizetype first = lines.first;
            while (first > floor && _commentColumn(first - 1) >= 0 && _commentColumn(first - 1) <= lines.dash)
                --first;
            pieces.emplace_back(_source.lineStart(first), _source.lineNext(lines.last));
            floor = lines.last + 1;
        }
        return pieces;
    }

    QByteArray _piece(const std::pair<qsizetype, qsizetype> &piece) const
    {
        QByteArray text = _body.sliced(piece.first, piece.second - piece.first).toByteArray();
        if (!text.endsWith('\n'))
            text += _eol;
        return text;
    }

    // The text from the first piece to the last with the pieces in the order `sources` gives
    // for each place; none when nothing moves.
    std::optional<QByteArray> _permuted(const std::vector<std::pair<qsizetype, qsizetype>> &pieces,
        const QList<qsizetype> &sources, const std::function<QByteArray(qsizetype)> &pieceText) const
    {
        bool moved = false;
        QByteArray text;
        for (qsizetype place = 0; place < qsizetype(pieces.size()); ++place) {
            if (place > 0) {
                const qsizetype from = pieces.at(std::size_t(place - 1)).second;
                text += _body.sliced(from, pieces.at(std::size_t(place)).first - from).toByteArray();
            }
            const QByteArray piece = pieceText(sources.at(place));
            moved = moved || sources.at(place) != place || piece != _piece(pieces.at(std::size_t(place)));
            text += piece;
        }
        if (!moved)
            return std::nullopt;
        if (pieces.back().second == _body.size() && !_body.endsWith('\n'))
            text.chop(_eol.size());
        return text;
    }

    // Whether a reorder moves anything in group `group` or in the groups inside it.
    bool _involved(const ServicesChange &change, qsizetype group) const
    {
        if (std::any_of(change.order.begin(), change.order.end(), [group](const auto &entry) { return entry.first == group; })
            && !_document._nodes.at(group).services.isEmpty())
            return true;
        for (qsizetype child = _document._topCount; child < _document._nodes.size(); ++child) {
            if (_document._nodes.at(child).parent == group && _involved(change, child))
                return true;
        }
        return false;
    }

    // The text of group `group` (its `piece`) with its services in their new places; other entries
    // keep theirs, and the groups inside it are reordered in turn.
    QByteArray _groupText(const ServicesChange &change, qsizetype group, const std::pair<qsizetype, qsizetype> &piece) const
    {
        const ServicesDocument::GroupNodes &nodes = _document._nodes.at(group);
        if (!_involved(change, group))
            return _piece(piece);
        const auto planned = std::find_if(change.order.begin(), change.order.end(),
            [group](const auto &entry) { return entry.first == group; });
        const auto entries = _pieces(nodes.elementMarks, _item(nodes.entryMark).first + 1);
        QList<qsizetype> sources;
        qsizetype next = 0;
        for (qsizetype element = 0; element < qsizetype(entries.size()); ++element) {
            const bool isService = std::any_of(nodes.services.begin(), nodes.services.end(),
                [element](const ServicesDocument::ServiceNodes &service) { return service.position == element; });
            if (!isService) {
                sources.append(element);
                continue;
            }
            const qsizetype moved = planned == change.order.end() ? next : planned->second.at(next);
            ++next;
            sources.append(nodes.services.at(moved).position);
        }
        const auto inner = _permuted(entries, sources, [this, &change, &entries, group](qsizetype at) {
            const qsizetype child = _document._childAt(group, at);
            return child >= 0 ? _groupText(change, child, entries.at(std::size_t(at))) : _piece(entries.at(std::size_t(at)));
        });
        if (!inner)
            return _piece(piece);
        QByteArray text = _body.sliced(piece.first, entries.front().first - piece.first).toByteArray() + *inner;
        text += _body.sliced(entries.back().second, piece.second - entries.back().second).toByteArray();
        if (!text.endsWith('\n'))
            text += _eol;
        return text;
    }

    void _reorder(Splice &splice, const ServicesChange &change)
    {
        if (_document._rootMarks.empty())
            return;
        const auto groups = _pieces(_document._rootMarks, 0);
        QList<qsizetype> groupSources;
        for (const auto &entry : change.order) {
            if (entry.first < _document._topCount)
                groupSources.append(entry.first);
        }
        const auto groupText = [this, &groups, &change](qsizetype group) { return _groupText(change, group, groups.at(std::size_t(group))); };
        if (const auto text = _permuted(groups, groupSources, groupText))
            splice.replace(groups.front().first, groups.back().second, *text);
    }

    const ServicesDocument &_document;
    const YamlSource &_source;
    const YamlMarks &_marks;
    QByteArrayView _body;
    QByteArray _eol;
    qsizetype _rootDash = 0;
    qsizetype _groupNameOffset = 2;
    qsizetype _serviceDash = 2;
    qsizetype _nameOffset = 2;
    qsizetype _fieldOffset = 4;
};

QByteArray ServicesDocument::_rewritten(const ServicesChange &change) const
{
    return ServicesText(*this).rewritten(change);
}

YAML::Node ServicesDocument::_expected(const ServicesChange &change) const
{
    // Text changed under an anchor changes every alias of it too: an entry whose fields others
    // merge in (<<: *common) passes its edit on to them. The tree expected is then worked out
    // with the fields changed in place, on a tree of its own that nothing else shares.
    if (change.kind == ServicesChange::Kind::Update && _source->text.parserText().find('&') != std::string::npos) {
        const ServicesDocument own = parse(_source->text.bytes());
        return own._expectedTree(change, true);
    }
    return _expectedTree(change, false);
}

YAML::Node ServicesDocument::_expectedTree(const ServicesChange &change, bool fieldsInPlace) const
{
    YAML::Node root = _root;
    NewNodes nodes(_root, _source->text);
    // The list of group `group` in the tree as changed so far.
    const std::function<YAML::Node(qsizetype)> listOf = [this, &root, &listOf](qsizetype group) {
        const GroupNodes &groupNodes = _nodes.at(group);
        const YAML::Node parent = groupNodes.parent < 0 ? root : listOf(groupNodes.parent);
        const std::vector<YAML::Node> elements = elementsOf(parent);
        return elements.at(std::size_t(groupNodes.place)).begin()->second;
    };
    // Replaces the value of group `group` (its entry keeps its name node), and so each list that
    // holds it up to the root.
    const std::function<void(qsizetype, const YAML::Node &)> setGroupServices
        = [this, &nodes, &root, &listOf, &setGroupServices](qsizetype group, const YAML::Node &services) {
              const GroupNodes &groupNodes = _nodes.at(group);
              const YAML::Node entry = nodes.oneKeyMap(groupNodes.key, services, groupNodes.entry);
              if (groupNodes.parent < 0)
                  root.reset(nodes.withElementReplaced(root, groupNodes.place, entry));
              else
                  setGroupServices(groupNodes.parent, nodes.withElementReplaced(listOf(groupNodes.parent), groupNodes.place, entry));
          };
    // Appends an entry to group `group`, or to a new group `name` at the end when -1.
    const auto appendTo = [&nodes, &root, &listOf, &setGroupServices](qsizetype group, const QString &name, const YAML::Node &entry) {
        if (group >= 0) {
            setGroupServices(group, nodes.withElementAppended(listOf(group), entry));
            return;
        }
        YAML::Node services = nodes.make(YAML::NodeType::Sequence);
        services.push_back(entry);
        root.reset(nodes.withElementAppended(root, nodes.oneKeyMap(nodes.string(name), services)));
    };

    switch (change.kind) {
    case ServicesChange::Kind::Add: {
        YAML::Node fields = nodes.make(YAML::NodeType::Map);
        for (const KnownField &field : knownFields) {
            const QString &value = change.edited.*field.member;
            if (!value.isEmpty())
                fields.force_insert(std::string(field.key), nodes.string(value));
        }
        if (fields.size() == 0)
            fields.reset(nodes.make(YAML::NodeType::Null));
        appendTo(change.target, change.edited.group, nodes.oneKeyMap(nodes.string(change.edited.name), fields));
        break;
    }
    case ServicesChange::Kind::Update: {
        const HomepageService &current = _groups.at(change.group).services.at(change.index);
        const GroupNodes &group = _nodes.at(change.group);
        const ServiceNodes &service = group.services.at(change.index);
        // Only what the program changed is written; every other field stays as it was.
        YAML::Node fields = service.fields;
        for (const ChangedField &field : changedFields(current, change.edited, service.namedByField))
            fields.reset(nodes.withField(fields, field.key, field.value));
        const bool aliased = service.fieldsMark != 0 && _source->marks.at(service.fieldsMark).alias;
        if (fieldsInPlace && !aliased && service.fields.IsMap() && fields.IsMap()) {
            // Assigning to a handle writes into the node it holds, which the aliases share.
            YAML::Node shared = service.fields;
            shared = fields;
            fields.reset(service.fields);
        }
        const YAML::Node name = change.edited.name == current.name || service.namedByField ? service.name
                                                                                         : nodes.string(change.edited.name);
        const YAML::Node entry = nodes.oneKeyMap(name, fields, service.entry);
        if (change.target == change.group) {
            setGroupServices(change.group, nodes.withElementReplaced(listOf(change.group), service.position, entry));
        } else {
            // Appending first leaves every place the removal goes by as it was.
            appendTo(change.target, change.edited.group, entry);
            setGroupServices(change.group, nodes.withElementRemoved(listOf(change.group), service.position));
        }
        break;
    }
    case ServicesChange::Kind::Delete: {
        const GroupNodes &group = _nodes.at(change.group);
        setGroupServices(change.group, nodes.withElementRemoved(listOf(change.group), group.services.at(change.index).position));
        break;
    }
    case ServicesChange::Kind::Reorder: {
        // A group's entry with its services in their new places; other entries keep theirs, and
        // the groups inside it are reordered in turn.
        const std::function<YAML::Node(qsizetype)> reorderedEntry = [this, &nodes, &change, &reorderedEntry](qsizetype index) {
            const GroupNodes &group = _nodes.at(index);
            if (!group.list.IsSequence())
                return group.entry;
            const auto planned = std::find_if(change.order.begin(), change.order.end(),
                [index](const auto &entry) { return entry.first == index; });
            YAML::Node services = nodes.sequenceLike(group.list);
            const std::vector<YAML::Node> elements = elementsOf(group.list);
            QList<qsizetype> slots;
            for (const ServiceNodes &service : group.services)
                slots.append(service.position);
            qsizetype next = 0;
            for (qsizetype at = 0; at < qsizetype(elements.size()); ++at) {
                if (slots.contains(at)) {
                    const qsizetype moved = planned == change.order.end() ? next : planned->second.at(next);
                    ++next;
                    services.push_back(elements.at(std::size_t(group.services.at(moved).position)));
                    continue;
                }
                const qsizetype child = _childAt(index, at);
                services.push_back(child >= 0 ? reorderedEntry(child) : elements.at(std::size_t(at)));
            }
            return nodes.oneKeyMap(group.key, services, group.entry);
        };
        YAML::Node reordered = nodes.sequenceLike(root);
        for (const auto &entry : change.order) {
            if (entry.first < _topCount)
                reordered.push_back(reorderedEntry(entry.first));
        }
        root.reset(reordered);
        break;
    }
    }
    return root;
}

void ServicesDocument::apply(const ServicesChange &change)
{
    const YAML::Node expected = _expected(change);
    const QByteArray text = _rewritten(change);
    std::optional<ServicesDocument> written;
    try {
        written = parse(text);
    } catch (const AgentError &) {
        refuseChange();
    }
    if (!sameTree(written->_root, expected))
        refuseChange();
    // Not `*this = *written`: assigning to a YAML::Node that holds a node writes into that node,
    // which the document this one was copied from shares.
    _source = std::move(written->_source);
    _rootMarks = std::move(written->_rootMarks);
    _root.reset(written->_root);
    _groups = std::move(written->_groups);
    _nodes = std::move(written->_nodes);
    _nestedGroups = std::move(written->_nestedGroups);
    _topCount = written->_topCount;
}

void ServicesDocument::_checkNotLastNested(qsizetype group) const
{
    // An emptied block list reads as nothing: the group would turn into a service of its parent.
    if (group >= _topCount && elementsOf(_nodes.at(group).list).size() <= 1)
        throw AgentError(400, AgentMessage::lastNestedService);
}

qsizetype ServicesDocument::_childAt(qsizetype group, qsizetype place) const
{
    for (qsizetype index = _topCount; index < _nodes.size(); ++index) {
        if (_nodes.at(index).parent == group && _nodes.at(index).place == place)
            return index;
    }
    return -1;
}
