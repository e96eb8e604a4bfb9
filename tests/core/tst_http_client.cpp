/*
 * Sends real requests over loopback sockets and checks both what the client reports and what the
 * peer received. Requests are coroutines: await() runs the event loop until one ends and hands
 * back an Outcome with either the response or the kind of failure. The VERIFY macros check that
 * outcome before a test reads its fields. Well-behaved answers come from TestHttpServer, while
 * RawHttpServer, StalledListener and a bare QTcpServer play peers that stay silent, trickle, hang
 * up or answer wrongly. The last tests close or delete the client while its requests are still
 * running.
 */
#include "core/http_client.h"
#include "support/test_http_server.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = HttpException::Kind;

namespace {

// How one request ended. Once finished is set, one of the two optionals has a value; before that
// both are empty. The elapsed time is filled in by await(), so an outcome taken directly from
// capture() keeps 0.
struct Outcome
{
    std::optional<HttpResponse> response;
    std::optional<Kind> failure;
    QString detail;
    qint64 elapsedMs = 0;
    bool finished = false;
};

// Turns the end of a request into a value, so a test can compare failures without a try block of
// its own. The task is taken by value and lives in this coroutine's frame while it is awaited.
// Only HttpException is translated; another exception passes through, and no outcome is delivered.
QCoro::Task<Outcome> capture(QCoro::Task<HttpResponse> task)
{
    Outcome outcome;
    try {
        outcome.response = co_await task;
    } catch (const HttpException &error) {
        // Kind and text are copied out because the exception object does not outlive the handler.
        outcome.failure = error.kind();
        outcome.detail = QString::fromUtf8(error.what());
    }
    outcome.finished = true;
    co_return outcome;
}

// Runs the event loop until the request ends, at most 15 s: a request that never ends is a
// failure of the client, not a reason to hang the test run.
Outcome await(QCoro::Task<HttpResponse> task)
{
    QElapsedTimer clock;
    clock.start();
    // Ties the callback to this call. If the wait gives up, the context is destroyed on return,
    // and a late result can no longer be written to the local outcome.
    QObject context;
    Outcome outcome;
    QCoro::connect(
        capture(std::move(task)), &context, [&outcome](Outcome result) { outcome = std::move(result); });
    // The result of the wait is not needed: an outcome that is not finished fails the VERIFY
    // macros, and describe() says why.
    [[maybe_unused]] const bool finished = QTest::qWaitFor([&outcome] { return outcome.finished; }, 15000);
    // Set after the wait, because the callback replaces the whole outcome and would overwrite a
    // time stored earlier.
    outcome.elapsedMs = clock.elapsed();
    return outcome;
}

const char *kindName(Kind kind)
{
    // There is no default label, so a compiler can warn when a new kind is not handled here. The
    // text after the switch covers values outside the enum.
    switch (kind) {
    case Kind::ConnectTimeout:
        return "ConnectTimeout";
    case Kind::ResponseTimeout:
        return "ResponseTimeout";
    case Kind::ConnectionFailed:
        return "ConnectionFailed";
    case Kind::Tls:
        return "Tls";
    case Kind::Closed:
        return "Closed";
    case Kind::InvalidRequest:
        return "InvalidRequest";
    }
    return "?";
}

// The order of the checks matters: an unfinished outcome has neither optional set, and the
// response may be read only once a failure is ruled out.
QByteArray describe(const Outcome &outcome)
{
    if (!outcome.finished)
        return "the request never finished";
    if (outcome.failure)
        return QByteArray(
            QByteArray("failed with ") + kindName(*outcome.failure) + ": " + outcome.detail.toUtf8());
    return "answered with status " + QByteArray::number(outcome.response->status);
}

// A macro, not a function, because QVERIFY2 returns from the function it stands in. The test
// itself must stop here, since the lines that follow read the response.
#define VERIFY_RESPONSE(outcome) QVERIFY2((outcome).response.has_value(), describe(outcome).constData())
// An empty optional equals no kind, so a response or an unfinished request fails this check as
// well as a wrong kind does.
#define VERIFY_FAILURE(outcome, kind)                                                                        \
    QVERIFY2((outcome).failure == (kind),                                                                    \
        QByteArray(QByteArray("expected ") + kindName(kind) + ", " + describe(outcome)).constData())

// The parts of a multipart/form-data body: each part's header lines (names lower-cased) and body.
struct ReceivedPart
{
    // Keyed by the lower-case name. A name that occurs twice in a part keeps its last value.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// Cuts the body at each delimiter and splits every piece at its first blank line. With boundary X,
// the body "--X\r\nA: b\r\n\r\nhi\r\n--X--" gives one part with the header a = "b" and the body
// "hi".
QList<ReceivedPart> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    // The 9 is the length of "boundary=". The parameter is taken to be the last one, so all that
    // follows belongs to it.
    QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9);
    // A quoted boundary loses its first and last character, as the quotes do not appear in the
    // body.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "\r\n--" + boundary;
    const QByteArray data = "\r\n" + body; // the first delimiter has no line break before it
    QList<ReceivedPart> parts;
    qsizetype position = data.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (data.mid(position, 2) == "--")
            break;
        // Otherwise a line break of two bytes follows, and the part's headers begin after it.
        position += 2;
        // The line break before a delimiter belongs to the delimiter, so it does not end up in the
        // part. A part with no delimiter after it is dropped, and a body cut short shows up as too
        // few parts.
        const qsizetype next = data.indexOf(delimiter, position);
        if (next < 0)
            break;
        const QByteArray part = data.mid(position, next - position);
        const qsizetype split = part.indexOf("\r\n\r\n");
        ReceivedPart received;
        // Splitting at the line feed leaves a carriage return at the end of a line, which
        // trimmed() takes off.
        for (const QByteArray &line : part.left(split).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            received.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // Skips the four bytes of the blank line. What follows is taken as it is, line breaks and
        // zero bytes included.
        received.body = part.mid(split + 4);
        parts.append(received);
        // Stays on the delimiter just found: it closes this part and also opens the next one or
        // ends the body.
        position = next;
    }
    return parts;
}

