/*
 * Converts service mappings to and from JSON and compares addresses by normalised origin. Stored
 * and external JSON share one shape check, but only the external path also rejects malformed
 * addresses. A mapping read the lenient way may therefore hold text without an origin, which the
 * origin list leaves out instead of failing.
 */
#include "services/service_endpoint_mapping.h"

#include "browser/address_rules.h"
#include "core/errors.h"

using namespace Qt::StringLiterals;

QStringList ServiceEndpointMapping::origins() const
{
    QStringList result;
    for (const QString &address : { localUrl, remoteUrl }) {
        if (address.isEmpty())
            continue;
        try {
            const QString origin = normalizedOrigin(address);
            // Both addresses can share an origin, which is then listed once, the local one first.
            if (!result.contains(origin))
                result.append(origin);
        } catch (const FormatException &) {
            // Not an address a page can have: it matches nothing.
        }
    }
    return result;
}

OrderedJson ServiceEndpointMapping::toJson() const
{
    return OrderedJson {
        { "id", json::toStd(id) },
        { "name", json::toStd(name) },
        { "localUrl", json::toStd(localUrl) },
        { "remoteUrl", json::toStd(remoteUrl) },
    };
}

ServiceEndpointMapping ServiceEndpointMapping::fromJson(const OrderedJson &json)
{
    const QString invalid = u"Correspondance de service invalide."_s;
    if (!json.is_object())
        throw FormatException(invalid);
    try {
        return ServiceEndpointMapping {
            json::requiredString(json, "id"),
            json::requiredString(json, "name"),
            json::requiredString(json, "localUrl"),
            json::requiredString(json, "remoteUrl"),
        };
    } catch (const OrderedJson::exception &) {
        // Callers have a single exception type to handle, whichever member was at fault.
        throw FormatException(invalid);
    }
}

ServiceEndpointMapping ServiceEndpointMapping::fromExternalJson(const OrderedJson &json)
{
    ServiceEndpointMapping mapping = fromJson(json);
    for (const QString &address : { mapping.localUrl, mapping.remoteUrl }) {
        if (address.isEmpty())
            continue;
        // An origin exists exactly for absolute http and https addresses with a host; a
        // surrounding blank would be trimmed away by normalizedOrigin but breaks a strict parse.
        if (address.trimmed() != address)
            throw FormatException(u"Adresse HTTP ou HTTPS invalide."_s);
        // Called only for the exception it throws when there is no origin; the mapping keeps the
        // address as written.
        normalizedOrigin(address);
    }
    return mapping;
}

// One pass in list order, testing against the growing result: from allowed A, the mappings A-B
// then B-C give A, B and C, while B-C then A-B give only A and B. A mapping without a usable
// origin adds nothing.
QSet<QString> originsAlongMappings(const QStringList &allowed, const QList<ServiceEndpointMapping> &mappings)
{
    QSet<QString> result(allowed.cbegin(), allowed.cend());
    for (const ServiceEndpointMapping &mapping : mappings) {
        const QStringList origins = mapping.origins();
        const bool shares = std::any_of(
            origins.cbegin(), origins.cend(), [&result](const QString &origin) { return result.contains(origin); });
        if (shares)
            result.unite(QSet<QString>(origins.cbegin(), origins.cend()));
    }
    return result;
}

bool mayGainOriginSilently(const QString &origin)
{
    return isPrivateNetworkUrl(origin) || isTailscaleUrl(origin);
}
