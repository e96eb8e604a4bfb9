/*
 * Reads the agent's answer into a configuration and builds the object sent back to change it.
 * Reading is strict on the top-level members and lenient on single mappings. The revision links
 * both directions: fromJson stores it, copyWith carries it over and toMutationJson sends it, so an
 * edit should start from the configuration last read.
 */
#include "services/shared_endpoint_configuration.h"

#include "core/errors.h"

using namespace Qt::StringLiterals;

namespace {

const QString invalidAnswer = u"Réponse du compagnon invalide."_s;

// Only a real JSON boolean is accepted: with a fallback of true, an absent key or null gives true,
// false gives false, and 1 or "true" throws.
bool optionalBool(const OrderedJson &object, const char *key, bool fallback)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    if (!found->is_boolean())
        throw FormatException(invalidAnswer);
    return found->get<bool>();
}

} // namespace

SharedEndpointConfiguration SharedEndpointConfiguration::fromJson(const OrderedJson &json)
{
    if (!json.is_object())
        throw FormatException(invalidAnswer);
    try {
        SharedEndpointConfiguration configuration;
        configuration.revision = json::requiredString(json, "revision");
        configuration.configured = optionalBool(json, "configured", false);
        configuration.homeUrl = json::optionalString(json, "homeUrl").value_or(QString());
        configuration.localHomeUrl = json::optionalString(json, "localHomeUrl").value_or(QString());
        // This fallback repeats the member's initial value in the header, so the two must change
        // together.
        configuration.automaticNetwork = optionalBool(json, "automaticNetwork", true);
        const auto mappings = json.find("serviceMappings");
        if (mappings != json.end() && !mappings->is_null()) {
            if (!mappings->is_array())
                throw FormatException(invalidAnswer);
            for (const OrderedJson &element : *mappings) {
                if (!element.is_object())
                    continue;
                // One mapping that is not usable (a member missing, an address that is no web
                // address, a stray blank) costs only itself: the rest, and the revision a device
                // needs to write the settings back repaired, stay readable.
                try {
                    configuration.serviceMappings.append(ServiceEndpointMapping::fromExternalJson(element));
                } catch (const FormatException &) {
                } catch (const OrderedJson::exception &) {
                }
            }
        }
        return configuration;
    } catch (const OrderedJson::exception &) {
        throw FormatException(invalidAnswer);
    } catch (const FormatException &) {
        // Replaces whatever text a helper threw, so the caller gets the same message whichever
        // member was bad.
        throw FormatException(invalidAnswer);
    }
}

OrderedJson SharedEndpointConfiguration::toMutationJson(bool confirm) const
{
    // Created as an array because a default JSON value is null: without mappings the agent is sent
    // [] and not null.
    OrderedJson mappings = OrderedJson::array();
    for (const ServiceEndpointMapping &mapping : serviceMappings)
        mappings.push_back(mapping.toJson());
    return OrderedJson {
        { "revision", json::toStd(revision) },
        { "confirm", confirm },
        { "homeUrl", json::toStd(homeUrl) },
        { "localHomeUrl", json::toStd(localHomeUrl) },
        { "automaticNetwork", automaticNetwork },
        { "serviceMappings", std::move(mappings) },
    };
}

SharedEndpointConfiguration SharedEndpointConfiguration::copyWith(bool automaticNetwork,
    const QString &homeUrl, const QString &localHomeUrl,
    const QList<ServiceEndpointMapping> &serviceMappings) const
{
    // The parameters hide the members of the same name, so only the revision and `configured` come
    // from this object. The order is that of the struct's declaration.
    return SharedEndpointConfiguration { revision, configured, homeUrl, localHomeUrl, automaticNetwork,
        serviceMappings };
}