// A port nothing listens on: taken from the system, then released.
quint16 closedPort()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which serverPort() then reports.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

enum class Call { Get, Head, PostForm, PostJson, Put, SendDelete, SendPatch };

// Maps a table row to the client method it names. This is a plain function that passes the task
// on, so url and options must stay alive in the caller. Temporaries in an await(start(...))
// expression do, until await() has returned.
QCoro::Task<HttpResponse> start(
    HttpClient &client, Call call, const QUrl &url, const HttpRequestOptions &options)
{
    switch (call) {
    case Call::Get:
        return client.get(url, options);
    case Call::Head:
        return client.head(url, options);
    case Call::PostForm:
        // The values hold characters with a meaning in a form body (space, &, =, +, %), one
        // outside ASCII, and one value that is empty.
        return client.postForm(
            url, { { u"user"_s, u"a b&c=d"_s }, { u"pass"_s, u"é+/%"_s }, { u"empty"_s, {} } }, options);
    case Call::PostJson:
        return client.postJson(url, R"({"b":1,"a":[true]})", options);
    case Call::Put:
        return client.put(url, "plain body", "text/plain", options);
    case Call::SendDelete:
        return client.send("DELETE", url, {}, options);
    case Call::SendPatch:
        return client.send("PATCH", url, R"({"op":"x"})", options);
    }
    // Each enumerator returns above, so a new one needs its own case before it is used.
    Q_UNREACHABLE();
}

} // namespace

// Needed for the columns of the tables below that carry these types.
Q_DECLARE_METATYPE(HttpRequestOptions)
Q_DECLARE_METATYPE(HttpException::Kind)
Q_DECLARE_METATYPE(Call)

class TestHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void methodsReachTheServer_data();
    void methodsReachTheServer();
    void multipartParts();
    void statusesAreResponses_data();
    void statusesAreResponses();
    void redirects_data();
    void redirects();
    void cookiesStayWithTheirClient();
    void timeouts_data();
    void timeouts();
    void bodyLimit_data();
    void bodyLimit();
    void longerBodyRefused_data();
    void longerBodyRefused();
    void failures_data();
    void failures();
    void tls_data();
    void tls();
    void closeDuringRequest_data();
    void closeDuringRequest();
    void destroyDuringRequests();
    void destroyFromItsOwnContinuation_data();
    void destroyFromItsOwnContinuation();
};

void TestHttpClient::methodsReachTheServer_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("get") << Call::Get << QByteArray("GET") << QByteArray() << QByteArray();
    QTest::newRow("head") << Call::Head << QByteArray("HEAD") << QByteArray() << QByteArray();
    // A space must become %20 and not +, while & and = inside a value become %26 and %3D so that
    // they do not split the form. The letter é is sent as its two UTF-8 bytes, and the empty value
    // keeps its name and equals sign.
    QTest::newRow("form, percent-encoded")
        << Call::PostForm << QByteArray("POST") << QByteArray("application/x-www-form-urlencoded")
        << QByteArray("user=a%20b%26c%3Dd&pass=%C3%A9%2B%2F%25&empty=");
    QTest::newRow("json") << Call::PostJson << QByteArray("POST") << QByteArray("application/json")
                          << QByteArray(R"({"b":1,"a":[true]})");
    QTest::newRow("put") << Call::Put << QByteArray("PUT") << QByteArray("text/plain")
                         << QByteArray("plain body");
    QTest::newRow("send DELETE") << Call::SendDelete << QByteArray("DELETE") << QByteArray() << QByteArray();
    QTest::newRow("send PATCH") << Call::SendPatch << QByteArray("PATCH") << QByteArray()
                                << QByteArray(R"({"op":"x"})");
}

