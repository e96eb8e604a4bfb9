#pragma once

#include "core/json.h"
#include "services/service_endpoint_mapping.h"

#include <QList>
#include <QString>

// The network settings the agent keeps for every device of the household. Read from
// GET /v1/endpoints and written back, with the revision last read, through the preview and
// apply calls of the agent client.
struct SharedEndpointConfiguration
{
    QString revision; // the agent's opaque version stamp, sent back unchanged
    bool configured = false; // the agent holds settings that devices should adopt
    QString homeUrl;
    QString localHomeUrl;
    bool automaticNetwork = true;
    QList<ServiceEndpointMapping> serviceMappings;

    bool operator==(const SharedEndpointConfiguration &) const = default;

    // "revision" must be a string. The other members may be absent or null (their defaults
    // above) but fail the read when present with another JSON type. Elements of
    // "serviceMappings" that are not objects, or not valid mappings, addresses included
    // (ServiceEndpointMapping::fromExternalJson), are skipped.
    // Throws FormatException("Réponse du compagnon invalide.").
    static SharedEndpointConfiguration fromJson(const OrderedJson &json);

    // {"revision", "confirm", "homeUrl", "localHomeUrl", "automaticNetwork", "serviceMappings"}
    // in that order. "configured" is the agent's to decide and is never sent.
    [[nodiscard]] OrderedJson toMutationJson(bool confirm) const;

    // The same revision and `configured`, with the four settings replaced.
    [[nodiscard]] SharedEndpointConfiguration copyWith(bool automaticNetwork, const QString &homeUrl,
        const QString &localHomeUrl, const QList<ServiceEndpointMapping> &serviceMappings) const;
};
