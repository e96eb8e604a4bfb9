#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The records the agent sends back. Reading follows one rule: a required member that is
// absent or of another JSON type fails the read; an optional one that is absent or null takes
// its default, and one of another JSON type fails the read too. In arrays of records the
// elements that are not objects are skipped. A failed read throws
// FormatException("Réponse du compagnon invalide."), which is not an agent error.

// One entry of the dashboard's services.yaml.
struct HomepageService
{
    QString id; // the agent's identifier; "" for a service not yet added
    QString group;
    QString name;
    QString href;
    QString description;
    QString icon;
    QString container;
    QString server;
    bool hasWidget = false; // the entry carries a widget, which the agent keeps on update
    // The fields whose values the entry takes from another one through a merge key
    // ("<<: *common"): shown, but only an entry's own fields are written.
    QStringList inherited;
    // For a group inside a group, the names from the top-level group down to `group`; empty for
    // a top-level group.
    QStringList groupPath;

    bool operator==(const HomepageService &) const = default;

    // "id" (only when not ""), "group", "name", "href", "description", "icon", "container",
    // "server", in that order, then "groupPath" for a group inside a group (an agent that knows
    // no such groups never gets one). `hasWidget` and `inherited` are never sent.
    [[nodiscard]] OrderedJson toMutationJson() const;
    // "id", "group" and "name" required; "inherited" and "groupPath" arrays of strings, none when
    // absent.
    static HomepageService fromJson(const OrderedJson &json);
};

struct HomepageGroup
{
    QString name;
    QList<HomepageService> services;
    // For a group inside a group, the names from the top-level group down to this one.
    QStringList path;

    bool operator==(const HomepageGroup &) const = default;

    // "name" required; "services" an array; "path" an array of strings.
    static HomepageGroup fromJson(const OrderedJson &json);
};

// services.yaml as the agent read it, with the revision to send back with a change.
struct HomepageConfiguration
{
    QString revision;
    QList<HomepageGroup> groups;
    // The agent changes only the lines of a change, so the file keeps its comments,
    // placeholders and layout (older agents rewrote it whole).
    bool keepsText = false;
    // settings.yaml orders the dashboard's groups by its layout, whatever their order here.
    bool layoutOrdersGroups = false;
    // The groups inside groups, each after its parent, parents first. Only an agent that can
    // change them sends "nestedGroups" (older ones listed none); `nestedGroupsOffered` says so.
    QList<HomepageGroup> nestedGroups;
    bool nestedGroupsOffered = false;

    bool operator==(const HomepageConfiguration &) const = default;

    // "revision" required; "groups" and "nestedGroups" arrays; "keepsText" and
    // "layoutOrdersGroups" booleans, false when absent.
    static HomepageConfiguration fromJson(const OrderedJson &json);
};

// What a change would do, as the agent words it, for the user to confirm.
struct HomepagePreview
{
    QString summary; // a French sentence of the agent's
    std::optional<HomepageService> service;

    // "summary" required; "service" read when it is an object, none otherwise.
    static HomepagePreview fromJson(const OrderedJson &json);
};

// A copy of services.yaml the agent made before a change.
struct HomepageBackup
{
    QString id;
    QDateTime createdAt;
    qint64 bytes = 0; // size of the backed-up file

    bool operator==(const HomepageBackup &) const = default;

    // "id" and "createdAt" (an ISO-8601 date and time) strings, "bytes" an integer, all
    // required.
    static HomepageBackup fromJson(const OrderedJson &json);
};

// A Docker container on the server, with the dashboard hints its labels carry.
struct DockerContainerSummary
{
    QString name;
    QString state;
    std::optional<QString> homepageName;
    std::optional<QString> homepageGroup;
    std::optional<QString> homepageIcon;
    std::optional<QString> homepageHref;
    QList<qint64> publishedPorts; // only the integer elements of the array, in order

    bool operator==(const DockerContainerSummary &) const = default;

    // "id", "name", "image" and "state" required as strings; only name and state are kept.
    static DockerContainerSummary fromJson(const OrderedJson &json);
};

// Whether an address answered from this device, and how long the test took.
struct HomepageEndpointTest
{
    bool reachable = false;
    std::chrono::milliseconds elapsed { 0 };
    // Why not, when it did not: a catalogue key ("test_timed_out", "test_connection_failed",
    // "test_tls_refused", "test_server_error" with `status`); "" when unknown.
    QString reason;
    int status = 0;
};

// Whether a value of services.yaml holds a placeholder, {{HOMEPAGE_VAR_NAME}} or
// {{HOMEPAGE_FILE_NAME}}, that Homepage fills in as it reads the file: such an address is only
// known on the server.
bool holdsHomepagePlaceholder(const QString &text);