void TestHttpClient::methodsReachTheServer()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    TestHttpServer server;
    server.route(u"/api/echo"_s, [](const TestHttpRequest &) {
        TestHttpReply reply = TestHttpReply::text("answer");
        reply.headers.emplaceBack("X-Answer", "yes");
        return reply;
    });
    QVERIFY(server.start());

    HttpClient client;
    HttpRequestOptions options;
    options.headers = { { "X-Oak-Token", "t0k3n" }, { "Accept", "application/json" } };
    // The query already holds an escaped space. The server's view of it below shows whether the
    // URL was sent as given or encoded a second time.
    const Outcome outcome = await(start(client, call, server.url(u"/api/echo?x=1&y=a%20b"_s), options));

    VERIFY_RESPONSE(outcome);
    QCOMPARE(outcome.response->status, 200);
    // The header was sent as "X-Answer" and is asked for in lower case, so the lookup has to
    // ignore case.
    QCOMPARE(outcome.response->header("x-answer"), QByteArray("yes"));
    // An answer to HEAD has status and headers but no body, even though the route returns a text.
    QCOMPARE(outcome.response->body, call == Call::Head ? QByteArray() : QByteArray("answer"));

    // Exactly one request may arrive: the client must not repeat a call, least of all one that
    // changes something.
    QCOMPARE(server.requestCount(), 1);
    const TestHttpRequest request = server.lastRequest();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, u"/api/echo"_s);
    // If the percent sign had been encoded again, the decoded value would read "a%20b" and not "a
    // b".
    QCOMPARE(request.query.queryItemValue(u"y"_s, QUrl::FullyDecoded), u"a b"_s);
    QCOMPARE(request.header("x-oak-token"), QByteArray("t0k3n"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    // An empty column means that the row makes no claim about the header, as for DELETE and PATCH.
    if (!contentType.isEmpty())
        QCOMPARE(request.header("content-type"), contentType);
    QCOMPARE(request.body, body);
}

void TestHttpClient::multipartParts()
{
    TestHttpServer server;
    server.route(u"/upload"_s, [](const TestHttpRequest &) { return TestHttpReply::text("Ok."); });
    QVERIFY(server.start());

    // The content has a zero byte, a line break followed by dashes as in a delimiter, and a byte
    // that is not UTF-8. It survives only if it is sent by length and without conversion.
    const QByteArray binary("d8:announce\0\r\n--x\xff", 19);
    HttpClient client;
    const Outcome outcome = await(client.postMultipart(server.url(u"/upload"_s),
        { { "savepath", "/data/downloads", {}, {} },
            { "torrents", binary, "a \"quoted\"\r\nname.torrent", "application/x-bittorrent" } }));
    VERIFY_RESPONSE(outcome);
    QCOMPARE(outcome.response->status, 200);

    const TestHttpRequest request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    // Checked before parsing, because parseMultipart() relies on finding the boundary in this
    // header.
    QVERIFY2(request.header("content-type").startsWith("multipart/form-data; boundary="),
        request.header("content-type").constData());
    const QList<ReceivedPart> parts = parseMultipart(request.header("content-type"), request.body);
    QCOMPARE(parts.size(), 2);

    QCOMPARE(parts[0].headers.value("content-disposition"), QByteArray(R"(form-data; name="savepath")"));
    // A part given without a content type must not get one made up for it.
    QVERIFY(!parts[0].headers.contains("content-type"));
    QCOMPARE(parts[0].body, QByteArray("/data/downloads"));

    // The file name cannot break out of its quotes or start a header line of its own.
    QCOMPARE(parts[1].headers.value("content-disposition"),
        QByteArray(R"(form-data; name="torrents"; filename="a %22quoted%22%0D%0Aname.torrent")"));
    // The type arrives under its own header, so the line break in the file name did not disturb
    // the header lines.
    QCOMPARE(parts[1].headers.value("content-type"), QByteArray("application/x-bittorrent"));
    QCOMPARE(parts[1].body, binary);
}

void TestHttpClient::statusesAreResponses_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("201") << 201;
    // 204 means "no content", so the test sends and expects an empty body for this status.
    QTest::newRow("204") << 204;
    QTest::newRow("400") << 400;
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
    QTest::newRow("404") << 404;
    QTest::newRow("409") << 409;
    QTest::newRow("500") << 500;
    QTest::newRow("503") << 503;
}

void TestHttpClient::statusesAreResponses()
{
    QFETCH(int, status);
    TestHttpServer server;
    server.route(u"/status"_s, [status](const TestHttpRequest &) {
        TestHttpReply reply = TestHttpReply::text(
            status == 204 ? QByteArray() : "why: " + QByteArray::number(status), status);
        reply.headers.emplaceBack("X-Reason", "because");
        // The challenge goes out with each status. The 401 row shows that it comes back as an
        // ordinary response, not as a failure or a second attempt to log in.
        reply.headers.emplaceBack("WWW-Authenticate", "Basic realm=\"x\"");
        return reply;
    });
    QVERIFY(server.start());

    HttpClient client;
    const Outcome outcome = await(client.get(server.url(u"/status"_s)));
    VERIFY_RESPONSE(outcome);
    QCOMPARE(outcome.response->status, status);
    QCOMPARE(outcome.response->body, status == 204 ? QByteArray() : "why: " + QByteArray::number(status));
    // The headers of error statuses must be readable too, again whatever the case of the name.
    QCOMPARE(outcome.response->header("X-REASON"), QByteArray("because"));
    // Without a redirect, the URL of the response is the one that was asked for.
    QCOMPARE(outcome.response->url, server.url(u"/status"_s));
    QVERIFY(!outcome.response->truncated);
}

