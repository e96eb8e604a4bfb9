#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/errors.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Stored and wire formats fix the order of members and the JSON types of numbers, which
// QJsonObject does not keep; all of them go through nlohmann::ordered_json.
using OrderedJson = nlohmann::ordered_json;

namespace json {

inline std::string toStd(const QString &text) { return text.toStdString(); }
inline QString toQString(const std::string &text) { return QString::fromStdString(text); }

// A JSON array of the texts, in their order.
inline OrderedJson stringArray(const QStringList &texts)
{
    OrderedJson array = OrderedJson::array();
    for (const QString &text : texts)
        array.push_back(toStd(text));
    return array;
}

// Parses without throwing; nullopt for text that is not JSON.
std::optional<OrderedJson> parse(QByteArrayView bytes);

// Compact text (no blanks), invalid UTF-8 replaced rather than thrown on.
QByteArray dump(const OrderedJson &value);
QString dumpString(const OrderedJson &value);

// Member `key` of `object` when it is a string; nullopt when it is absent or null.
// Throws nlohmann::json::type_error when present with another type.
std::optional<QString> optionalString(const OrderedJson &object, const char *key);

// Member `key` when it is a string; throws nlohmann::json::exception otherwise.
QString requiredString(const OrderedJson &object, const char *key);

// Runs `read` on a JSON object from outside and turns a value that is not an object, a missing
// member or a member of the wrong type into FormatException(`message`).
template<typename Read>
auto readObject(const OrderedJson &value, const QString &message, Read read)
{
    if (!value.is_object())
        throw FormatException(message);
    try {
        return read();
    } catch (const OrderedJson::exception &) {
        throw FormatException(message);
    }
}

} // namespace json
