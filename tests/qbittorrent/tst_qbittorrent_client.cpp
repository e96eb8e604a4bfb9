// The Web API client against loopback servers that answer what a real qBittorrent will not:
// odd logins, wrong shapes, refusals, redirects; and the record readers on their own.
#include "core/await_blocking.h"
#include "qbittorrent/qbittorrent_client.h"
#include "qbittorrent/qbittorrent_sync.h"
#include "services/certificate_pin_store.h"
#include "support/temp_settings.h"
#include "support/test_http_server.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// How a call ended: "ok", a client code, or the kind of failure that passed through.
template<typename T>
QString outcome(QCoro::Task<T> task)
{
    // awaitBlocking runs the task to its end and rethrows what it threw, so success and failure
    // both become one comparable string. The result itself is dropped; a test that needs the value
    // calls awaitBlocking directly. An exception of a type not caught here passes through and
    // fails the test.
    try {
        awaitBlocking(std::move(task));
        return u"ok"_s;
    } catch (const QbittorrentException &error) {
        return error.code();
    } catch (const OrderedJson::type_error &) {
        return u"type_error"_s;
    } catch (const OrderedJson::parse_error &) {
        return u"parse_error"_s;
    } catch (const HttpException &) {
        return u"http_exception"_s;
    }
}

// QUrlQuery does not read a plus sign as a space, so a form field with a space only compares equal
// if the client sent it as %20.
QUrlQuery formOf(const TestHttpRequest &request)
{
    return QUrlQuery(QString::fromUtf8(request.body));
}

// Gives the first value under the name, with every percent code decoded; the default decoding
// could leave some characters encoded. A field that was not sent gives an empty string, the same
// as one sent empty.
QString field(const TestHttpRequest &request, const QString &name)
{
    return formOf(request).queryItemValue(name, QUrl::FullyDecoded);
}

// A record as one line, to compare against the table.
QString describe(const QbittorrentTorrent &t)
{
    // The arguments are all placed in one pass, so a "%1" inside a torrent's name would not be
    // replaced again. A missing text leaves nothing between two bars: an empty record reads
    // "|||0|0|0|0|", three empty texts, four zeros and an empty category.
    return u"%1|%2|%3|%4|%5|%6|%7|%8"_s.arg(t.hash, t.name, t.state, QString::number(t.progress),
        QString::number(t.downloadSpeed), QString::number(t.uploadSpeed), QString::number(t.ratio), t.category);
}

// The order is save path, downloaded, uploaded, download limit, upload limit, tags; the expected
// strings in records_data depend on it.
QString describe(const QbittorrentDetails &d)
{
    return u"%1|%2|%3|%4|%5|%6"_s.arg(d.savePath, QString::number(d.totalDownloaded),
        QString::number(d.totalUploaded), QString::number(d.downloadLimit), QString::number(d.uploadLimit), d.tags);
}

// The order is index, name, size, progress, priority, so a file of which only the progress is
// known as 1 reads "0||0|1|0".
QString describe(const QbittorrentFile &f)
{
    return u"%1|%2|%3|%4|%5"_s.arg(QString::number(f.index), f.name, QString::number(f.size),
        QString::number(f.progress), QString::number(f.priority));
}

QString describe(const QbittorrentTracker &t)
{
    return u"%1|%2|%3|%4"_s.arg(t.url, QString::number(t.status), t.message, QString::number(t.peers));
}

// Turns one JSON value into the line the table expects. Only a wrong type is caught, because the
// text has been parsed before it gets here.
QString read(const QString &kind, const OrderedJson &json)
{
    try {
        if (kind == u"torrent")
            return describe(QbittorrentTorrent::fromJson(json));
        if (kind == u"details")
            return describe(QbittorrentDetails::fromJson(json));
        if (kind == u"file")
            return describe(QbittorrentFile::fromJson(json));
        // Whatever kind is not named above is read as a tracker, so a misspelt kind in the table
        // gives a tracker's line and not an error.
        return describe(QbittorrentTracker::fromJson(json));
    } catch (const OrderedJson::type_error &) {
        return u"type_error"_s;
    }
}

// A running loopback server and a client pointed at it. Each test makes its own, so routes,
// recorded requests and cookies do not carry over from one test or data row to the next.
struct Server
{
    // Must stay declared before the client: members are built in this order, and the client's
    // address is taken from the server. It is also destroyed after the client, so the client never
    // outlives its server.
    TestHttpServer http;
    QbittorrentClient client;

    // The comma expression starts the server first and then asks for its address, all before the
    // client is built. The result of start() is dropped, so a server that failed to start shows up
    // only through the calls made to it.
    explicit Server(const QString &basePath = u"/"_s)
        : client((http.start(), http.url(basePath).toString()))
    { }

    // A logged-in client: the login route answers with a session cookie.
    void login()
    {
        // The cookie attributes after SID=s1 are there to be cut off: later tests expect the
        // Cookie header to be exactly SID=s1.
        http.route(u"/api/v2/auth/login"_s, [](const TestHttpRequest &) {
            TestHttpReply reply = TestHttpReply::text("Ok.");
            reply.headers.append({ QByteArray("Set-Cookie"), QByteArray("SID=s1; HttpOnly; path=/") });
            return reply;
        });
        // A failed QCOMPARE returns from this helper only. The failure is recorded, but the test
        // that called login() goes on running.
        QCOMPARE(outcome(client.login(u"admin"_s, u"secret"_s)), u"ok"_s);
    }

    // Gives the same reply to each request on the path. Calling it again for a path puts the new
    // reply in place of the old one, which several tests use to change the server's mind halfway
    // through.
    void answer(const QString &path, TestHttpReply reply)
    {
        http.route(path, [reply](const TestHttpRequest &) { return reply; });
    }

    // The paths in the order the requests came in, without their queries. They reach back to the
    // last clearRequests(), so a test that logs in first clears the list before it compares whole
    // sequences.
    [[nodiscard]] QStringList paths() const
    {
        QStringList paths;
        for (const TestHttpRequest &request : http.requests())
            paths.append(request.path);
        return paths;
    }
};

// Every simple operation with the request it makes.
struct Operation
{
    // Serves as the data row's name in operations_data, hence the plain C string that
    // QTest::newRow takes.
    const char *name;
    // Starts the call on the client it is given. The lambdas capture nothing and only hand on the
    // client's own task, so the task does not depend on the lambda staying alive.
    std::function<QCoro::Task<>(QbittorrentClient &)> run;
    // Only the last part of the address; operations() puts /api/v2/torrents/ in front of it.
    QString path;
    // Decoded names and values in the order they are sent. The comparison is between lists, so
    // changing the order of the fields in the client fails the test too.
    QList<QPair<QString, QString>> form;
};