void TestHttpClient::redirects_data()
{
    QTest::addColumn<bool>("follow");
    QTest::addColumn<int>("status");
    QTest::newRow("302 followed") << true << 302;
    QTest::newRow("301 followed") << true << 301;
    QTest::newRow("307 followed") << true << 307;
    QTest::newRow("302 returned") << false << 302;
    QTest::newRow("308 returned") << false << 308;
}

void TestHttpClient::redirects()
{
    QFETCH(bool, follow);
    QFETCH(int, status);

    TestHttpServer server;
    // The Location is relative, so following it means resolving it against the URL of the first
    // request.
    server.route(
        u"/from"_s, [status](const TestHttpRequest &) { return TestHttpReply::redirect("/to?n=1", status); });
    server.route(u"/to"_s, [](const TestHttpRequest &) { return TestHttpReply::text("arrived"); });
    QVERIFY(server.start());

    HttpClient client;
    HttpRequestOptions options;
    options.followRedirects = follow;
    const Outcome outcome = await(client.get(server.url(u"/from"_s), options));
    VERIFY_RESPONSE(outcome);

    if (follow) {
        QCOMPARE(outcome.response->status, 200);
        QCOMPARE(outcome.response->body, QByteArray("arrived"));
        // After a redirect the response names the address that answered, not the one first asked
        // for.
        QCOMPARE(outcome.response->url, server.url(u"/to?n=1"_s));
        // One request for /from and one for /to.
        QCOMPARE(server.requestCount(), 2);
    } else {
        QCOMPARE(outcome.response->status, status);
        // When the redirect is handed back, its Location stays as the server sent it, still
        // relative.
        QCOMPARE(outcome.response->header("location"), QByteArray("/to?n=1"));
        QCOMPARE(outcome.response->url, server.url(u"/from"_s));
        // A count of 1 proves that /to was not fetched in the background either.
        QCOMPARE(server.requestCount(), 1);
    }
}

// A cookie login on one client carries over to its later requests, and only to its own.
void TestHttpClient::cookiesStayWithTheirClient()
{
    TestHttpServer server;
    server.route(u"/login"_s, [](const TestHttpRequest &) {
        TestHttpReply reply = TestHttpReply::text("Ok.");
        reply.headers.emplaceBack("Set-Cookie", "SID=s3ss10n; HttpOnly; path=/");
        return reply;
    });
    server.route(u"/data"_s, [](const TestHttpRequest &request) {
        // The whole header is compared: just the name and value may come back, not attributes such
        // as HttpOnly or path.
        return request.header("cookie") == "SID=s3ss10n" ? TestHttpReply::text("secret")
                                                         : TestHttpReply::empty(403);
    });
    QVERIFY(server.start());

    HttpClient loggedIn;
    // Both clients talk to the same host and port, so the 403 below can only come from separate
    // cookie stores.
    HttpClient other;
    QCOMPARE(
        await(loggedIn.postForm(server.url(u"/login"_s), { { u"username"_s, u"admin"_s } })).response->status,
        200);
    const Outcome own = await(loggedIn.get(server.url(u"/data"_s)));
    VERIFY_RESPONSE(own);
    QCOMPARE(own.response->status, 200);
    const Outcome foreign = await(other.get(server.url(u"/data"_s)));
    VERIFY_RESPONSE(foreign);
    QCOMPARE(foreign.response->status, 403);

    // Without the jar, a request sends none of the kept cookies and keeps none it is given.
    HttpRequestOptions bare;
    // The option is checked in both directions: first a client that holds a cookie must not send
    // it, then a client that is given one must not store it.
    bare.cookieJar = false;
    const Outcome withoutJar = await(loggedIn.get(server.url(u"/data"_s), bare));
    VERIFY_RESPONSE(withoutJar);
    QCOMPARE(withoutJar.response->status, 403);
    QCOMPARE(await(other.postForm(server.url(u"/login"_s), {}, bare)).response->status, 200);
    // This request uses the jar again. It would be answered with 200 if the login without the jar
    // had left its cookie behind.
    QCOMPARE(await(other.get(server.url(u"/data"_s))).response->status, 403);
}

