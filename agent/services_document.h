#pragma once

#include "agent/yaml_single_document.h"
#include "agent/yaml_source.h"
#include "core/json.h"
#include "homepage_admin/homepage_agent_models.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <yaml-cpp/yaml.h>

#include <memory>
#include <optional>

// A change to services.yaml, worked out and checked before anything is touched: what the preview
// shows, and what the apply then does to the same document.
struct ServicesChange
{
    enum class Kind { Add, Update, Delete, Reorder };

    Kind kind = Kind::Add;
    QString summary; // one of the sentences the program's catalogue recognises
    std::optional<HomepageService> service; // as it will be; as it was, for a delete

    // Where the service is now (update, delete), as indexes into groups().
    qsizetype group = -1;
    qsizetype index = -1;
    // Add, update: the group the service goes to, as an index into groups(); -1 for a new group.
    // An update that keeps its group has `target == group`.
    qsizetype target = -1;
    HomepageService edited; // add, update: the fields the program sent
    // Reorder: for each group in its new place, its index in groups() and its services' indexes
    // in their new order.
    QList<QPair<qsizetype, QList<qsizetype>>> order;
};

// Homepage's services.yaml: a list of groups, each a one-key map from the group's name to a list
// of services, each a one-key map from the service's name to its fields.
//
// A change rewrites only the lines it touches, in the file's own text: an edit the changed fields
// (or the name) of one entry, a delete the entry's lines, an add new lines after the group's last
// entry in the group's indentation and quoting, a reorder the moved entries' lines, each with the
// comments and blank lines before it. Every other byte stays as the owner wrote it: comments,
// blank lines, quoting, placeholders, anchors, key order, line ends and a byte-order mark. The
// structure is read with the YAML parser, and the lines come from the positions it reports.
// Before anything is written, the new text is read again and its tree compared with the tree the
// change should give; anything more or less is refused and nothing is written.
//
// Service ids are derived from the group's and the service's names, so an entry keeps its id as
// long as neither changes, across reads and restarts; a repeated name in a group gets "-2", "-3"...
class ServicesDocument
{
public:
    // Throws AgentError (500) with the agent's message for YAML it cannot read or a shape that is
    // not a list of groups.
    static ServicesDocument parse(QByteArrayView bytes);

    // The file's text: as it was read, or as a change made it.
    [[nodiscard]] QByteArray serialize() const;

    // The groups and their services: the top-level groups in the file's order, then the groups
    // inside groups, each after its parent. Entries that are neither are not listed (and are kept).
    [[nodiscard]] const QList<HomepageGroup> &groups() const { return _groups; }
    // {"revision", "groups": [{"name", "services": [...]}], "nestedGroups": [{"name", "path",
    // "services"}]}, as the program reads it.
    [[nodiscard]] OrderedJson toJson(const QString &revision) const;

    // Works out `action` ("add", "update", "delete", "reorder") with the members of a request
    // body ("service" or "order"), without changing anything. Throws AgentError (400, 404, 409).
    [[nodiscard]] ServicesChange plan(const QString &action, const OrderedJson &body) const;
    // Carries out a change planned on this very document. Throws AgentError (422) when the text
    // cannot be changed in those lines alone; the document is then left as it was.
    void apply(const ServicesChange &change);

    // The id of the `occurrence`-th (from 1) service named `name` in groups named `group`.
    static QString serviceId(const QString &group, const QString &name, int occurrence = 1);

private:
    // Where each listed group and service sits in the tree and in the marks.
    struct ServiceNodes
    {
        YAML::Node entry; // the one-key map of the service
        YAML::Node name; // its key
        YAML::Node fields; // its value: a map, or null
        qsizetype position; // its place in the group's list
        std::uint32_t entryMark = 0;
        std::uint32_t nameMark = 0;
        std::uint32_t fieldsMark = 0;
        // Homepage shows the entry under its "name" field, when it has one, instead of its key:
        // a new name then goes into that field and the key stays.
        bool namedByField = false;
    };
    struct GroupNodes
    {
        YAML::Node entry; // the one-key map of the group, at the same place in the root list
        YAML::Node key; // the group's name
        YAML::Node list; // its value: a sequence, or null for an empty group
        QList<ServiceNodes> services; // the listed services
        std::uint32_t entryMark = 0;
        std::uint32_t keyMark = 0;
        std::uint32_t listMark = 0;
        std::vector<std::uint32_t> elementMarks; // every entry of the list, services or not
        qsizetype parent = -1; // for a group inside a group, its parent's index in groups()
        qsizetype place = 0; // its place in the root list, or in its parent's list
    };
    // The text read and where the parser found each node; shared by the copies of a document.
    struct Source
    {
        YamlSource text;
        YamlMarks marks;
    };

    void _index();
    void _addGroup(const YAML::Node &entry, std::uint32_t entryMark, qsizetype parent, qsizetype place,
        QHash<QString, int> &occurrences);
    // The group a service goes to (-1: a new top-level group). Throws AgentError (400) for a path
    // that names no group, or a name only groups inside groups have.
    [[nodiscard]] qsizetype _targetGroup(const HomepageService &edited) const;
    [[nodiscard]] YAML::Node _expected(const ServicesChange &change) const;
    [[nodiscard]] YAML::Node _expectedTree(const ServicesChange &change, bool fieldsInPlace) const;
    [[nodiscard]] QByteArray _rewritten(const ServicesChange &change) const;
    friend class ServicesText;
    [[nodiscard]] ServicesChange _planAdd(const HomepageService &edited) const;
    [[nodiscard]] ServicesChange _planUpdate(const HomepageService &edited) const;
    [[nodiscard]] ServicesChange _planDelete(const HomepageService &edited) const;
    [[nodiscard]] ServicesChange _planReorder(const OrderedJson &body) const;
    [[nodiscard]] std::optional<QPair<qsizetype, qsizetype>> _find(const QString &id) const;
    [[nodiscard]] bool _nameTaken(const QString &group, const QString &name, const QString &exceptId) const;
    [[nodiscard]] qsizetype _groupIndex(const QString &name) const;
    // The group inside group `group` at `place` in its list; -1 when that entry is none.
    // Throws AgentError (400) when group `group` is inside a group and would be left empty.
    void _checkNotLastNested(qsizetype group) const;
    [[nodiscard]] qsizetype _childAt(qsizetype group, qsizetype place) const;

    std::shared_ptr<const Source> _source;
    std::vector<std::uint32_t> _rootMarks;
    YAML::Node _root;
    QList<HomepageGroup> _groups;
    QList<GroupNodes> _nodes;
    QSet<QString> _nestedGroups; // names of the groups inside groups
    qsizetype _topCount = 0; // groups() holds the top-level groups first, then the nested ones
};