const QList<Operation> &allOperations()
{
    // Built once and shared by operations_data and operations, which refer to an entry by its
    // index. This way a data row needs to carry only an int, and Operation does not have to be a
    // type known to the meta-object system.
    static const QList<Operation> list {
        { "delete with files", [](QbittorrentClient &c) { return c.deleteTorrents(u"h1|h2"_s, true); },
            u"delete"_s, { { u"hashes"_s, u"h1|h2"_s }, { u"deleteFiles"_s, u"true"_s } } },
        { "delete without files", [](QbittorrentClient &c) { return c.deleteTorrents(u"h1"_s, false); },
            u"delete"_s, { { u"hashes"_s, u"h1"_s }, { u"deleteFiles"_s, u"false"_s } } },
        { "add links", [](QbittorrentClient &c) { return c.addUrls(u"magnet:?xt=urn:btih:a&dn=x\nhttp://t/b"_s); },
            u"add"_s, { { u"urls"_s, u"magnet:?xt=urn:btih:a&dn=x\nhttp://t/b"_s } } },
        { "file priority", [](QbittorrentClient &c) { return c.setFilePriority(u"h1"_s, 3, 7); }, u"filePrio"_s,
            { { u"hash"_s, u"h1"_s }, { u"id"_s, u"3"_s }, { u"priority"_s, u"7"_s } } },
        { "top of the queue", [](QbittorrentClient &c) { return c.moveInQueue(u"h1"_s, u"topPrio"_s); },
            u"topPrio"_s, { { u"hashes"_s, u"h1"_s } } },
        { "reannounce", [](QbittorrentClient &c) { return c.reannounce(u"h1"_s); }, u"reannounce"_s,
            { { u"hashes"_s, u"h1"_s } } },
        { "recheck", [](QbittorrentClient &c) { return c.recheck(u"h1"_s); }, u"recheck"_s,
            { { u"hashes"_s, u"h1"_s } } },
        { "location", [](QbittorrentClient &c) { return c.setLocation(u"h1"_s, u"/data/a b&c"_s); },
            u"setLocation"_s, { { u"hashes"_s, u"h1"_s }, { u"location"_s, u"/data/a b&c"_s } } },
        { "rename", [](QbittorrentClient &c) { return c.rename(u"h1"_s, u"Élan = 1"_s); }, u"rename"_s,
            { { u"hash"_s, u"h1"_s }, { u"name"_s, u"Élan = 1"_s } } },
        { "category", [](QbittorrentClient &c) { return c.setCategory(u"h1"_s, u"films"_s); }, u"setCategory"_s,
            { { u"hashes"_s, u"h1"_s }, { u"category"_s, u"films"_s } } },
    };
    return list;
}

} // namespace

