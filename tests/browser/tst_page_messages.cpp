// The pieces of the page channel that need no engine: the message format the program accepts,
// the names of load errors, and how values are put into the scripts.
#include "browser/browser_handle.h"
#include "browser/page_message.h"
#include "browser/page_scripts.h"
#include "browser/web_error_status.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Returned as a QJsonValue, not a QJsonObject, because the rows are streamed into QJsonValue
// columns and Qt Test checks that the type streamed is the type of the column.
QJsonValue object(const char *json)
{
    // A typo in the JSON raises no error here: fromJson gives a null document, and object() then
    // gives an empty object. In ignoredMessages_data such a row would still pass, but for the
    // wrong reason.
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Qt Test runs the private slots as tests and pairs each one with the slot of the same name plus
// "_data", running it once per row of that table. A renamed test must take its table along. As
// Q_OBJECT stands in a .cpp file, the .moc include at the end is needed too.
class TestPageMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acceptedMessages_data();
    void acceptedMessages();
    void ignoredMessages_data();
    void ignoredMessages();
    void scriptResults_data();
    void scriptResults();
    void errorStatusNames_data();
    void errorStatusNames();
    void templateFillsEachPlaceholderOnce();
    void fillScriptHoldsValuesAsLiterals();
    void interceptorGetsOriginAndFlag();
};