void TestHttpClient::timeouts_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<HttpRequestOptions>("options");
    QTest::addColumn<int>("expected"); // a Kind, or -1 for a complete response
    QTest::addColumn<int>("atLeastMs");

    // The head time-out is far longer than the connect time-out, so a failure after about 300 ms
    // can be put down to the connect phase.
    HttpRequestOptions connect;
    connect.connectTimeout = 300ms;
    connect.responseHeadTimeout = 5s;
    QTest::newRow("connect: accept queue full")
        << u"stalled"_s << connect << int(Kind::ConnectTimeout) << 300;

    // The connect time-out is the shorter one. Were it still running while the client waits for
    // the head, the request would end after 200 ms as a ConnectTimeout and not after 400 ms.
    HttpRequestOptions head;
    head.connectTimeout = 200ms;
    head.responseHeadTimeout = 400ms;
    QTest::newRow("head: silent peer, connect timer stopped once sent")
        << u"silent"_s << head << int(Kind::ResponseTimeout) << 400;

    // The silent peer takes the connection, so the connect timer stops, and the limit for the
    // whole request ends it at 600 ms.
    HttpRequestOptions total;
    total.connectTimeout = 200ms;
    total.totalTimeout = 600ms;
    QTest::newRow("total: silent peer") << u"silent"_s << total << int(Kind::ResponseTimeout) << 600;

    // The head arrives in time and bytes keep coming, so the total is the one limit left that can
    // end this endless body.
    HttpRequestOptions trickleTotal;
    trickleTotal.responseHeadTimeout = 300ms;
    trickleTotal.totalTimeout = 500ms;
    QTest::newRow("total: body trickles")
        << u"trickle, endless"_s << trickleTotal << int(Kind::ResponseTimeout) << 500;

    // The body is 1200 bytes in chunks of 100, one each 50 ms: about 600 ms, three times the head
    // time-out. It must arrive complete, and the lower bound of 500 ms leaves room for the first
    // chunk going out early.
    HttpRequestOptions slowBody;
    slowBody.connectTimeout = 200ms;
    slowBody.responseHeadTimeout = 200ms;
    QTest::newRow("head timer stops at the head") << u"trickle, 600 ms"_s << slowBody << -1 << 500;

    // The first server answers at once with a redirect and the second peer stays silent. The head
    // time-out has to apply to the second request as well, or nothing would end it.
    HttpRequestOptions hop;
    hop.connectTimeout = 300ms;
    hop.responseHeadTimeout = 500ms;
    QTest::newRow("redirect to a silent peer: head time-out of the new hop")
        << u"redirect to silent"_s << hop << int(Kind::ResponseTimeout) << 500;
}

void TestHttpClient::timeouts()
{
    QFETCH(QString, peer);
    QFETCH(HttpRequestOptions, options);
    QFETCH(int, expected);
    QFETCH(int, atLeastMs);

    // Created just for the row that needs it, as filling an accept queue depends on the kernel.
    // The other peers are cheap to construct and start only when used.
    std::unique_ptr<StalledListener> stalled;
    RawHttpServer silent(RawHttpServer::Mode::Silent);
    RawHttpServer trickle(RawHttpServer::Mode::Stream);
    TestHttpServer redirecting;
    QUrl url;
    if (peer == "stalled"_L1) {
        stalled = std::make_unique<StalledListener>();
        // Where the kernel does not stall the connection, the row cannot test anything and is
        // skipped rather than failed.
        if (!stalled->isStalled())
            QSKIP("this kernel does not let a full accept queue stall new connections");
        url = stalled->url();
    } else if (peer == "silent"_L1) {
        QVERIFY(silent.start());
        url = silent.url();
    } else if (peer.startsWith("trickle"_L1)) {
        // 100 bytes every 50 ms; the endless one would run until the test is killed.
        trickle.setBody(
            { .length = peer.endsWith("endless"_L1) ? -1 : 1200, .chunkSize = 100, .intervalMs = 50 });
        QVERIFY(trickle.start());
        url = trickle.url();
    } else {
        QVERIFY(silent.start());
        // The handler refers to the silent server, which is declared earlier and therefore
        // destroyed later than this one.
        redirecting.route(u"/hop"_s, [&silent](const TestHttpRequest &) {
            return TestHttpReply::redirect(silent.url(u"/landing"_s).toEncoded());
        });
        QVERIFY(redirecting.start());
        url = redirecting.url(u"/hop"_s);
    }

    HttpClient client;
    const Outcome outcome = await(client.get(url, options));
    // A negative value stands for a complete response, and the pattern shows that no chunk was
    // lost or repeated.
    if (expected < 0) {
        VERIFY_RESPONSE(outcome);
        QCOMPARE(outcome.response->status, 200);
        QCOMPARE(outcome.response->body, RawHttpServer::pattern(0, 1200));
    } else {
        VERIFY_FAILURE(outcome, Kind(expected));
        // The kinds expected in this table must also be recognised as time-outs by isTimeout(),
        // which is checked on a fresh exception.
        QVERIFY(HttpException(Kind(expected), {}).isTimeout());
    }
    // Guards against a timer that fires at once or a phase that ends too early. Coarse
    // timers may fire up to 5 % early.
    QVERIFY2(outcome.elapsedMs >= atLeastMs * 9 / 10, QByteArray::number(outcome.elapsedMs).constData());
    // The redirect was really followed to the silent peer, so the time-out was not caused by the
    // first server.
    if (peer == "redirect to silent"_L1)
        QCOMPARE(silent.connectionCount(), 1);
}