// QtTest runs the private slots in the order of declaration and calls a slot once for each row
// that its partner ending in _data adds. The column names given there must match those in QFETCH
// and QTEST. Most slots drive a real client over a loopback connection and then look at two
// things: how the call ended and which requests the server saw.
class TestQbittorrentClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // qBittorrent behind a self-signed certificate: refused until that certificate is trusted for
    // its origin, then logged in as any other.
    void selfSignedServerOnceTrusted()
    {
        TempProfile profile;
        // The store works on the profile's settings, so the temporary profile is declared first
        // and goes away last.
        CertificatePinStore pins(profile.settings());
        CertificatePinStore::install(&pins);
        // The installed store is a global pointer to a local object. The guard is declared after
        // the store and therefore runs before the store is destroyed, also when a failed check
        // leaves the test early; otherwise later tests would meet a dangling pointer.
        const auto uninstall = qScopeGuard([] { CertificatePinStore::install(nullptr); });
        TestHttpServer https;
        const QSslConfiguration tls = selfSignedServerConfiguration();
        // The certificate has to be set before start(). The same configuration is read again below
        // to get the fingerprint that will be trusted.
        https.useTls(tls);
        https.route(u"/api/v2/auth/login"_s, [](const TestHttpRequest &) {
            TestHttpReply reply = TestHttpReply::text("Ok.");
            reply.headers.append({ QByteArray("Set-Cookie"), QByteArray("SID=s1; HttpOnly; path=/") });
            return reply;
        });
        QVERIFY(https.start());

        QbittorrentClient refused(https.url().toString());
        // Which failure it is does not matter here, only that the login did not succeed.
        QVERIFY(outcome(refused.login(u"admin"_s, u"secret"_s)) != u"ok"_s);
        // No request reached the server: the connection was given up during the TLS handshake,
        // before the name and password could be sent.
        QCOMPARE(https.requestCount(), 0);

        // Trust ties this one certificate's fingerprint to this address. The client is not handed
        // the store; it finds the decision through the one installed above.
        QVERIFY(pins.trust(https.url().toString(), certificateFingerprint(tls.localCertificate())));
        QbittorrentClient trusted(https.url().toString());
        QCOMPARE(outcome(trusted.login(u"admin"_s, u"secret"_s)), u"ok"_s);
        QCOMPARE(https.requestCount(), 1);
    }

    // Each row is a record as the server might send it and the line that describe() must make of
    // it. The rows show where the readers differ: a torrent's numbers accept a wrong type as 0,
    // while those of details and files fail on it.
    void records_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("torrent") << u"torrent"_s
                                 << QByteArray("{\"hash\":\"ab\",\"name\":\"n\",\"state\":\"downloading\",\"progress\":0.5,"
                                               "\"dlspeed\":1024,\"upspeed\":12,\"ratio\":1.5,\"category\":\"c\",\"x\":[1]}")
                                 << u"ab|n|downloading|0.5|1024|12|1.5|c"_s;
        // Missing members are no error: texts become empty and numbers 0.
        QTest::newRow("torrent all missing") << u"torrent"_s << QByteArray("{}") << u"|||0|0|0|0|"_s;
        QTest::newRow("progress just above 1") << u"torrent"_s << QByteArray("{\"progress\":1.0000001}")
                                               << u"|||1|0|0|0|"_s;
        QTest::newRow("progress below 0") << u"torrent"_s << QByteArray("{\"progress\":-0.5}") << u"|||0|0|0|0|"_s;
        // A string, null, a boolean and an object in place of numbers all give 0, so one odd
        // member does not lose the whole torrent.
        QTest::newRow("torrent numbers lenient") << u"torrent"_s
                                                 << QByteArray("{\"progress\":\"x\",\"dlspeed\":null,\"upspeed\":true,\"ratio\":{}}")
                                                 << u"|||0|0|0|0|"_s;
        // 12.9 becomes 12 and -12.9 becomes -12; rounding down would have made the second one -13.
        QTest::newRow("integers truncate toward zero") << u"torrent"_s
                                                       << QByteArray("{\"dlspeed\":12.9,\"upspeed\":-12.9}")
                                                       << u"|||0|12|-12|0|"_s;
        // Both values are above the largest signed 64-bit integer, 9223372036854775807, and stop
        // there. A plain cast of 1e300 would be undefined behaviour, and 18446744073709551615
        // could wrap to -1.
        QTest::newRow("huge integers saturate") << u"torrent"_s
                                                << QByteArray("{\"dlspeed\":1e300,\"upspeed\":18446744073709551615}")
                                                << u"|||0|9223372036854775807|9223372036854775807|0|"_s;
        // Null counts as a missing text, but the next row shows that a number in place of a text
        // is an error: the lenience for a torrent covers its numbers, not its texts.
        QTest::newRow("null text") << u"torrent"_s << QByteArray("{\"hash\":null,\"name\":null}") << u"|||0|0|0|0|"_s;
        QTest::newRow("torrent text of another type") << u"torrent"_s << QByteArray("{\"name\":5}") << u"type_error"_s;
        QTest::newRow("not an object") << u"torrent"_s << QByteArray("[1]") << u"type_error"_s;
        // A limit of -1 is kept as it is and not clamped to 0, and 2048.7 loses its fraction.
        QTest::newRow("details") << u"details"_s
                                 << QByteArray("{\"save_path\":\"/d\",\"total_downloaded\":10,\"total_uploaded\":20,"
                                               "\"dl_limit\":-1,\"up_limit\":2048.7,\"tags\":\"a, b\"}")
                                 << u"/d|10|20|-1|2048|a, b"_s;
        QTest::newRow("details null numbers") << u"details"_s << QByteArray("{\"dl_limit\":null}") << u"|0|0|0|0|"_s;
        // Even a string that holds a number is refused here. In the row above null still gives 0,
        // so strict means that a value, if there is one, must be a number.
        QTest::newRow("details strict numbers") << u"details"_s << QByteArray("{\"dl_limit\":\"1\"}") << u"type_error"_s;
        QTest::newRow("file") << u"file"_s
                              << QByteArray("{\"index\":2,\"name\":\"a/b.iso\",\"size\":1048576,\"progress\":1,\"priority\":6}")
                              << u"2|a/b.iso|1048576|1|6"_s;
        // Progress is a fraction held between 0 and 1, so 2 is read as 1. The members that are
        // missing stay at 0 or empty.
        QTest::newRow("file progress clamped") << u"file"_s << QByteArray("{\"progress\":2}") << u"0||0|1|0"_s;
        QTest::newRow("file size of text") << u"file"_s << QByteArray("{\"size\":\"x\"}") << u"type_error"_s;
        // The same true that a torrent's upload speed reads as 0 is an error in a file's priority.
        QTest::newRow("file priority of boolean") << u"file"_s << QByteArray("{\"priority\":true}") << u"type_error"_s;
        QTest::newRow("tracker") << u"tracker"_s
                                 << QByteArray("{\"url\":\"udp://t:1/a\",\"status\":2.7,\"msg\":\"ok\",\"num_peers\":4}")
                                 << u"udp://t:1/a|2|ok|4"_s;
        QTest::newRow("tracker message of another type") << u"tracker"_s << QByteArray("{\"msg\":3}")
                                                         << u"type_error"_s;
    }

    void records()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // The text is parsed outside read(), so broken JSON in the table would escape as an
        // exception and not be taken for an expected result.
        QCOMPARE(read(kind, OrderedJson::parse(json.toStdString())), expected);
    }

    // Both answers are derived from the state's text and are independent of each other: a state
    // can be stopped, in error, both or neither.
    void torrentStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<bool>("isStopped");
        QTest::newRow("downloading") << u"downloading"_s << false << false;
        // The paused and the stopped names both count as stopped, since servers of different
        // versions use one or the other.
        QTest::newRow("pausedUP") << u"pausedUP"_s << false << true;
        QTest::newRow("stoppedDL") << u"stoppedDL"_s << false << true;
        QTest::newRow("error") << u"error"_s << true << false;
        // This state does not count as an error; a change that widens hasError() to it would fail
        // here.
        QTest::newRow("missingFiles") << u"missingFiles"_s << false << false;
        // Shows that case is ignored and that the words are found inside a longer state: this one
        // is in error and stopped at once.
        QTest::newRow("upper case") << u"PAUSED_ERROR"_s << true << true;
    }

    void torrentStates()
    {
        QFETCH(QString, state);
        QbittorrentTorrent torrent;
        torrent.state = state;
        // QTEST fetches the expected value from the named column itself, which is why there is no
        // QFETCH for it.
        QTEST(torrent.hasError(), "hasError");
        QTEST(torrent.isStopped(), "isStopped");
    }

    // The API path is put after the base address's own path, with exactly one slash between them
    // whether or not the base ends in one. The host names need not exist, because only the address
    // is built and nothing is sent.
    void addresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("withHash");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no path") << u"http://nas:8080"_s << false << u"http://nas:8080/api/v2/torrents/info"_s;
        QTest::newRow("root path") << u"http://nas:8080/"_s << false << u"http://nas:8080/api/v2/torrents/info"_s;
        QTest::newRow("base path") << u"https://home.example/qb"_s << false
                                   << u"https://home.example/qb/api/v2/torrents/info"_s;
        QTest::newRow("base path with slash") << u"https://home.example/qb/"_s << false
                                              << u"https://home.example/qb/api/v2/torrents/info"_s;
        // The base's query survives when the call has no parameters of its own, and the fragment
        // is dropped. The row below shows the other case: the call's parameters take the place of
        // the base's query.
        QTest::newRow("query kept, fragment dropped") << u"http://nas/qb/?lang=fr#/torrents"_s << false
                                                      << u"http://nas/qb/api/v2/torrents/info?lang=fr"_s;
        // The hash holds the characters that would split a query or end it, so they must come out
        // as %26, %3D and %23.
        QTest::newRow("hash replaces the query") << u"http://nas/?lang=fr"_s << true
                                                 << u"http://nas/api/v2/torrents/info?hash=a%26b%3Dc%23d"_s;
    }

    void addresses()
    {
        QFETCH(QString, base);
        QFETCH(bool, withHash);
        const QbittorrentClient client(base);
        // Leading slashes of the API path do not matter.
        const QUrl url = withHash ? client._uri(u"//api/v2/torrents/info"_s, QbittorrentForm { { u"hash"_s, u"a&b=c#d"_s } })
                                  : client._uri(u"api/v2/torrents/info"_s);
        QTEST(url.toString(QUrl::FullyEncoded), "expected");
    }

    void login_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A line break separates several cookies here; the test turns each line into a Set-Cookie
        // header of its own.
        QTest::addColumn<QByteArray>("setCookie");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QByteArray>("cookie"); // sent with the next request; empty: none
        QTest::newRow("ok with cookie attributes") << 200 << QByteArray("Ok.") << QByteArray("SID=abc; HttpOnly; path=/")
                                                   << u"ok"_s << QByteArray("SID=abc");
        // A line break at the end of the answer is ignored, but the words themselves must match
        // exactly: a lower-case "ok" without the full stop is refused further down.
        QTest::newRow("ok and a line break") << 200 << QByteArray("Ok.\n") << QByteArray("SID=abc") << u"ok"_s
                                             << QByteArray("SID=abc");
        // A login can succeed without any cookie; the calls after it then go out without a Cookie
        // header.
        QTest::newRow("ok without cookie") << 200 << QByteArray("Ok.") << QByteArray() << u"ok"_s << QByteArray();
        QTest::newRow("5.2: 204 and its own cookie name")
            << 204 << QByteArray() << QByteArray("QBT_SID_8080=xyz; HttpOnly; SameSite=Strict; path=/") << u"ok"_s
            << QByteArray("QBT_SID_8080=xyz");
        QTest::newRow("two cookies") << 204 << QByteArray() << QByteArray("a=1; path=/\nb=2; HttpOnly") << u"ok"_s
                                     << QByteArray("a=1; b=2");
        // The refusal comes with status 200, so the body has to be read. The cookie that came
        // along must not be kept, hence the empty last column.
        QTest::newRow("refused") << 200 << QByteArray("Fails.") << QByteArray("SID=abc") << u"authentication_failed"_s
                                 << QByteArray();
        QTest::newRow("5.2: refused") << 401 << QByteArray("Unauthorized") << QByteArray() << u"authentication_failed"_s
                                      << QByteArray();
        QTest::newRow("any other body") << 200 << QByteArray("ok") << QByteArray() << u"authentication_failed"_s
                                        << QByteArray();
        // On the login route a 403 means banned, while on the other routes it is reported as
        // authentication_failed.
        QTest::newRow("banned") << 403 << QByteArray("Your IP address has been banned") << QByteArray() << u"banned"_s
                                << QByteArray();
        QTest::newRow("no qBittorrent there") << 404 << QByteArray("Not Found") << QByteArray() << u"http_404"_s
                                              << QByteArray();
    }

    // The login's answer decides alone; its cookie (name and value only) goes with later calls.
    void login()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, setCookie);
        QFETCH(QByteArray, cookie);
        Server server;
        server.http.route(u"/api/v2/auth/login"_s, [=](const TestHttpRequest &) {
            TestHttpReply reply = TestHttpReply::text(body, status);
            // One Set-Cookie line per cookie.
            for (const QByteArray &line : setCookie.split('\n')) {
                // Splitting an empty byte array still gives one empty piece; without this check
                // the rows without a cookie would send an empty Set-Cookie header.
                if (!line.isEmpty())
                    reply.headers.append({ QByteArray("Set-Cookie"), line });
            }
            return reply;
        });
        // A later answer's own cookie is never taken up.
        server.answer(u"/api/v2/torrents/info"_s, { 200, { { "Set-Cookie", "other=1" } }, "[]" });

        // The space, the ampersand and the equals sign in the password would break the form if
        // they were sent unencoded; the field is compared in its decoded form below.
        QTEST(outcome(server.client.login(u"admin"_s, u"pass word&="_s)), "expected");
        const TestHttpRequest login = server.http.lastRequest();
        QCOMPARE(login.method, QByteArray("POST"));
        QCOMPARE(field(login, u"username"_s), u"admin"_s);
        QCOMPARE(field(login, u"password"_s), u"pass word&="_s);
        QCOMPARE(login.header("Referer"), server.http.url().toEncoded());
        // At this point the client has no session yet, so the login itself must carry no cookie.
        QVERIFY(login.header("Cookie").isEmpty());

        // The second round is the one that matters for the server's other cookie: it came with the
        // first list, so a client that took it up would send it now. Rows with a refused login run
        // through here too and expect no cookie.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(outcome(server.client.torrents()), u"ok"_s);
            const TestHttpRequest next = server.http.lastRequest();
            // The cookies in any order.
            const auto sorted = [](const QByteArray &header) {
                // Both sides go through the same splitting, trimming and sorting, so "b=2; a=1"
                // equals "a=1; b=2". An empty header gives one empty piece on both sides and still
                // compares equal.
                QByteArrayList cookies = header.split(';');
                for (QByteArray &one : cookies)
                    one = one.trimmed();
                std::sort(cookies.begin(), cookies.end());
                return cookies;
            };
            QCOMPARE(sorted(next.header("Cookie")), sorted(cookie));
            QCOMPARE(next.header("Referer"), server.http.url().toEncoded());
        }
    }

    // A second login without a cookie keeps the first one's.
    void loginWithoutCookieKeepsTheLastOne()
    {
        Server server;
        server.login();
        // Replaces the route set by login(): the second answer is just as good but brings no
        // cookie.
        server.answer(u"/api/v2/auth/login"_s, TestHttpReply::text("Ok."));
        QCOMPARE(outcome(server.client.login(u"admin"_s, u"secret"_s)), u"ok"_s);
        QCOMPARE(server.client.cookie(), std::optional<QByteArray>("SID=s1"));
    }

    // The Referer names the server as browsers do: no user info, no fragment.
    void refererLeavesUserInfoOut()
    {
        TestHttpServer http;
        // Server is not used here because the address has to be changed before the client is built
        // from it.
        QVERIFY(http.start());
        QUrl base = http.url(u"/qb/"_s);
        base.setUserInfo(u"user:secret"_s);
        base.setFragment(u"top"_s);
        QbittorrentClient client(base.toString());
        http.route(u"/qb/api/v2/torrents/info"_s, [](const TestHttpRequest &) { return TestHttpReply::json("[]"); });
        QCOMPARE(outcome(client.torrents()), u"ok"_s);
        // The expected value is the address before the user info and the fragment were added; the
        // base path /qb/ stays part of it.
        QCOMPARE(http.lastRequest().header("Referer"), http.url(u"/qb/"_s).toEncoded());
    }

    // Shows which answers to the list count as failures. The count column is 0 wherever the call
    // fails, since the list is then never assigned.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("count");
        QTest::newRow("list") << 200 << QByteArray("[{\"hash\":\"a\"},{\"hash\":\"b\"}]") << u"ok"_s << 2;
        // Of the five entries only the two objects become torrents; the others are passed over
        // without an error.
        QTest::newRow("objects among numbers") << 200 << QByteArray("[1,{\"hash\":\"a\"},\"x\",null,{\"hash\":\"b\"}]")
                                               << u"ok"_s << 2;
        // Valid JSON of the wrong shape gives the client's own code, while text that is no JSON
        // lets the parser's exception through, as in the next row.
        QTest::newRow("object instead of array") << 200 << QByteArray("{\"hash\":\"a\"}") << u"invalid_response"_s << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << u"parse_error"_s << 0;
        QTest::newRow("forbidden") << 403 << QByteArray("Forbidden") << u"authentication_failed"_s << 0;
        QTest::newRow("conflict") << 409 << QByteArray() << u"http_409"_s << 0;
        QTest::newRow("server error") << 500 << QByteArray() << u"http_500"_s << 0;
        QTest::newRow("redirect not followed") << 302 << QByteArray() << u"http_302"_s << 0;
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        Server server;
        TestHttpReply reply = TestHttpReply::json(body, status);
        // Gives the redirect a real target on the same server, so that following it would leave a
        // trace in the recorded paths.
        if (status == 302)
            reply.headers.append({ QByteArray("Location"), server.http.url(u"/elsewhere"_s).toEncoded() });
        server.answer(u"/api/v2/torrents/info"_s, reply);
        QList<QbittorrentTorrent> torrents;
        // The lambda is a coroutine with captures, and these live in the lambda object, not in the
        // coroutine. That works because outcome() waits for the end within the same expression;
        // keeping the task and awaiting it in a later statement would use captures that are gone.
        QTEST(outcome([&server, &torrents]() -> QCoro::Task<> { torrents = co_await server.client.torrents(); }()),
            "expected");
        QCOMPARE(torrents.size(), count);
        QVERIFY(!server.paths().contains(u"/elsewhere"_s));
    }

    // Properties must be an object, files fail on a bad size, trackers lose the pseudo ones.
    void detailsFilesAndTrackers()
    {
        Server server;
        server.answer(u"/api/v2/torrents/properties"_s, TestHttpReply::json("[]"));
        server.answer(u"/api/v2/torrents/files"_s, TestHttpReply::json("[{\"name\":\"a\",\"size\":\"x\"}]"));
        server.answer(u"/api/v2/torrents/trackers"_s,
            TestHttpReply::json("[{\"url\":\"** [DHT] **\",\"status\":2},{\"url\":\"udp://t:1/a\",\"status\":2,\"num_peers\":3}]"));
        // An empty array is valid JSON but not the object that is needed. The hash with an
        // ampersand checks that it is encoded in the query and arrives whole.
        QCOMPARE(outcome(server.client.details(u"h&1"_s)), u"invalid_response"_s);
        QCOMPARE(server.http.lastRequest().query.queryItemValue(u"hash"_s, QUrl::FullyDecoded), u"h&1"_s);
        // One file with a bad size fails the whole list; the client does not drop the entry and
        // return the rest.
        QCOMPARE(outcome(server.client.files(u"h1"_s)), u"type_error"_s);
        // The entry whose address is "** [DHT] **" is no real tracker and is filtered out, which
        // leaves one of the two.
        const QList<QbittorrentTracker> trackers = awaitBlocking(server.client.trackers(u"h1"_s));
        QCOMPARE(trackers.size(), 1);
        QCOMPARE(trackers.first().url, u"udp://t:1/a"_s);
        QCOMPARE(trackers.first().peers, 3);
    }

    void detailsTags_data()
    {
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<QString>("tags");
        QTest::addColumn<int>("requests");
        QTest::newRow("in the properties") << QByteArray("{\"save_path\":\"/d\",\"tags\":\"x\"}") << u"x"_s << 1;
        // Tags that are present but empty are an answer. Only a missing member leads to the second
        // request, so this row expects one.
        QTest::newRow("empty in the properties") << QByteArray("{\"tags\":\"\"}") << u""_s << 1;
        QTest::newRow("from the list") << QByteArray("{\"save_path\":\"/d\"}") << u"a, b"_s << 2;
    }

    // Servers whose properties lack the tags (qBittorrent 4) give them in the torrent list.
    void detailsTags()
    {
        QFETCH(QByteArray, properties);
        Server server;
        server.answer(u"/api/v2/torrents/properties"_s, TestHttpReply::json(properties));
        // The reply repeats the hash from the query's hashes parameter, so the record returned
        // belongs to the torrent the client asked for.
        server.http.route(u"/api/v2/torrents/info"_s, [](const TestHttpRequest &request) {
            return TestHttpReply::json("[{\"hash\":\"" + request.query.queryItemValue(u"hashes"_s).toUtf8()
                + "\",\"tags\":\"a, b\"}]");
        });
        const QbittorrentDetails details = awaitBlocking(server.client.details(u"h1"_s));
        QTEST(details.tags, "tags");
        // A count of 2 means the properties and then the list; a needless second request fails
        // here even if the tags are right.
        QTEST(int(server.http.requestCount()), "requests");
        // The path must still come from the properties, also when the tags were fetched separately
        // and added afterwards.
        QCOMPARE(details.savePath.isEmpty(), !properties.contains("save_path"));
    }

    void running_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("action");
        // Versions have to be compared as numbers: 2.11 is newer than 2.8, although as text it
        // sorts before it.
        QTest::newRow("5.0 stops") << QByteArray("2.11.0") << false << u"stop"_s;
        QTest::newRow("5.2 starts") << QByteArray("2.15.1\n") << true << u"start"_s;
        QTest::newRow("4.5 pauses") << QByteArray("2.8.19") << false << u"pause"_s;
        QTest::newRow("4.5 resumes") << QByteArray("2.8.19") << true << u"resume"_s;
        // A version that cannot be read is no failure of the call; it falls back to resume and
        // pause.
        QTest::newRow("unreadable: the older names") << QByteArray("<html>") << true << u"resume"_s;
    }

    // The names come from the API version, asked once per client.
    void running()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, running);
        QFETCH(QString, action);
        Server server;
        server.answer(u"/api/v2/app/webapiVersion"_s, TestHttpReply::text(version));
        // All four names get a good answer, so a wrong choice shows as a wrong path below and not
        // as a failed call.
        for (const QString &name : { u"start"_s, u"stop"_s, u"pause"_s, u"resume"_s })
            server.answer(u"/api/v2/torrents/"_s + name, TestHttpReply::text(""));
        // Two calls make three requests: the version once, then the action twice. A second
        // question for the version would appear in the list of paths.
        for (int round = 0; round < 2; ++round)
            QCOMPARE(outcome(server.client.setRunning(u"a|b"_s, running)), u"ok"_s);
        const QString path = u"/api/v2/torrents/"_s + action;
        QCOMPARE(server.paths(), (QStringList { u"/api/v2/app/webapiVersion"_s, path, path }));
        QCOMPARE(field(server.http.lastRequest(), u"hashes"_s), u"a|b"_s);
    }

    // A 403 after a good login: one new login, then the call once more; a second 403 is final.
    void expiredSessionLogsInAgain()
    {
        Server server;
        int logins = 0;
        server.http.route(u"/api/v2/auth/login"_s, [&logins](const TestHttpRequest &) {
            TestHttpReply reply = TestHttpReply::empty(204);
            // The counter is raised before it is written, so the first login hands out s1 and the
            // second s2. This makes the old session and the new one tell apart.
            reply.headers.append({ QByteArray("Set-Cookie"), "QBT_SID_1=s" + QByteArray::number(++logins) });
            return reply;
        });
        QCOMPARE(outcome(server.client.login(u"admin"_s, u"secret"_s)), u"ok"_s);
        // The server forgot the first session.
        server.http.route(u"/api/v2/torrents/info"_s, [](const TestHttpRequest &request) {
            return request.header("Cookie") == "QBT_SID_1=s1" ? TestHttpReply::text("Forbidden", 403)
                                                               : TestHttpReply::json("[{\"hash\":\"a\"}]");
        });
        server.http.clearRequests();
        // The call with s1 gets a 403, the client logs in and receives s2, and the repeated call
        // succeeds. The caller sees only the list, not the refusal in between.
        QCOMPARE(awaitBlocking(server.client.torrents()).size(), 1);
        QCOMPARE(server.paths(),
            (QStringList { u"/api/v2/torrents/info"_s, u"/api/v2/auth/login"_s, u"/api/v2/torrents/info"_s }));
        // The client has kept the name and password of the first login and sends them again
        // without asking the caller.
        QCOMPARE(field(server.http.requests().at(1), u"password"_s), u"secret"_s);
        QCOMPARE(server.client.cookie(), std::optional<QByteArray>("QBT_SID_1=s2"));

        // Still refused after the new login: reported, not retried again.
        server.answer(u"/api/v2/torrents/stop"_s, TestHttpReply::text("Forbidden", 403));
        server.answer(u"/api/v2/app/webapiVersion"_s, TestHttpReply::text("2.11.0"));
        server.http.clearRequests();
        // With 2.11.0 the action is stop. The version is answered and not asked again; only the
        // refused action is repeated, once, after the new login. Without that limit a server that
        // always refuses would keep the client busy for ever.
        QCOMPARE(outcome(server.client.setRunning(u"a"_s, false)), u"authentication_failed"_s);
        QCOMPARE(server.paths(), (QStringList { u"/api/v2/app/webapiVersion"_s, u"/api/v2/torrents/stop"_s,
                                     u"/api/v2/auth/login"_s, u"/api/v2/torrents/stop"_s }));

        // The password changed meanwhile: the new login's refusal is the answer.
        server.answer(u"/api/v2/auth/login"_s, TestHttpReply::text("Unauthorized", 401));
        server.answer(u"/api/v2/torrents/info"_s, TestHttpReply::text("Forbidden", 403));
        // Here the refusal comes from the login in the middle. It has the same code as a refused
        // call, so the caller need not tell the two apart.
        QCOMPARE(outcome(server.client.torrents()), u"authentication_failed"_s);
    }

    // Without a login a 403 is final.
    void forbiddenWithoutLoginIsNotRetried()
    {
        Server server;
        // No name and password are known, so there is nothing to log in with: the list is asked
        // for once and no login request follows.
        server.answer(u"/api/v2/torrents/info"_s, TestHttpReply::text("Forbidden", 403));
        QCOMPARE(outcome(server.client.torrents()), u"authentication_failed"_s);
        QCOMPARE(server.paths(), QStringList { u"/api/v2/torrents/info"_s });
    }

    // The API key goes as a bearer token instead of any cookie; a refused key is not swapped for
    // a login.
    void apiKey()
    {
        Server server;
        // Logging in first gives the client both a cookie and saved credentials, which the checks
        // below show are left unused once a key is set.
        server.login();
        // The spaces around the key must be trimmed off, because the route compares the whole
        // Authorization header.
        server.client.useApiKey(u" qbt_0123456789abcdefghijklmnopqr "_s);
        server.http.route(u"/api/v2/torrents/info"_s, [](const TestHttpRequest &request) {
            return request.header("Authorization") == "Bearer qbt_0123456789abcdefghijklmnopqr"
                ? TestHttpReply::json("[]")
                : TestHttpReply::text("Forbidden", 403);
        });
        server.http.clearRequests();
        QCOMPARE(outcome(server.client.torrents()), u"ok"_s);
        QVERIFY(server.http.lastRequest().header("Cookie").isEmpty());
        // Setting another key replaces the first one for the calls that follow. The server does
        // not know it and answers 403.
        server.client.useApiKey(u"qbt_rotated"_s);
        QCOMPARE(outcome(server.client.torrents()), u"authentication_failed"_s);
        // Two list requests and nothing else: no repeated call, and no login although the client
        // has credentials for one.
        QCOMPARE(server.paths(), (QStringList { u"/api/v2/torrents/info"_s, u"/api/v2/torrents/info"_s }));
    }

    // A call still waiting when its client is destroyed ends with a closed connection and
    // touches nothing of the client.
    void destroyedClientStopsItsCalls()
    {
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        QVERIFY(silent.start());
        // Held by a pointer so that it can be destroyed in the middle of the call.
        auto client = std::make_unique<QbittorrentClient>(silent.url().toString());
        std::optional<HttpException::Kind> ended;
        // The coroutine captures nothing and takes what it needs as references, so it does not
        // depend on the lambda object. Its reference to the client is dead after reset(), so the
        // handler may touch only the variable that records the end.
        const auto run = [](QbittorrentClient &client, std::optional<HttpException::Kind> &ended) -> QCoro::Task<> {
            try {
                // This call has more than one step, the version and then the action. When the
                // first one fails, the client's own code must not go on to the second, since the
                // client no longer exists.
                co_await client.setRunning(u"a"_s, true);
            } catch (const HttpException &error) {
                ended = error.kind();
            }
        };
        // Runs the task without waiting for it, so the test can go on and destroy the client while
        // the call is still open.
        QCoro::connect(run(*client, ended), &silent, [] {});
        // Wait until the call has really reached the server. Resetting the client sooner would
        // test a call that had not yet got going.
        QTRY_COMPARE(silent.connectionCount(), 1);
        client.reset();
        // The end may arrive only through the event loop, so the test waits for it instead of
        // checking at once. A call left hanging would time out here.
        QTRY_VERIFY(ended);
        QCOMPARE(*ended, HttpException::Kind::Closed);
    }

    void operations_data()
    {
        QTest::addColumn<int>("operation");
        for (qsizetype index = 0; index < allOperations().size(); ++index)
            QTest::newRow(allOperations().at(index).name) << int(index);
    }

    // Each operation: one POST with its form, the session cookie and the Referer.
    void operations()
    {
        QFETCH(int, operation);
        const Operation &expected = allOperations().at(operation);
        Server server;
        server.login();
        // Drops the login from the record, so that the count of 1 below covers the operation
        // alone.
        server.http.clearRequests();
        server.answer(u"/api/v2/torrents/"_s + expected.path, TestHttpReply::text(""));
        QCOMPARE(outcome(expected.run(server.client)), u"ok"_s);
        QCOMPARE(server.http.requestCount(), 1);
        const TestHttpRequest request = server.http.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, u"/api/v2/torrents/"_s + expected.path);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.header("Cookie"), QByteArray("SID=s1"));
        QCOMPARE(request.header("Referer"), server.http.url().toEncoded());
        // The values are compared decoded and in order; they include line breaks, ampersands, an
        // equals sign and an accented letter, which arrive unchanged only if the client encodes
        // them properly.
        QCOMPARE(formOf(request).queryItems(QUrl::FullyDecoded), expected.form);

        // Any refusal is reported with its status; an add's 409 says it took nothing.
        server.answer(u"/api/v2/torrents/"_s + expected.path, TestHttpReply::text("", 409));
        // The client is still the same one and still logged in; only the server's reply has
        // changed. A 409 from add has its own code, while the other operations report the bare
        // status.
        QCOMPARE(outcome(expected.run(server.client)), expected.path == u"add" ? u"not_added"_s : u"http_409"_s);
    }

    void badQueueActionSendsNothing()
    {
        Server server;
        // The action becomes the last part of the address, and this one would lead out of the
        // torrents routes. The client checks the name before it sends anything, so the server sees
        // no request at all.
        QCOMPARE(outcome(server.client.moveInQueue(u"h1"_s, u"../app/shutdown"_s)), u"invalid_action"_s);
        QCOMPARE(server.http.requestCount(), 0);
    }

    // The old tags are removed first and the new ones added after that. A side that is blank,
    // empty or only spaces, makes no request.
    void tags_data()
    {
        QTest::addColumn<QString>("oldTags");
        QTest::addColumn<QString>("newTags");
        QTest::addColumn<QStringList>("requests"); // path:tags
        QTest::newRow("replace") << u"a,b"_s << u"c"_s << QStringList { u"removeTags:a,b"_s, u"addTags:c"_s };
        QTest::newRow("clear") << u"a,b"_s << u""_s << QStringList { u"removeTags:a,b"_s };
        QTest::newRow("only add") << u" "_s << u"c, d"_s << QStringList { u"addTags:c, d"_s };
        QTest::newRow("blank both") << u""_s << u"  "_s << QStringList {};
        // The tags to remove go out exactly as given, spaces included. Although both sides name
        // the same tag, no difference is worked out: it is removed and then added again.
        QTest::newRow("old sent untrimmed") << u" a "_s << u"a"_s << QStringList { u"removeTags: a "_s, u"addTags:a"_s };
    }

    void tags()
    {
        QFETCH(QString, oldTags);
        QFETCH(QString, newTags);
        Server server;
        server.answer(u"/api/v2/torrents/removeTags"_s, TestHttpReply::text(""));
        server.answer(u"/api/v2/torrents/addTags"_s, TestHttpReply::text(""));
        QCOMPARE(outcome(server.client.setTags(u"h1"_s, oldTags, newTags)), u"ok"_s);
        QStringList requests;
        for (const TestHttpRequest &request : server.http.requests()) {
            QCOMPARE(field(request, u"hashes"_s), u"h1"_s);
            // Writes each request as its last path part and its tags, for example "addTags:c", so
            // that one list checks the order and the content together.
            requests.append(request.path.section(u'/', -1) + u':' + field(request, u"tags"_s));
        }
        QTEST(requests, "requests");
    }

    // Two-step changes stop at the first refusal and undo nothing.
    void twoStepsStopAtTheFirstFailure()
    {
        Server server;
        server.answer(u"/api/v2/torrents/setDownloadLimit"_s, TestHttpReply::text(""));
        server.answer(u"/api/v2/torrents/setUploadLimit"_s, TestHttpReply::text(""));
        // An upload limit of 0 is a value like any other: it is sent as "0" and its request is not
        // left out.
        QCOMPARE(outcome(server.client.setSpeedLimits(u"h1"_s, 1024, 0)), u"ok"_s);
        QCOMPARE(server.paths(),
            (QStringList { u"/api/v2/torrents/setDownloadLimit"_s, u"/api/v2/torrents/setUploadLimit"_s }));
        QCOMPARE(field(server.http.requests().at(0), u"limit"_s), u"1024"_s);
        QCOMPARE(field(server.http.requests().at(1), u"limit"_s), u"0"_s);

        server.http.clearRequests();
        server.answer(u"/api/v2/torrents/setDownloadLimit"_s, TestHttpReply::text("", 500));
        QCOMPARE(outcome(server.client.setSpeedLimits(u"h1"_s, 1024, 2048)), u"http_500"_s);
        // The upload route would still give a good answer, so its absence shows that the client
        // stopped after the failed first step.
        QCOMPARE(server.paths(), QStringList { u"/api/v2/torrents/setDownloadLimit"_s });

        server.http.clearRequests();
        server.answer(u"/api/v2/torrents/removeTags"_s, TestHttpReply::text("", 403));
        // This client has never logged in, so the 403 is final at once and neither a login nor
        // addTags follows.
        QCOMPARE(outcome(server.client.setTags(u"h1"_s, u"a"_s, u"b"_s)), u"authentication_failed"_s);
        QCOMPARE(server.paths(), QStringList { u"/api/v2/torrents/removeTags"_s });
    }

    void addAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("taken") << 200 << QByteArray("Ok.") << u"ok"_s;
        QTest::newRow("taken, empty answer") << 200 << QByteArray() << u"ok"_s;
        // An older server refuses with status 200 and only the body tells, here with a line break
        // at its end that must not matter.
        QTest::newRow("none taken, qBittorrent 4") << 200 << QByteArray("Fails.\n") << u"not_added"_s;
        QTest::newRow("none taken, 5.2") << 409 << QByteArray("Conflict") << u"not_added"_s;
        // One link taken and one refused is a success: the add fails only if nothing was taken.
        QTest::newRow("5.2 counts") << 200
                                    << QByteArray("{\"success_count\":1,\"failure_count\":1,\"pending_count\":0,"
                                                  "\"added_torrent_ids\":[\"a\"]}")
                                    << u"ok"_s;
        // Nothing has succeeded yet, but one is pending, and that counts as taken. The next row
        // has 0 for both and is a failure.
        QTest::newRow("5.2 pending") << 202 << QByteArray("{\"success_count\":0,\"failure_count\":0,\"pending_count\":1}")
                                     << u"ok"_s;
        QTest::newRow("5.2 counts of nothing")
            << 200 << QByteArray("{\"success_count\":0,\"failure_count\":2,\"pending_count\":0}") << u"not_added"_s;
        // Counts that cannot be read do not turn a good status into a failure; the parser's
        // exception must not reach the caller either.
        QTest::newRow("broken counts") << 200 << QByteArray("{\"success_count\":") << u"ok"_s;
        // The status goes first: with 415 the body's "Fails." is not read as not_added.
        QTest::newRow("refused file") << 415 << QByteArray("Fails.") << u"http_415"_s;
    }

    // An add that took nothing is a failure even when its status says success; a link and a
    // file read the same answers.
    void addAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Server server;
        server.login();
        server.answer(u"/api/v2/torrents/add"_s, TestHttpReply::text(body, status));
        // Neither the link nor the file is checked for its form before it is sent; whether it is
        // taken is up to the server's answer.
        QTEST(outcome(server.client.addUrls(u"not a link"_s)), "expected");
        QTEST(outcome(server.client.addTorrentFile("d4:infodee", u"x.torrent"_s)), "expected");
    }

    // One part, "torrents", with the file's name and bytes, and the session's headers.
    void uploadsOneTorrentFile()
    {
        Server server;
        server.login();
        server.answer(u"/api/v2/torrents/add"_s, TestHttpReply::text("Ok."));
        const QByteArray bytes("d8:announce13:http://t/ann4:infod4:name1:aee\0\xff", 44);
        QCOMPARE(outcome(server.client.addTorrentFile(bytes, u"my file.torrent"_s)), u"ok"_s);
        const TestHttpRequest request = server.http.lastRequest();
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(request.header("Cookie"), QByteArray("SID=s1"));
        QCOMPARE(request.header("Referer"), server.http.url().toEncoded());
        // In the body each boundary begins with two dashes that the header does not have. Quotes
        // around the header's value are taken off first, as they are not part of the boundary.
        const QByteArray boundary = "--" + request.header("Content-Type").split('=').last().replace("\"", "");
        QVERIFY(request.body.startsWith(QByteArray(boundary + "\r\n")));
        QCOMPARE(request.body.count(boundary), 2); // one part, then the closing boundary
        // The part's header names in any case: Qt 6.8 writes them in lower case.
        QVERIFY(request.body.toLower().contains(
            "content-disposition: form-data; name=\"torrents\"; filename=\"my file.torrent\"\r\n"));
        QVERIFY(request.body.toLower().contains("content-type: application/octet-stream\r\n"));
        // The file's bytes must stand unchanged between the blank line that ends the part's
        // headers and the closing boundary, which is marked by two more dashes.
        QVERIFY(request.body.contains(QByteArray("\r\n\r\n" + bytes + "\r\n" + boundary + "--")));

    }

    void syncAnswers_data()
    {
        QTest::addColumn<QStringList>("bodies"); // applied in turn; ' stands for "
        QTest::addColumn<QString>("torrents"); // hash:state:progress, in the list's order
        QTest::addColumn<QStringList>("completed"); // by the last body
        QTest::addColumn<qint64>("rid");
        // The starting point for most rows: a is half done and b complete, with the two speeds
        // that later bodies leave alone.
        const QString first = u"{'rid':1,'full_update':true,'torrents':{'a':{'name':'A','state':'downloading','progress':0.5},"
                              "'b':{'name':'B','state':'uploading','progress':1}},'server_state':{'dl_info_speed':10,'up_info_speed':20}}"_s;
        // b is already at 1 but was never seen unfinished, so it is not reported as completed.
        QTest::newRow("first load: no notice for what was complete")
            << QStringList { first } << u"a:downloading:0.5 b:uploading:1"_s << QStringList {} << qint64(1);
        QTest::newRow("changed members merge, the others stay")
            << QStringList { first, u"{'rid':2,'torrents':{'a':{'progress':1,'state':'stalledUP'}}}"_s }
            << u"a:stalledUP:1 b:uploading:1"_s << QStringList { u"a"_s } << qint64(2);
        // 0.99995 is enough to count as done, although it is not 1 and the state still says
        // downloading. The value itself is kept as it came.
        QTest::newRow("a torrent done at 99.99 %")
            << QStringList { first, u"{'rid':2,'torrents':{'a':{'progress':0.99995}}}"_s }
            << u"a:downloading:0.99995 b:uploading:1"_s << QStringList { u"a"_s } << qint64(2);
        QTest::newRow("nothing changed") << QStringList { first, u"{'rid':2}"_s } << u"a:downloading:0.5 b:uploading:1"_s
                                         << QStringList {} << qint64(2);
        // c is added behind b, so the order of the list is stable. The removal of x, which the
        // list never had, is ignored.
        QTest::newRow("a new one at the end, one gone")
            << QStringList { first, u"{'rid':2,'torrents':{'c':{'name':'C','state':'metaDL','progress':0}},'torrents_removed':['a','x']}"_s }
            << u"b:uploading:1 c:metaDL:0"_s << QStringList {} << qint64(2);
        // b is missing from the full update and so disappears. For a, the old progress of 0.5 has
        // to be compared with the new 1 before the old list is thrown away, otherwise its end
        // would go unnoticed.
        QTest::newRow("a full update replaces the list and still tells what finished")
            << QStringList { first, u"{'rid':7,'full_update':true,'torrents':{'a':{'state':'uploading','progress':1}}}"_s }
            << u"a:uploading:1"_s << QStringList { u"a"_s } << qint64(7);
        QTest::newRow("values that are no objects are skipped")
            << QStringList { u"{'rid':1,'full_update':true,'torrents':{'a':{'state':'x'},'b':3,'c':null},"
                          "'server_state':{'dl_info_speed':10,'up_info_speed':20}}"_s }
            << u"a:x:0"_s << QStringList {} << qint64(1);
    }

    // sync/maindata's answers merged into one list, as the page applies them.
    void syncAnswers()
    {
        QFETCH(QStringList, bodies);
        QbittorrentSyncState state;
        // Overwritten by each body, so what is checked is only what the last one completed, while
        // the state builds up over all of them.
        QbittorrentSyncState::Applied applied;
        // The body is copied because replace() changes the string in place and the loop's
        // reference is const. Every apostrophe becomes a quotation mark, so the bodies cannot
        // contain one as text.
        for (const QString &body : bodies)
            applied = state.apply(QbittorrentSyncAnswer::parse(QString(body).replace(u'\'', u'"').toUtf8()));
        QStringList torrents;
        for (const QbittorrentTorrent &torrent : state.torrents())
            torrents.append(torrent.hash + u':' + torrent.state + u':' + QString::number(torrent.progress));
        QTEST(torrents.join(u' '), "torrents");
        QTEST(applied.completed, "completed");
        QTEST(state.rid(), "rid");
        // The speeds of the first answer stay until an answer has others.
        QCOMPARE(state.serverState(), (QbittorrentServerState { 10, 20 }));
    }

    void badSyncAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not JSON") << QByteArray("<html>") << u"parse_error"_s;
        QTest::newRow("an array") << QByteArray("[]") << u"invalid_response"_s;
        QTest::newRow("torrents an array") << QByteArray("{\"rid\":1,\"torrents\":[]}") << u"invalid_response"_s;
        // The wrong type is found while parsing, before there is anything to apply, so a bad
        // answer cannot leave a list half updated.
        QTest::newRow("a name that is a number")
            << QByteArray("{\"rid\":1,\"full_update\":true,\"torrents\":{\"a\":{\"name\":1}}}") << u"type_error"_s;
    }

    void badSyncAnswers()
    {
        QFETCH(QByteArray, body);
        // parse() is an ordinary function, but outcome() takes a task. The co_return makes this
        // lambda a coroutine, so that the exception is stored in the task and thrown again when it
        // is awaited.
        QTEST(outcome([body]() -> QCoro::Task<> {
            QbittorrentSyncAnswer::parse(body);
            co_return;
        }()),
            "expected");
    }

    // The list comes gzip-packed when the server packs it; the rid asked for goes in the query.
    void mainDataTakesGzip()
    {
        const QByteArray body = "{\"rid\":3,\"full_update\":true,\"torrents\":{}}";
        QProcess gzip;
        gzip.start(u"gzip"_s, { u"-c"_s });
        gzip.write(body);
        // gzip reads its input to the end before it finishes; with the channel left open it would
        // wait for more and the check below would fail after ten seconds.
        gzip.closeWriteChannel();
        QVERIFY(gzip.waitForFinished(10000));
        const QByteArray packed = gzip.readAllStandardOutput();
        // 1f 8b are the first two bytes of every gzip stream. The check makes sure that the reply
        // is really packed before the client is tested with it.
        QVERIFY(packed.startsWith("\x1f\x8b"));
        Server server;
        server.answer(u"/api/v2/sync/maindata"_s,
            { 200, { { "Content-Type", "application/json" }, { "Content-Encoding", "gzip" } }, packed });
        // mainData() returns the unpacked body as bytes and does not parse it; that is left to
        // QbittorrentSyncAnswer.
        QCOMPARE(awaitBlocking(server.client.mainData(2)), body);
        QVERIFY(server.http.lastRequest().header("Accept-Encoding").contains("gzip"));
        QCOMPARE(server.http.lastRequest().query.queryItemValue(u"rid"_s), u"2"_s);
    }

    // Closing ends what runs with a failure of the connection, not a code.
    void closeEndsRunningCalls()
    {
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        QVERIFY(silent.start());
        QbittorrentClient client(silent.url().toString());
        bool closed = false;
        const auto run = [](QbittorrentClient &client, bool &closed) -> QCoro::Task<> {
            try {
                co_await client.torrents();
            } catch (const HttpException &error) {
                // Any other kind of failure leaves the flag false, and the wait at the end of the
                // test then times out.
                closed = error.kind() == HttpException::Kind::Closed;
            }
        };
        QCoro::connect(run(client, closed), &silent, [] {});
        QTRY_COMPARE(silent.connectionCount(), 1);
        // Unlike in destroyedClientStopsItsCalls, the client object lives on here; close() alone
        // must end the open call.
        client.close();
        QTRY_VERIFY(closed);
    }
};

// Runs the tests with a QCoreApplication, which gives the network code its event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestQbittorrentClient)
#include "tst_qbittorrent_client.moc"
