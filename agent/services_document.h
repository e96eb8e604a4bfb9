#pragma once

#include "core/json.h"
#include "homepage_admin/homepage_agent_models.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <yaml-cpp/yaml.h>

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
    HomepageService edited; // add, update: the fields the program sent
    // Reorder: for each group in its new place, its index in groups() and its services' indexes
    // in their new order.
    QList<QPair<qsizetype, QList<qsizetype>>> order;
};

// Homepage's services.yaml: a list of groups, each a one-key map from the group's name to a list
// of services, each a one-key map from the service's name to its fields. The document keeps the
// whole tree it read, so that a change touches only what it changes: fields the program does
// not know (widgets, monitors, anything Homepage adds later), entries that are not services (a
// nested group), quoting of values that would otherwise read as numbers or booleans, and the
// comment lines at the top of the file. Other comments do not survive a change (the library
// drops them); the backup taken before every change keeps the file as it was.
//
// Service ids are derived from the group's and the service's names, so an entry keeps its id as
// long as neither changes, across reads and restarts; a repeated name in a group gets "-2", "-3"...
class ServicesDocument
{
public:
    // Throws AgentError (500) with the agent's message for YAML it cannot read or a shape that is
    // not a list of groups.
    static ServicesDocument parse(QByteArrayView bytes);

    // The file's new text: the leading comments it was read with, then the document.
    [[nodiscard]] QByteArray serialize() const;

    // The groups and their services, in the file's order. Entries that are not services are
    // not listed (and are kept).
    [[nodiscard]] const QList<HomepageGroup> &groups() const { return _groups; }
    // {"revision", "groups": [{"name", "services": [...]}]}, as the program reads it.
    [[nodiscard]] OrderedJson toJson(const QString &revision) const;

    // Works out `action` ("add", "update", "delete", "reorder") with the members of a request
    // body ("service" or "order"), without changing anything. Throws AgentError (400, 404, 409).
    [[nodiscard]] ServicesChange plan(const QString &action, const OrderedJson &body) const;
    // Carries out a change planned on this very document.
    void apply(const ServicesChange &change);

    // The id of the `occurrence`-th (from 1) service named `name` in groups named `group`.
    static QString serviceId(const QString &group, const QString &name, int occurrence = 1);

private:
    // Where each listed group and service sits in the tree.
    struct ServiceNodes
    {
        YAML::Node entry; // the one-key map of the service
        YAML::Node name; // its key
        YAML::Node fields; // its value: a map, or null
        qsizetype position; // its place in the group's list
    };
    struct GroupNodes
    {
        YAML::Node entry; // the one-key map of the group, at the same place in the root list
        YAML::Node key; // the group's name
        YAML::Node list; // its value: a sequence, or null for an empty group
        QList<ServiceNodes> services; // the listed services
    };

    void _index();
    [[nodiscard]] ServicesChange _planAdd(const HomepageService &edited) const;
    [[nodiscard]] ServicesChange _planUpdate(const HomepageService &edited) const;
    [[nodiscard]] ServicesChange _planDelete(const HomepageService &edited) const;
    [[nodiscard]] ServicesChange _planReorder(const OrderedJson &body) const;
    [[nodiscard]] std::optional<QPair<qsizetype, qsizetype>> _find(const QString &id) const;
    [[nodiscard]] bool _nameTaken(const QString &group, const QString &name, const QString &exceptId) const;
    [[nodiscard]] qsizetype _groupIndex(const QString &name) const;

    QByteArray _header;
    YAML::Node _root;
    QList<HomepageGroup> _groups;
    QList<GroupNodes> _nodes;
};
