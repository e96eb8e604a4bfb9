#pragma once

#include <QHash>
#include <QString>

// The scripts the pane puts into every document of its page, read from the resources under
// ":/browser/scripts/". The first three run in the pane's isolated script world, where the page
// channel is; only the window-opening replacement and the leave watch, which reach nothing of
// the program's, run in the page's own world.

// Posts messages to the program through the page channel (needs qwebchannel.js before it).
QString pageBridgeScript();
// Reports the user's activity and submitted logins.
QString loginCaptureScript();
// Turns link clicks that leave the dashboard, or that ask for a new window, into tab requests;
// also takes the tab requests of the window-opening replacement. `homeOrigin` is the origin of
// the dashboard address ("" when there is none).
QString tabInterceptorScript(const QString &homeOrigin, bool isHome);
// Replaces the page's window.open so pages that open windows get tabs instead.
QString windowOpenScript();
// Answers whether the document holds a usable password field (true or false).
QString hasLoginFormScript();
// Notes, in the page's own world, when the page adds a "beforeunload" listener.
QString leaveWatchScript();
// Asks a Homepage dashboard to check its files again (it reloads itself when they changed).
QString dashboardRecheckScript();
// Answers, in the page's own world, whether the page asks before it is left (true or false).
QString asksBeforeLeavingScript();

// Runs `expression` (JavaScript whose value is the answer; a trailing semicolon is allowed) in
// the world it is given to and posts its value, or its failure, to the program as the page
// message "scriptResult" with `id`. In the page's own world (`mainWorld`) the answer passes
// through the page bridge.
QString scriptWithResult(const QString &expression, int id, bool mainWorld);

// Fills `scriptTemplate`: every "__VELMORA_<NAME>__" placeholder whose NAME is a key of
// `literals` becomes that value, which must already be a JavaScript literal (see
// jsonStringLiteral). One pass, so a value holding a placeholder is never filled again. An unknown
// placeholder stays as it is.
QString fillScriptTemplate(const QString &scriptTemplate, const QHash<QString, QString> &literals);

// `text` as a JSON string literal, which is also a JavaScript string literal.
QString jsonStringLiteral(const QString &text);