void TestHttpClient::bodyLimit_data()
{
    QTest::addColumn<qint64>("bodySize"); // -1: an endless stream
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("discard");
    QTest::addColumn<qint64>("expectedSize");
    QTest::addColumn<bool>("truncated");

    QTest::newRow("smaller than the limit") << qint64(1000) << qint64(4096) << false << qint64(1000) << false;
    // This row and the next stand on both sides of the limit: 4096 bytes are complete, while byte
    // 4097 is dropped and sets the truncated flag.
    QTest::newRow("exactly the limit") << qint64(4096) << qint64(4096) << false << qint64(4096) << false;
    QTest::newRow("one byte over") << qint64(4097) << qint64(4096) << false << qint64(4096) << true;
    QTest::newRow("large body") << qint64(3'000'000) << qint64(100'000) << false << qint64(100'000) << true;
    QTest::newRow("endless stream") << qint64(-1) << qint64(300'000) << false << qint64(300'000) << true;
    // A limit of 0 means no limit, not an empty body.
    QTest::newRow("no limit") << qint64(2'000'000) << qint64(0) << false << qint64(2'000'000) << false;
    // Throwing the body away is not a truncation: the size is 0 and the flag stays false.
    QTest::newRow("discarded") << qint64(2'000'000) << qint64(0) << true << qint64(0) << false;
    // The limit still counts the bytes that are thrown away. Without that, an endless stream would
    // keep the request running for ever.
    QTest::newRow("discarded, endless, limited")
        << qint64(-1) << qint64(100'000) << true << qint64(0) << true;
}

void TestHttpClient::bodyLimit()
{
    QFETCH(qint64, bodySize);
    QFETCH(qint64, limit);
    QFETCH(bool, discard);
    QFETCH(qint64, expectedSize);
    QFETCH(bool, truncated);

    TestHttpServer fixed;
    RawHttpServer stream(RawHttpServer::Mode::Stream);
    QUrl url;
    // A fixed reply needs a known size, so the endless case is left to the streaming server.
    if (bodySize >= 0) {
        fixed.route(u"/blob"_s, [bodySize](const TestHttpRequest &) {
            return TestHttpReply { 200, { { "Content-Type", "application/octet-stream" } },
                RawHttpServer::pattern(0, bodySize) };
        });
        QVERIFY(fixed.start());
        url = fixed.url(u"/blob"_s);
    } else {
        QVERIFY(stream.start());
        url = stream.url(u"/blob"_s);
    }

    HttpClient client;
    HttpRequestOptions options;
    options.maxBodyBytes = limit;
    options.discardBody = discard;
    const Outcome outcome = await(client.get(url, options));
    VERIFY_RESPONSE(outcome);
    QCOMPARE(outcome.response->status, 200);
    QCOMPARE(outcome.response->truncated, truncated);
    QCOMPARE(outcome.response->body.size(), expectedSize);
    // What is kept must be the beginning of the body, byte for byte, and not merely the right
    // number of bytes.
    QVERIFY(outcome.response->body == RawHttpServer::pattern(0, expectedSize));
}

void TestHttpClient::longerBodyRefused_data()
{
    QTest::addColumn<qint64>("bodySize"); // -1: an endless stream without a length
    QTest::addColumn<qint64>("expectedSize");
    QTest::addColumn<bool>("truncated");

    // The announced 4097 bytes exceed the limit of 4096, so nothing is kept at all, yet the
    // response counts as truncated.
    QTest::newRow("announced one byte over") << qint64(4097) << qint64(0) << true;
    // A length equal to the limit is not longer than it, so the body is read in full.
    QTest::newRow("announced at the limit") << qint64(4096) << qint64(4096) << false;
    QTest::newRow("not announced") << qint64(-1) << qint64(4096) << true;
}

// With refuseLongerBody a body announced longer than the limit is not read at all; one that
// announces nothing is still cut at the limit while it streams.
void TestHttpClient::longerBodyRefused()
{
    QFETCH(qint64, bodySize);
    QFETCH(qint64, expectedSize);
    QFETCH(bool, truncated);

    RawHttpServer stream(RawHttpServer::Mode::Stream);
    RawHttpServer::Body body;
    // Only the length changes; chunk size and pace keep the defaults of the streaming server.
    body.length = bodySize;
    stream.setBody(body);
    QVERIFY(stream.start());

    HttpClient client;
    HttpRequestOptions options;
    options.maxBodyBytes = 4096;
    options.refuseLongerBody = true;
    const Outcome outcome = await(client.get(stream.url(u"/blob"_s), options));
    VERIFY_RESPONSE(outcome);
    QCOMPARE(outcome.response->status, 200);
    QCOMPARE(outcome.response->truncated, truncated);
    QCOMPARE(outcome.response->body.size(), expectedSize);
}

void TestHttpClient::failures_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QUrl>("url"); // for the "none" peer
    QTest::addColumn<Kind>("expected");

    // The first three rows need a peer, which the test sets up. The others give a URL that must be
    // turned down as an invalid request, so no server is started for them.
    QTest::newRow("connection refused") << u"closed port"_s << QUrl() << Kind::ConnectionFailed;
    QTest::newRow("peer hangs up") << u"hang up"_s << QUrl() << Kind::ConnectionFailed;
    QTest::newRow("body cut short") << u"cut body"_s << QUrl() << Kind::ConnectionFailed;
    QTest::newRow("ftp") << u"none"_s << QUrl(u"ftp://127.0.0.1/file"_s) << Kind::InvalidRequest;
    QTest::newRow("file") << u"none"_s << QUrl(u"file:///etc/hostname"_s) << Kind::InvalidRequest;
    QTest::newRow("no scheme") << u"none"_s << QUrl(u"127.0.0.1:8080/x"_s) << Kind::InvalidRequest;
    QTest::newRow("no host") << u"none"_s << QUrl(u"http://"_s) << Kind::InvalidRequest;
    QTest::newRow("empty") << u"none"_s << QUrl() << Kind::InvalidRequest;
}

