#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// A message of the page scripts to the program. On the wire it is an object with "source" equal
// to "velmora" and "action" one of "activity", "loginSubmitted" (with "url", "username" and
// "password"), "openTab" (with "url" and "title") or "scriptResult" (with the whole number "id"
// of the script, "world" "main" or "isolated", and either "value", any JSON, absent when the
// script had none, or "failed" true).
struct PageMessage
{
    enum class Action {
        activity,
        loginSubmitted,
        openTab,
        scriptResult,
    };

    Action action = Action::activity;
    QString url;
    QString username;
    QString password;
    std::optional<QString> title;
    // scriptResult only.
    int scriptId = 0;
    bool mainWorld = false;
    bool failed = false;
    QJsonValue value = QJsonValue::Undefined;
};

// Reads a message as it came through the page channel: an object, or JSON text holding one.
// Anything else, another source or action, a "loginSubmitted" or "openTab" without a text
// "url", or a field of another type than text, is no message (nullopt). A missing (or null)
// username or password reads as empty, a missing title as none.
std::optional<PageMessage> readPageMessage(const QJsonValue &message);
