/*
 * Converts the vault's records to and from JSON, and derives edited copies and origin lists from a
 * credential. Writing starts at VaultData::toJson, which nests the output of each credential and
 * of the agent connection; reading takes the same path back through the fromJson functions.
 * Optional members are left out when they hold their default, and the readers turn their absence
 * back into that default. The functions share no state, and a reader either returns a complete
 * record or throws.
 */
#include "vault/vault_models.h"

#include "core/errors.h"

using namespace Qt::StringLiterals;

namespace {

const QString invalidContent = u"Contenu du coffre invalide."_s;

// The vault's own reader: any fault of the content is the vault's format error.
template<typename Read>
auto readOrThrow(const OrderedJson &json, Read read)
{
    return json::readObject(json, invalidContent, std::move(read));
}

} // namespace

QStringList VaultCredential::allowedOrigins() const
{
    QStringList result { origin };
    for (const QString &extra : origins) {
        // With origin A and origins [B, A, B] the result is [A, B]: the check covers the main
        // origin as well as repeats in the list.
        if (!result.contains(extra))
            result.append(extra);
    }
    return result;
}

VaultCredential VaultCredential::copyWith(
    std::optional<QStringList> newOrigins, std::optional<QString> newPassword) const
{
    VaultCredential copy = *this;
    // An empty list is not the same as nullopt: it clears the further origins, while nullopt keeps
    // them.
    if (newOrigins)
        copy.origins = std::move(*newOrigins);
    if (newPassword)
        copy.password = std::move(*newPassword);
    return copy;
}

OrderedJson VaultCredential::toJson() const
{
    // Filled member by member: an initializer list would copy every value once more, which
    // shows when a vault of a thousand credentials is saved.
    OrderedJson json = OrderedJson::object();
    // Room for the five text members and one optional one; this only saves reallocations, so a
    // seventh member still fits.
    json.get_ref<OrderedJson::object_t &>().reserve(6);
    json["id"] = json::toStd(id);
    json["name"] = json::toStd(name);
    json["origin"] = json::toStd(origin);
    json["username"] = json::toStd(username);
    json["password"] = json::toStd(password);
    if (!origins.isEmpty()) {
        OrderedJson list = OrderedJson::array();
        for (const QString &extra : origins)
            list.push_back(json::toStd(extra));
        json["origins"] = std::move(list);
    }
    if (lastUsedAt > 0)
        json["lastUsedAt"] = lastUsedAt;
    return json;
}

VaultCredential VaultCredential::fromJson(const OrderedJson &json)
{
    return readOrThrow(json, [&json] {
        // The values are matched to fields by position, so they must follow the declaration order
        // in the struct; two swapped strings would still compile.
        VaultCredential credential {
            json::requiredString(json, "id"),
            json::requiredString(json, "name"),
            json::requiredString(json, "origin"),
            json::requiredString(json, "username"),
            json::requiredString(json, "password"),
            {},
        };
        const auto origins = json.find("origins");
        if (origins != json.end() && !origins->is_null()) {
            if (!origins->is_array())
                throw FormatException(invalidContent);
            for (const auto &element : *origins) {
                // ["a", 3, "b"] gives a and b: a stray element does not make the credential
                // unreadable.
                if (element.is_string())
                    credential.origins.append(json::toQString(element.get<std::string>()));
            }
        }
        const auto lastUsed = json.find("lastUsedAt");
        // The type is tested before the conversion, so "12" or 12.5 leaves the field at 0, meaning
        // never used.
        if (lastUsed != json.end() && lastUsed->is_number_integer() && lastUsed->get<qint64>() > 0)
            credential.lastUsedAt = lastUsed->get<qint64>();
        return credential;
    });
}

OrderedJson HomepageAgentConnection::toJson() const
{
    OrderedJson json { { "url", json::toStd(url) } };
    if (!localUrl.isEmpty())
        json["localUrl"] = json::toStd(localUrl);
    json["token"] = json::toStd(token);
    return json;
}

HomepageAgentConnection HomepageAgentConnection::fromJson(const OrderedJson &json)
{
    return readOrThrow(json, [&json] {
        return HomepageAgentConnection {
            json::requiredString(json, "url"),
            json::optionalString(json, "localUrl").value_or(QString()),
            json::requiredString(json, "token"),
        };
    });
}

OrderedJson VaultData::toJson() const
{
    OrderedJson list = OrderedJson::array();
    list.get_ref<OrderedJson::array_t &>().reserve(std::size_t(credentials.size()));
    for (const VaultCredential &credential : credentials)
        list.push_back(credential.toJson());
    OrderedJson json = OrderedJson::object();
    json["version"] = 1;
    json["credentials"] = std::move(list);
    if (homepageAgent)
        json["homepageAgent"] = homepageAgent->toJson();
    return json;
}

VaultData VaultData::fromJson(const OrderedJson &json)
{
    // Checked first, because a lookup in a non-object finds nothing and would be reported as an
    // unsupported version.
    if (!json.is_object())
        throw FormatException(invalidContent);
    const auto version = json.find("version");
    if (version == json.end() || *version != 1)
        throw FormatException(u"Version du coffre non prise en charge."_s);
    const auto credentials = json.find("credentials");
    if (credentials == json.end() || !credentials->is_array())
        throw FormatException(invalidContent);

    VaultData data;
    for (const auto &element : *credentials) {
        // A number in the list is passed over, but an object without, say, "name" throws and ends
        // the whole read.
        if (element.is_object())
            data.credentials.append(VaultCredential::fromJson(element));
    }
    const auto agent = json.find("homepageAgent");
    if (agent != json.end() && agent->is_object())
        data.homepageAgent = HomepageAgentConnection::fromJson(*agent);
    return data;
}
