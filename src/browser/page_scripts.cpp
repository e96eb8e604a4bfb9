#include "browser/page_scripts.h"

#include "browser/browser_handle.h"
#include "core/json.h"

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

QString readScript(const QString &name)
{
    QFile file(u":/browser/scripts/"_s + name);
    // The scripts are compiled in; a missing one is a build fault, not a runtime condition.
    [[maybe_unused]] const bool opened = file.open(QIODevice::ReadOnly);
    Q_ASSERT(opened);
    return QString::fromUtf8(file.readAll());
}

// A script that looks at login forms, with the shared field helpers pasted in and `literals`
// filled.
QString formScript(const QString &name, QHash<QString, QString> literals = {})
{
    // The helpers are source code rather than a literal. They arrive during the single filling
    // pass, so a placeholder inside them would stay unfilled.
    literals.insert(u"FIELD_HELPERS"_s, readScript(u"field_helpers.js"_s));
    return fillScriptTemplate(readScript(name), literals);
}

} // namespace

QString pageBridgeScript()
{
    return readScript(u"page_bridge.js"_s);
}

QString loginCaptureScript()
{
    return formScript(u"login_capture.js"_s);
}

QString tabInterceptorScript(const QString &homeOrigin, bool isHome)
{
    return fillScriptTemplate(readScript(u"tab_interceptor.js"_s),
        { { u"HOME_ORIGIN"_s, jsonStringLiteral(homeOrigin) },
            { u"IS_HOME"_s, isHome ? u"true"_s : u"false"_s } });
}

QString windowOpenScript()
{
    return readScript(u"window_open.js"_s);
}

QString hasLoginFormScript()
{
    return formScript(u"has_login_form.js"_s);
}

QString leaveWatchScript()
{
    return readScript(u"leave_watch.js"_s);
}

QString dashboardRecheckScript()
{
    return readScript(u"dashboard_recheck.js"_s);
}

QString asksBeforeLeavingScript()
{
    return readScript(u"asks_before_leaving.js"_s);
}

QString loginFillScript(const QString &username, const QString &password)
{
    return formScript(u"login_fill.js"_s,
        { { u"USERNAME"_s, jsonStringLiteral(username) }, { u"PASSWORD"_s, jsonStringLiteral(password) } });
}

QString scriptWithResult(const QString &expression, int id, bool mainWorld)
{
    QString value = expression.trimmed();
    while (value.endsWith(u';'))
        value = value.chopped(1).trimmed();
    return fillScriptTemplate(readScript(u"script_result.js"_s),
        { { u"EXPRESSION"_s, value }, { u"ID"_s, QString::number(id) },
            { u"MAIN_WORLD"_s, mainWorld ? u"true"_s : u"false"_s } });
}

QString fillScriptTemplate(const QString &scriptTemplate, const QHash<QString, QString> &literals)
{
    // The lazy +? ends the name at the first double underscore, so "__VELMORA_IS_HOME__" captures
    // IS_HOME.
    static const QRegularExpression placeholder(u"__VELMORA_([A-Z_]+?)__"_s);
    QString result;
    result.reserve(scriptTemplate.size());
    qsizetype copied = 0;
    auto matches = placeholder.globalMatch(scriptTemplate);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const auto literal = literals.constFind(match.captured(1));
        // `copied` stays put here, so an unknown placeholder goes out with the next stretch of
        // plain text.
        if (literal == literals.constEnd())
            continue;
        // With X as 1, "a=__VELMORA_X__;" matches from 2 to 15: "a=" is copied, then "1", and the
        // tail from 15 adds ";".
        result += QStringView(scriptTemplate).sliced(copied, match.capturedStart() - copied);
        result += *literal;
        copied = match.capturedEnd();
    }
    result += QStringView(scriptTemplate).sliced(copied);
    return result;
}

QString jsonStringLiteral(const QString &text)
{
    return json::dumpString(OrderedJson(json::toStd(text)));
}
