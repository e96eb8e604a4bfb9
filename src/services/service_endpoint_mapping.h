#pragma once

#include "core/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

// A service's pair of addresses: one on the home network, one that also works away from home
// (typically a Tailscale HTTPS name). The same JSON object is kept in the settings, carried
// by a device transfer and exchanged with the agent.
struct ServiceEndpointMapping
{
    QString id;
    QString name;
    QString localUrl; // may be ""
    QString remoteUrl; // may be ""

    bool operator==(const ServiceEndpointMapping &) const = default;

    // The normalised origins of `localUrl` then `remoteUrl`, as an ordered set: an empty
    // address, or one that is not an http or https address with a host, adds nothing, and an
    // origin shared by both appears once.
    [[nodiscard]] QStringList origins() const;

    // {"id", "name", "localUrl", "remoteUrl"}, all strings, in that order.
    [[nodiscard]] OrderedJson toJson() const;

    // All four members must be present as strings. Throws FormatException otherwise (also
    // when `json` is not an object).
    static ServiceEndpointMapping fromJson(const OrderedJson &json);

    // A mapping that comes from the agent or from another device: as fromJson, and each
    // address that is not "" must be an absolute http or https address with a host. Such a
    // mapping would otherwise match nothing and lead a tab nowhere; it is refused where it
    // enters rather than stored. Throws FormatException.
    static ServiceEndpointMapping fromExternalJson(const OrderedJson &json);
};

// The origins a login kept for `allowed` may be offered on along `mappings`: those, and every
// origin of a mapping that shares one with them, in one pass over the mappings in their order (a
// mapping reached through one before it counts too).
QSet<QString> originsAlongMappings(const QStringList &allowed, const QList<ServiceEndpointMapping> &mappings);

// Whether a login may gain `origin` without asking: an address on this computer or the home
// network, or a Tailscale name, where the household's own services live. Any other origin is a
// host on the internet, and a login goes there only with the user's yes.
bool mayGainOriginSilently(const QString &origin);
