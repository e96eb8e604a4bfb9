#include "browser/page_message.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// A text member, or none when it is absent or null; false when it holds another type.
bool readText(const QJsonObject &object, const QString &key, std::optional<QString> &value)
{
    const QJsonValue member = object.value(key);
    if (member.isUndefined() || member.isNull()) {
        value.reset();
        return true;
    }
    if (!member.isString())
        return false;
    value = member.toString();
    return true;
}

} // namespace

std::optional<PageMessage> readPageMessage(const QJsonValue &message)
{
    QJsonObject object;
    if (message.isObject()) {
        object = message.toObject();
    } else if (message.isString()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(message.toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        object = document.object();
    } else {
        return std::nullopt;
    }

    if (object.value(u"source"_s) != u"velmora"_s)
        return std::nullopt;
    const QJsonValue action = object.value(u"action"_s);

    PageMessage result;
    if (action == u"activity"_s) {
        result.action = PageMessage::Action::activity;
        return result;
    }
    if (action == u"scriptResult"_s) {
        const QJsonValue id = object.value(u"id"_s);
        const QJsonValue world = object.value(u"world"_s);
        const QJsonValue failed = object.value(u"failed"_s);
        if (!id.isDouble() || id.toDouble() != double(id.toInt()) || (world != u"main"_s && world != u"isolated"_s)
            || !(failed.isUndefined() || failed.isBool()))
            return std::nullopt;
        result.action = PageMessage::Action::scriptResult;
        result.scriptId = id.toInt();
        result.mainWorld = world == u"main"_s;
        result.failed = failed.toBool(false);
        result.value = object.value(u"value"_s);
        return result;
    }

    std::optional<QString> url;
    if (!readText(object, u"url"_s, url) || !url)
        return std::nullopt;
    result.url = *url;

    if (action == u"loginSubmitted"_s) {
        std::optional<QString> username;
        std::optional<QString> password;
        if (!readText(object, u"username"_s, username) || !readText(object, u"password"_s, password))
            return std::nullopt;
        result.action = PageMessage::Action::loginSubmitted;
        result.username = username.value_or(QString());
        result.password = password.value_or(QString());
        return result;
    }
    if (action == u"openTab"_s) {
        if (!readText(object, u"title"_s, result.title))
            return std::nullopt;
        result.action = PageMessage::Action::openTab;
        return result;
    }
    return std::nullopt;
}