void TestHttpClient::failures()
{
    QFETCH(QString, peer);
    QFETCH(QUrl, url);
    QFETCH(Kind, expected);

    RawHttpServer hangUp(RawHttpServer::Mode::HangUp);
    RawHttpServer cut(RawHttpServer::Mode::Stream);
    // A row with a peer replaces the empty URL fetched above. The peer "none" matches no branch
    // and keeps the URL of its row.
    if (peer == "closed port"_L1) {
        url = QUrl(u"http://127.0.0.1:"_s + QString::number(closedPort()) + u"/"_s);
    } else if (peer == "hang up"_L1) {
        QVERIFY(hangUp.start());
        url = hangUp.url();
    } else if (peer == "cut body"_L1) {
        // The head promises 100000 bytes and the peer hangs up after 5000: not a response.
        cut.setBody({ .length = 100'000, .chunkSize = 1000, .closeAfter = 5000 });
        QVERIFY(cut.start());
        url = cut.url();
    }

    HttpClient client;
    const Outcome outcome = await(client.get(url));
    VERIFY_FAILURE(outcome, expected);
    // A failure must come with a text, since the kind alone does not say what went wrong.
    QVERIFY(!outcome.detail.isEmpty());
}

void TestHttpClient::tls_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("expected"); // a Kind, or -1 for a response

    QTest::newRow("self-signed certificate") << u"self-signed"_s << int(Kind::Tls);
    // A plain HTTP peer answers the ClientHello with an HTTP error: a handshake failure.
    QTest::newRow("plain HTTP answer to the handshake") << u"plain answer"_s << int(Kind::Tls);
    // QHttpServer just hangs up on the ClientHello: the connection failed before any TLS.
    QTest::newRow("plain HTTP server hangs up") << u"plain"_s << int(Kind::ConnectionFailed);
    // The same server once its certificate is trusted: the failure above is the certificate.
    QTest::newRow("trusted certificate") << u"trusted"_s << -1;
    // The certificate is trusted here, so the first request succeeds and it is the step from https
    // to http that fails.
    QTest::newRow("https redirects to http") << u"trusted, downgrade"_s << int(Kind::ConnectionFailed);
}

void TestHttpClient::tls()
{
    QFETCH(QString, peer);
    QFETCH(int, expected);

    TestHttpServer plain;
    plain.route(u"/"_s, [](const TestHttpRequest &) { return TestHttpReply::text("plain"); });
    QVERIFY(plain.start());

    TestHttpServer secure;
    secure.route(u"/"_s, [](const TestHttpRequest &) { return TestHttpReply::text("secure"); });
    // Refers to the plain server, which is declared first and so outlives this one.
    secure.route(u"/down"_s,
        [&plain](const TestHttpRequest &) { return TestHttpReply::redirect(plain.url().toEncoded()); });
    const QSslConfiguration serverConfiguration = selfSignedServerConfiguration();
    // A null certificate would make the TLS rows fail for the wrong reason, so the test stops here
    // if none could be made.
    QVERIFY(!serverConfiguration.localCertificate().isNull());
    secure.useTls(serverConfiguration);
    QVERIFY(secure.start());

    const QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
    // The default configuration belongs to the whole process. The guard puts it back on every way
    // out, including the early return of a failed check; otherwise later rows would trust the
    // certificate too.
    const auto restore = qScopeGuard([&defaults] { QSslConfiguration::setDefaultConfiguration(defaults); });
    // Done before the client exists, so it finds the added certificate whenever it reads the
    // defaults.
    if (peer.startsWith("trusted"_L1)) {
        QSslConfiguration trusting = defaults;
        trusting.addCaCertificate(serverConfiguration.localCertificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    // A peer that answers whatever bytes arrive with a plain-text HTTP error, which the client
    // receives in the middle of its handshake.
    QTcpServer talker;
    QObject::connect(&talker, &QTcpServer::newConnection, &talker, [&talker] {
        // Several connections may be waiting behind one signal, so the loop takes them until none
        // is left.
        while (QTcpSocket *socket = talker.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // Closes only after the pending bytes are written, so the client does get the
                // answer.
                socket->disconnectFromHost();
            });
        }
    });
    QVERIFY(talker.listen(QHostAddress::LocalHost, 0));

    // Used as it is by the "self-signed" and "trusted" rows, which differ just in the default
    // configuration set above.
    QUrl url = secure.url();
    if (peer == "plain"_L1) {
        url = plain.url();
        // Only the scheme changes and the port stays, so the handshake goes to a server that does
        // not speak TLS.
        url.setScheme(u"https"_s);
    } else if (peer == "plain answer"_L1) {
        url = QUrl(u"https://127.0.0.1:"_s + QString::number(talker.serverPort()) + u"/"_s);
    } else if (peer.endsWith("downgrade"_L1)) {
        url = secure.url(u"/down"_s);
    }

    HttpClient client;
    const Outcome outcome = await(client.get(url));
    if (expected < 0) {
        VERIFY_RESPONSE(outcome);
        QCOMPARE(outcome.response->status, 200);
        QCOMPARE(outcome.response->body, QByteArray("secure"));
    } else {
        VERIFY_FAILURE(outcome, Kind(expected));
    }
    // The plain server must not have seen a request: a refusal after sending would already have
    // exposed it in clear text.
    if (peer.endsWith("downgrade"_L1))
        QCOMPARE(plain.requestCount(), 0);
}

void TestHttpClient::closeDuringRequest_data()
{
    QTest::addColumn<bool>("bodyStarted");
    QTest::newRow("waiting for the head") << false;
    QTest::newRow("reading the body") << true;
}

void TestHttpClient::closeDuringRequest()
{
    QFETCH(bool, bodyStarted);

    RawHttpServer server(bodyStarted ? RawHttpServer::Mode::Stream : RawHttpServer::Mode::Silent);
    // An endless body of 10 bytes each 30 ms, so that in the streaming case the client is still
    // reading when it is closed.
    server.setBody({ .length = -1, .chunkSize = 10, .intervalMs = 30 });
    QVERIFY(server.start());

    HttpClient client;
    // 200 ms leave room for the head and several chunks. The client is the timer's context, so the
    // callback cannot run after it is gone.
    QTimer::singleShot(200, &client, [&client] { client.close(); });
    const Outcome outcome = await(client.get(server.url()));
    VERIFY_FAILURE(outcome, Kind::Closed);
    QVERIFY(client.isClosed());
    // Bytes were sent before the close, so the row really interrupted a body and not the wait for
    // a head.
    if (bodyStarted)
        QVERIFY(server.bytesSent() > 0);

    // A closed client refuses new work without touching the network.
    const Outcome refused = await(client.get(server.url()));
    VERIFY_FAILURE(refused, Kind::Closed);
    // Gives a stray connection time to arrive before the count is checked, which must still be
    // that of the first request.
    QTest::qWait(50);
    QCOMPARE(server.connectionCount(), 1);
}

// Destroying the client with requests in flight fails each of them with Closed, and the
// coroutines that awaited them run on safely: inside the destructor (QCoro 0.8) or from the
// event loop after it (later versions), with the client's manager deleted from there too.
void TestHttpClient::destroyDuringRequests()
{
    RawHttpServer server(RawHttpServer::Mode::Silent);
    QVERIFY(server.start());

    // A plain pointer, because the test itself deletes the client halfway through.
    auto *client = new HttpClient;
    // One slot per request, each unfinished at first. The list is declared before the context and
    // so destroyed after it, which keeps callbacks from writing into a list that is gone.
    QList<Outcome> outcomes(3);
    QObject context;
    for (int i = 0; i < 3; ++i) {
        // capture() is connected directly, since await() would wait for each request in turn and
        // these three have to be open together. The index is captured by value because the loop
        // changes it.
        QCoro::connect(capture(client->get(server.url(u"/"_s + QString::number(i)))), &context,
            [&outcomes, i](Outcome result) { outcomes[i] = std::move(result); });
    }
    // The client is deleted only when all three connections have arrived, so each request is under
    // way and none is still waiting to start.
    QTRY_COMPARE(server.connectionCount(), 3);
    delete client;

    for (const Outcome &outcome : std::as_const(outcomes)) {
        // The outcomes may arrive during the delete or from the event loop afterwards, so the
        // check processes events while it waits.
        QTRY_VERIFY(outcome.finished);
        VERIFY_FAILURE(outcome, Kind::Closed);
    }
}

// The macro needs just the class declaration, so the bodies of further tests may follow it.
QTEST_GUILESS_MAIN(TestHttpClient)

void TestHttpClient::destroyFromItsOwnContinuation_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("after a response") << true;
    QTest::newRow("after a time-out") << false;
}

