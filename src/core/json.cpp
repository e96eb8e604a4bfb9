/*
 * Converts between Qt types and nlohmann's ordered JSON; malformed text gives nullopt, while
 * members of the wrong type throw.
 */
#include "core/json.h"

namespace json {

std::optional<OrderedJson> parse(QByteArrayView bytes)
{
    OrderedJson value = OrderedJson::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

QByteArray dump(const OrderedJson &value)
{
    // The false writes non-ASCII characters as UTF-8 rather than as escapes.
    const std::string text = value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString dumpString(const OrderedJson &value)
{
    return QString::fromUtf8(dump(value));
}

std::optional<QString> optionalString(const OrderedJson &object, const char *key)
{
    // find() also returns end() when `object` is not a JSON object, so that counts as absent.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

QString requiredString(const OrderedJson &object, const char *key)
{
    // A null member throws here, unlike in optionalString().
    return QString::fromStdString(object.at(key).get<std::string>());
}

} // namespace json