void TestPageMessages::acceptedMessages_data()
{
    QTest::addColumn<QJsonValue>("message");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    // A variant rather than a string, so that a row can tell a missing title from an empty one.
    QTest::addColumn<QVariant>("title"); // invalid: none

    const int activity = int(PageMessage::Action::activity);
    const int login = int(PageMessage::Action::loginSubmitted);
    const int openTab = int(PageMessage::Action::openTab);
    QTest::newRow("activity object") << object(R"({"source":"velmora","action":"activity"})") << activity
                                     << QString() << QString() << QString() << QVariant();
    // The same message as the row above, sent as a string that holds JSON. Both forms must read
    // alike.
    QTest::newRow("activity as JSON text")
        << QJsonValue(u"{\"source\":\"velmora\",\"action\":\"activity\"}"_s) << activity << QString()
        << QString() << QString() << QVariant();
    QTest::newRow("login") << object(
        R"({"source":"velmora","action":"loginSubmitted","url":"https://a.example/login","username":"ann","password":"pw"})")
                           << login << u"https://a.example/login"_s << u"ann"_s << u"pw"_s << QVariant();
    // The username is optional: the login is still accepted and the name reads as empty. QCOMPARE
    // treats a null and an empty QString as equal, so this row does not tell the two apart.
    QTest::newRow("login without username")
        << object(R"({"source":"velmora","action":"loginSubmitted","url":"u","password":"pw"})") << login
        << u"u"_s << QString() << u"pw"_s << QVariant();
    // A null password counts as an absent one and reads as empty, whereas a password of another
    // type (see "login with object password") discards the message.
    QTest::newRow("login with null password") << object(
        R"({"source":"velmora","action":"loginSubmitted","url":"u","username":"ann","password":null})")
                                              << login << u"u"_s << u"ann"_s << QString() << QVariant();
    QTest::newRow("open tab with title")
        << object(R"({"source":"velmora","action":"openTab","url":"http://b/","title":"B"})") << openTab
        << u"http://b/"_s << QString() << QString() << QVariant(u"B"_s);
    // QVariant(QString(u""_s)) is valid although its text is empty, so the test demands a title
    // that is present and equal to "". The next row, with an invalid variant, demands none.
    QTest::newRow("open tab, empty title kept")
        << object(R"({"source":"velmora","action":"openTab","url":"http://b/","title":""})") << openTab
        << u"http://b/"_s << QString() << QString() << QVariant(QString(u""_s));
    QTest::newRow("open tab without title")
        << object(R"({"source":"velmora","action":"openTab","url":"http://b/"})") << openTab << u"http://b/"_s
        << QString() << QString() << QVariant();
}

void TestPageMessages::acceptedMessages()
{
    QFETCH(QJsonValue, message);
    QFETCH(int, action);
    QFETCH(QString, url);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QVariant, title);

    const auto read = readPageMessage(message);
    // QVERIFY leaves the function when it fails, so the lines below never dereference an empty
    // result.
    QVERIFY(read);
    QCOMPARE(int(read->action), action);
    QCOMPARE(read->url, url);
    QCOMPARE(read->username, username);
    QCOMPARE(read->password, password);
    // Must come before the title is dereferenced: when a title is expected but missing, QCOMPARE
    // returns here.
    QCOMPARE(read->title.has_value(), title.isValid());
    if (title.isValid())
        QCOMPARE(*read->title, title.toString());
}

void TestPageMessages::ignoredMessages_data()
{
    QTest::addColumn<QJsonValue>("message");
    QTest::newRow("text that is not JSON") << QJsonValue(u"activity"_s);
    // The text parses, but an array at the top level is no message, even if it holds the right
    // word.
    QTest::newRow("JSON text of an array") << QJsonValue(u"[\"velmora\"]"_s);
    QTest::newRow("number") << QJsonValue(3);
    QTest::newRow("array") << QJsonValue(QJsonArray { u"velmora"_s, u"activity"_s });
    QTest::newRow("null") << QJsonValue();
    QTest::newRow("no source") << object(R"({"action":"activity"})");
    QTest::newRow("another source") << object(R"({"source":"page","action":"activity"})");
    // The source is compared with case: "Velmora" is not "velmora".
    QTest::newRow("source in another case") << object(R"({"source":"Velmora","action":"activity"})");
    QTest::newRow("unknown action") << object(R"({"source":"velmora","action":"unlock"})");
    QTest::newRow("no action") << object(R"({"source":"velmora"})");
    QTest::newRow("login without url")
        << object(R"({"source":"velmora","action":"loginSubmitted","username":"a","password":"b"})");
    QTest::newRow("login with numeric url")
        << object(R"({"source":"velmora","action":"loginSubmitted","url":1,"password":"b"})");
    QTest::newRow("login with object password")
        << object(R"({"source":"velmora","action":"loginSubmitted","url":"u","password":{}})");
    QTest::newRow("open tab without url") << object(R"({"source":"velmora","action":"openTab","title":"t"})");
    QTest::newRow("open tab with null url")
        << object(R"({"source":"velmora","action":"openTab","url":null})");
    // The url alone would make a valid message. A title of the wrong type discards the whole
    // message instead of being dropped from it.
    QTest::newRow("open tab with numeric title")
        << object(R"({"source":"velmora","action":"openTab","url":"http://b/","title":2})");
    QTest::newRow("script result without id")
        << object(R"({"source":"velmora","action":"scriptResult","world":"main","value":1})");
    // An id of 1.5 must not be cut down to 1, which would be a valid id.
    QTest::newRow("script result with fractional id")
        << object(R"({"source":"velmora","action":"scriptResult","id":1.5,"world":"main"})");
    QTest::newRow("script result with text id")
        << object(R"({"source":"velmora","action":"scriptResult","id":"1","world":"main"})");
    QTest::newRow("script result of another world")
        << object(R"({"source":"velmora","action":"scriptResult","id":1,"world":"page"})");
    QTest::newRow("script result without world")
        << object(R"({"source":"velmora","action":"scriptResult","id":1})");
    // "yes" is taken neither as true nor as a missing flag. Left out, the flag reads as false, as
    // the "no value" row of scriptResults_data shows.
    QTest::newRow("script result with text failure")
        << object(R"({"source":"velmora","action":"scriptResult","id":1,"world":"main","failed":"yes"})");
}

void TestPageMessages::scriptResults_data()
{
    QTest::addColumn<QJsonValue>("message");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("mainWorld");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("isolated, true")
        << object(R"({"source":"velmora","action":"scriptResult","id":4,"world":"isolated","value":true})") << 4
        << false << false << QJsonValue(true);
    QTest::newRow("main, array") << object(
        R"({"source":"velmora","action":"scriptResult","id":7,"world":"main","value":["a",2]})")
                                 << 7 << true << false << QJsonValue(QJsonArray { u"a"_s, 2 });
    // Without "value" the result is Undefined, which QJsonValue keeps apart from Null, so a
    // default QJsonValue() would not match here.
    QTest::newRow("no value") << object(R"({"source":"velmora","action":"scriptResult","id":1,"world":"main"})")
                              << 1 << true << false << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("failed") << object(
        R"({"source":"velmora","action":"scriptResult","id":2,"world":"isolated","failed":true})")
                            << 2 << false << true << QJsonValue(QJsonValue::Undefined);
}

void TestPageMessages::scriptResults()
{
    QFETCH(QJsonValue, message);
    QFETCH(int, id);
    QFETCH(bool, mainWorld);
    QFETCH(bool, failed);
    QFETCH(QJsonValue, value);

    const auto read = readPageMessage(message);
    QVERIFY(read);
    QCOMPARE(int(read->action), int(PageMessage::Action::scriptResult));
    QCOMPARE(read->scriptId, id);
    QCOMPARE(read->mainWorld, mainWorld);
    QCOMPARE(read->failed, failed);
    QCOMPARE(read->value, value);
}

void TestPageMessages::ignoredMessages()
{
    QFETCH(QJsonValue, message);
    // The result does not say why a message was refused. The rows that hold an object therefore
    // spoil one thing in an otherwise acceptable message; a row with two faults would pass even if
    // one of the checks were gone.
    QVERIFY(!readPageMessage(message));
}

// Several codes may share a name: -105 and -137 both give hostNameNotResolved, and -202, -207 and
// -211 all give certificateIsInvalid.
void TestPageMessages::errorStatusNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("name not resolved") << -105 << u"hostNameNotResolved"_s;
    QTest::newRow("name resolution failed") << -137 << u"hostNameNotResolved"_s;
    QTest::newRow("connection refused") << -102 << u"cannotConnect"_s;
    QTest::newRow("timed out") << -7 << u"timeout"_s;
    QTest::newRow("connection timed out") << -118 << u"timeout"_s;
    QTest::newRow("aborted") << -3 << u"operationCanceled"_s;
    QTest::newRow("certificate name") << -200 << u"certificateCommonNameIsIncorrect"_s;
    QTest::newRow("certificate date") << -201 << u"certificateExpired"_s;
    QTest::newRow("certificate authority") << -202 << u"certificateIsInvalid"_s;
    QTest::newRow("certificate revoked") << -206 << u"certificateRevoked"_s;
    QTest::newRow("certificate invalid") << -207 << u"certificateIsInvalid"_s;
    QTest::newRow("weak certificate key") << -211 << u"certificateIsInvalid"_s;
    QTest::newRow("client certificate needed") << -110 << u"clientCertificateContainsErrors"_s;
    QTest::newRow("connection reset") << -101 << u"connectionReset"_s;
    QTest::newRow("connection aborted") << -103 << u"connectionAborted"_s;
    QTest::newRow("offline") << -106 << u"disconnected"_s;
    QTest::newRow("address unreachable") << -109 << u"serverUnreachable"_s;
    QTest::newRow("too many redirects") << -310 << u"redirectFailed"_s;
    QTest::newRow("empty response") << -324 << u"errorHttpInvalidServerResponse"_s;
    // unexpectedError is the name of this one code and not the fallback, which is "unknown".
    QTest::newRow("unexpected") << -9 << u"unexpectedError"_s;
    QTest::newRow("missing credentials") << -341 << u"validAuthenticationCredentialsRequired"_s;
    QTest::newRow("proxy authentication") << -127 << u"validProxyAuthenticationRequired"_s;
    // From here on the rows pin the fallback: a negative code without a name of its own, zero, and
    // a positive number such as an HTTP status all give "unknown".
    QTest::newRow("blocked by client") << -20 << u"unknown"_s;
    QTest::newRow("not an error code") << 0 << u"unknown"_s;
    QTest::newRow("HTTP status") << 404 << u"unknown"_s;
}

void TestPageMessages::errorStatusNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(webErrorStatusName(code), name);
}

void TestPageMessages::templateFillsEachPlaceholderOnce()
{
    // The value for A contains B's placeholder. Replacing one name after the other over the whole
    // text would turn the first argument into "true"; it has to stay as given, while the
    // template's own B becomes true. C has no value and is left standing.
    const QString filled = fillScriptTemplate(u"f(__VELMORA_A__, __VELMORA_B__, __VELMORA_C__);"_s,
        { { u"A"_s, u"\"__VELMORA_B__\""_s }, { u"B"_s, u"true"_s } });
    QCOMPARE(filled, u"f(\"__VELMORA_B__\", true, __VELMORA_C__);"_s);
}

void TestPageMessages::fillScriptHoldsValuesAsLiterals()
{
    // A username that carries the password's placeholder must not pull the password into it,
    // and quotes, backslashes and line ends stay inside their literal.
    const QString script = loginFillScript(u"__VELMORA_PASSWORD__\"\\\n"_s, u"p'w"_s);
    QVERIFY(script.contains(u"(\"__VELMORA_PASSWORD__\\\"\\\\\\n\", \"p'w\");"_s));
    // Shows that the template's own username placeholder was filled. The same check for the
    // password's would fail, since the username put in carries that text.
    QVERIFY(!script.contains(u"__VELMORA_USERNAME__"_s));
}

void TestPageMessages::interceptorGetsOriginAndFlag()
{
    const QString home = tabInterceptorScript(u"http://10.0.0.2:3000"_s, true);
    QVERIFY(home.contains(u"const homeOrigin = \"http://10.0.0.2:3000\";"_s));
    // The flag must arrive as a bare boolean: as a quoted string, "false" would count as true in
    // JavaScript.
    QVERIFY(home.contains(u"const isHome = true;"_s));
    QVERIFY(tabInterceptorScript(QString(), false).contains(u"const isHome = false;"_s));
}

// The guiless main creates a QCoreApplication, so these tests run without a display. Code that
// needs a window or the engine cannot be tested from here.
QTEST_GUILESS_MAIN(TestPageMessages)
#include "tst_page_messages.moc"