// A coroutine resumed by one of the client's replies (or its time-out) may delete the client
// right there, while that reply is still emitting: a probe that is done with its client.
void TestHttpClient::destroyFromItsOwnContinuation()
{
    QFETCH(bool, answered);
    TestHttpServer answering;
    answering.route(u"/ok"_s, [](const TestHttpRequest &) { return TestHttpReply::text("Ok."); });
    RawHttpServer silent(RawHttpServer::Mode::Silent);
    QVERIFY(answering.start());
    QVERIFY(silent.start());
    const QUrl url = answered ? answering.url(u"/ok"_s) : silent.url();

    // The lambda captures nothing, and the URL is passed by value into the coroutine's frame.
    // Nothing the coroutine uses after the delete therefore belongs to the client.
    auto probe = [](HttpClient *client, QUrl url) -> QCoro::Task<int> {
        HttpRequestOptions options;
        // Ends the request to the silent peer after 100 ms; the answering server is expected to
        // reply well before that.
        options.responseHeadTimeout = std::chrono::milliseconds(100);
        int status = 0;
        try {
            status = (co_await client->get(url, options)).status;
        } catch (const HttpException &) {
            // Stands for a failed request, as no HTTP status is negative.
            status = -1;
        }
        // Placed after the try block, so a response and a time-out both lead here. The coroutine
        // was resumed from within the client's own work, so the callers further up the stack still
        // have to return after the client is gone.
        delete client;
        co_return status;
    };
    // Runs the event loop until the probe has returned its status. The probe owns the client it is
    // given and deletes it.
    const int status = QCoro::waitFor(probe(new HttpClient, url));
    QCOMPARE(status, answered ? 200 : -1);
    QTest::qWait(20); // the deferred deletions run without touching freed memory
}
#include "tst_http_client.moc"
