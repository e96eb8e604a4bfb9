/*
 * Runs address probing, the choice between a local and a remote address, origin rewriting and the
 * shared configuration's JSON against peers on loopback or plain strings. Each slot ending in
 * _data fills a table, and Qt Test then calls the slot of the same name once per row, where QFETCH
 * reads the columns by name. The network slots start their own peers, run the resolver's coroutine
 * to its end with QCoro::waitFor, and then check both the result and how many requests or
 * connections the peers counted. A peer must be started before its url or port is read, because
 * the system assigns the port.
 */
#include "core/errors.h"
#include "services/home_endpoint_resolver.h"
#include "services/shared_endpoint_configuration.h"
#include "support/test_http_server.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Short enough to keep the run quick, long enough for loopback.
const ProbeTimings quick { 500ms, 500ms, 500ms };

// waitFor keeps events running until the coroutine ends, so a plain synchronous slot can use the
// result directly.
bool probe(const QString &url)
{
    return QCoro::waitFor(HomeEndpointResolver::probeUrl(url, quick));
}

// A port on which nothing listens: bound once, then released.
quint16 closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port. The return value is read before the destructor
    // closes the listener, so the number stays known after nothing listens there.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The name is derived from the id: "9" gives "Service 9", which the exact text expected in
// sharedConfigurationWrites depends on.
ServiceEndpointMapping mapping(const QString &id, const QString &local, const QString &remote)
{
    return { id, u"Service "_s + id, local, remote };
}

// The rows passed here are well-formed JSON, so a rejection comes from the checks in fromJson and
// not from the syntax.
OrderedJson parsed(const QString &text)
{
    return OrderedJson::parse(text.toStdString());
}

} // namespace

class TestHomeEndpointResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any HTTP answer proves the address is there; a redirect is taken as such an answer and
    // not followed.
    void anyStatusIsReachable_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("401") << 401;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("302 redirect") << 302;
        QTest::newRow("308 redirect") << 308;
    }

    // /app/page answers with the row's status and /target counts its visits. If a 302 were
    // followed, the server would have seen two requests and targetHits would be 1.
    void anyStatusIsReachable()
    {
        QFETCH(int, status);
        TestHttpServer server;
        QVERIFY(server.start());
        int targetHits = 0;
        server.route(u"/app/page"_s, [&](const TestHttpRequest &) {
            // The two 3xx rows need a Location that really leads somewhere, otherwise an attempt
            // to follow it would go unnoticed.
            if (status >= 300 && status < 400)
                return TestHttpReply::redirect(server.url(u"/target"_s).toEncoded(), status);
            return TestHttpReply::text("body that is read and dropped", status);
        });
        server.route(u"/target"_s, [&](const TestHttpRequest &) {
            ++targetHits;
            return TestHttpReply::text("moved here");
        });

        // The address has a path and a query so that the checks below can tell whether the probe
        // asks for exactly this address or just for the server's root.
        QVERIFY(probe(server.url(u"/app/page?view=week"_s).toString()));
        // One request in total: no second try with GET after a 404 or 500, and no visit to the
        // redirect's target.
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(server.lastRequest().method, QByteArray("HEAD"));
        QCOMPARE(server.lastRequest().path, u"/app/page"_s);
        QCOMPARE(server.lastRequest().query.toString(), u"view=week"_s);
        QCOMPARE(targetHits, 0);
    }

    // Whatever goes wrong below HTTP is "not reachable", never an exception or a hang.
    void failuresAreUnreachable_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("refused") << u"refused"_s;
        QTest::newRow("self-signed https") << u"self-signed"_s;
        QTest::newRow("accepts, never answers") << u"silent"_s;
        QTest::newRow("hangs up") << u"hang-up"_s;
        QTest::newRow("connection never accepted") << u"stalled"_s;
    }

    // The peers are declared outside the branches so that the chosen one lives until the probe is
    // over. A peer declared inside its branch would be gone before the probe connects.
    void failuresAreUnreachable()
    {
        QFETCH(QString, peer);
        TestHttpServer tls;
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        RawHttpServer hangUp(RawHttpServer::Mode::HangUp);
        StalledListener stalled;
        QString url;
        if (peer == u"refused") {
            url = u"http://127.0.0.1:"_s + QString::number(closedPort()) + u'/';
        } else if (peer == u"self-signed") {
            // No authority vouches for a self-signed certificate, so the connection has to fail in
            // the TLS handshake, before a request is sent.
            tls.useTls(selfSignedServerConfiguration());
            QVERIFY(tls.start());
            url = tls.url().toString();
        } else if (peer == u"silent") {
            // Here the connection itself succeeds, so it takes the time limits in quick to end the
            // wait.
            QVERIFY(silent.start());
            url = silent.url().toString();
        } else if (peer == u"hang-up") {
            QVERIFY(hangUp.start());
            url = hangUp.url().toString();
        } else {
            // Whether the queue can be filled depends on the system, so the row is skipped instead
            // of failed. QSKIP ends the current row and leaves the others to run.
            if (!stalled.isStalled())
                QSKIP("the accept queue could not be filled");
            url = stalled.url().toString();
        }

        QVERIFY(!probe(url));
        // This matters for the self-signed row: a probe that failed only after sending its request
        // would still return false above. In the other rows tls is not started and the count stays
        // 0.
        QCOMPARE(tls.requestCount(), 0);
    }

    // Text that is not an http(s) address with an authority is refused before any traffic.
    void notHttpSendsNothing_data()
    {
        QTest::addColumn<QString>("pattern"); // %1: the port of a listening server
        QTest::newRow("ftp") << u"ftp://127.0.0.1:%1/"_s;
        // Without the two slashes the rest parses as a path, so the address has a scheme but no
        // host to connect to.
        QTest::newRow("no authority") << u"http:127.0.0.1:%1/"_s;
        QTest::newRow("no scheme") << u"127.0.0.1:%1"_s;
        QTest::newRow("not a URI") << u"::: %1 :::"_s;
        QTest::newRow("empty") << QString();
    }

    void notHttpSendsNothing()
    {
        QFETCH(QString, pattern);
        RawHttpServer server(RawHttpServer::Mode::Silent);
        QVERIFY(server.start());
        // arg prints a warning when there is no %1 to replace, so the empty row bypasses it. The
        // other rows get the port of a live server, which makes a wrongly opened connection
        // countable.
        const QString url = pattern.isEmpty() ? QString() : pattern.arg(server.port());
        QVERIFY(!probe(url));
        // The server learns of a connection through the event loop. Checked at once, the count
        // could still be 0 although the probe had connected.
        QTest::qWait(50);
        QCOMPARE(server.connectionCount(), 0);
    }

    // The steps share one pair of servers and the counts add up, so their order matters: the calls
    // that must send nothing come before the one that probes.
    void resolveChoosesLocalOnlyWhenItAnswers()
    {
        TestHttpServer local;
        TestHttpServer remote;
        QVERIFY(local.start());
        QVERIFY(remote.start());
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        QVERIFY(silent.start());
        const HomeEndpointResolver resolver(quick);
        const QString localUrl = local.url(u"/"_s).toString();
        const QString remoteUrl = remote.url(u"/"_s).toString();

        // Selection off, or no local address: the remote address, and not a byte sent.
        QCOMPARE(QCoro::waitFor(resolver.resolve(false, localUrl, remoteUrl)), remoteUrl);
        QCOMPARE(QCoro::waitFor(resolver.resolve(true, QString(), remoteUrl)), remoteUrl);
        QCOMPARE(local.requestCount(), 0);

        // The remote server would answer as well, so this shows that the local address takes
        // precedence when both work.
        QCOMPARE(QCoro::waitFor(resolver.resolve(true, localUrl, remoteUrl)), localUrl);
        QCOMPARE(local.requestCount(), 1);
        // The silent peer accepts the connection but sends no answer, so being able to connect is
        // not enough to be chosen.
        QCOMPARE(QCoro::waitFor(resolver.resolve(true, silent.url().toString(), remoteUrl)), remoteUrl);
        // The remote address is taken on trust, never probed.
        QCOMPARE(remote.requestCount(), 0);
    }

    void resolveServiceKeepsPathQueryAndFragment()
    {
        TestHttpServer local;
        QVERIFY(local.start());
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        QVERIFY(silent.start());
        const HomeEndpointResolver resolver(quick);
        // The origins are built without a trailing slash so that a path can be appended to form
        // the expected addresses.
        const QString localOrigin = u"http://127.0.0.1:"_s + QString::number(local.port());
        const QString silentOrigin = u"http://127.0.0.1:"_s + QString::number(silent.port());
        // Mapping 1 has a local address that answers, mapping 2 one that stays silent, and mapping
        // 3 has no remote address. The trailing slashes differ on purpose: they must neither
        // affect the match nor show up doubled in the result.
        const QList<ServiceEndpointMapping> mappings {
            mapping(u"1"_s, localOrigin + u"/"_s, u"https://sonarr.example.ts.net"_s),
            mapping(u"2"_s, silentOrigin, u"https://radarr.example.ts.net/"_s),
            mapping(u"3"_s, u"http://127.0.0.1:1"_s, QString()),
        };
        const auto service = [&](bool automatic, const QString &url) {
            return QCoro::waitFor(resolver.resolveService(automatic, mappings, url));
        };

        // Off: unchanged even though a mapping matches, and nothing sent.
        const QString away = u"https://sonarr.example.ts.net/calendar?week=2#today"_s;
        QCOMPARE(service(false, away), away);
        QCOMPARE(local.requestCount(), 0);

        // The local address answers: the tab moves home, path, query and fragment kept.
        QCOMPARE(service(true, away), localOrigin + u"/calendar?week=2#today"_s);
        // The one request is the probe for the call just made. The call with selection off added
        // none.
        QCOMPARE(local.requestCount(), 1);
        // The local address is silent: the remote origin, with the local path.
        QCOMPARE(service(true, silentOrigin + u"/movies/12?sort=title"_s),
            u"https://radarr.example.ts.net/movies/12?sort=title"_s);
        // No remote address: the local origin, reachable or not.
        QCOMPARE(service(true, u"http://127.0.0.1:1/web"_s), u"http://127.0.0.1:1/web"_s);
        // No mapping: unchanged.
        QCOMPARE(service(true, u"https://other.example/x"_s), u"https://other.example/x"_s);
    }

    void mappingFor_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("id"); // "" for none
        // Scheme and host are compared without regard to case, and the path plays no part.
        QTest::newRow("local, host in capitals") << u"HTTP://NAS.LOCAL:8989/series"_s << u"A"_s;
        QTest::newRow("shared origin: the earlier mapping") << u"http://nas.local:8989"_s << u"A"_s;
        // An https address without a port means 443, so writing :443 must match the mapping that
        // leaves it out. The row below does the same with http and 80.
        QTest::newRow("remote, explicit default port") << u"https://sonarr.ts.net:443/a"_s << u"A"_s;
        QTest::newRow("local, explicit default port") << u"http://10.0.0.9:80/x"_s << u"D"_s;
        // C has an empty local address, which must neither match anything nor keep its remote
        // address from being compared.
        QTest::newRow("remote only") << u"https://plex.ts.net/web"_s << u"C"_s;
        QTest::newRow("second mapping's remote") << u"https://b.ts.net"_s << u"B"_s;
        // The scheme belongs to the origin: the host is the one in A's remote address, but that
        // address is https.
        QTest::newRow("same host, other scheme") << u"http://sonarr.ts.net/"_s << QString();
        QTest::newRow("same host, other port") << u"http://nas.local:8990/"_s << QString();
        QTest::newRow("not an address") << u"sonarr"_s << QString();
    }

    void mappingFor()
    {
        QFETCH(QString, url);
        QFETCH(QString, id);
        const QList<ServiceEndpointMapping> mappings {
            mapping(u"A"_s, u"http://nas.local:8989"_s, u"https://sonarr.ts.net"_s),
            mapping(u"B"_s, u"http://nas.local:8989/other"_s, u"https://b.ts.net"_s),
            mapping(u"C"_s, QString(), u"https://plex.ts.net"_s),
            mapping(u"D"_s, u"http://10.0.0.9"_s, QString()),
        };
        const auto found = HomeEndpointResolver::mappingFor(url, mappings);
        // No match turns into an empty id, which is what the rows without a mapping expect.
        QCOMPARE(found ? found->id : QString(), id);
    }

    void replaceOrigin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        // Just the origin comes from the target: its /ignored?x#y is dropped. The %20 must come
        // through without being decoded or encoded again.
        QTest::newRow("path, query and fragment kept")
            << u"http://192.168.1.20:8989/calendar/week?start=1&q=a%20b#top"_s
            << u"https://sonarr.ts.net/ignored?x#y"_s
            << u"https://sonarr.ts.net/calendar/week?start=1&q=a%20b#top"_s;
        // The target's slash is not carried over, and none is added for an address that had no
        // path.
        QTest::newRow("no path: bare origin")
            << u"http://192.168.1.20:8989"_s << u"https://sonarr.ts.net/"_s << u"https://sonarr.ts.net"_s;
        // An empty query or fragment is not the same as a missing one, so the bare ? and # have to
        // survive.
        QTest::newRow("empty query and fragment kept")
            << u"http://nas.local/?#"_s << u"https://nas.ts.net"_s << u"https://nas.ts.net/?#"_s;
        QTest::newRow("target's default port dropped, case lowered")
            << u"http://nas.local:8080/a"_s << u"HTTPS://Nas.TS.net:443/b"_s << u"https://nas.ts.net/a"_s;
        QTest::newRow("target's own port kept")
            << u"https://nas.ts.net/a?b"_s << u"http://10.0.0.5:8080"_s << u"http://10.0.0.5:8080/a?b"_s;
        // These characters are not valid unencoded in a URI. Rebuilding the address through a URL
        // class could percent-encode them, while the result must repeat the text after the origin
        // character by character.
        QTest::newRow("raw | and braces in the query kept as written")
            << u"http://192.168.1.20:8080/api/graph?q={a|b}&t=1"_s << u"https://grafana.ts.net"_s
            << u"https://grafana.ts.net/api/graph?q={a|b}&t=1"_s;
        QTest::newRow("raw blanks in the path and query kept as written")
            << u"http://nas.local:5000/my files/?name=a b#x y"_s << u"https://nas.ts.net"_s
            << u"https://nas.ts.net/my files/?name=a b#x y"_s;
        // The query follows the host directly, so the end of the origin has to be found at the ?
        // and not at a slash.
        QTest::newRow("raw | without a path")
            << u"http://nas.local?x=|"_s << u"https://nas.ts.net/"_s << u"https://nas.ts.net?x=|"_s;
        QTest::newRow("target without origin: unchanged")
            << u"http://nas.local/a"_s << QString() << u"http://nas.local/a"_s;
        QTest::newRow("url not http: unchanged")
            << u"ftp://nas.local/a"_s << u"https://nas.ts.net"_s << u"ftp://nas.local/a"_s;
    }

    void replaceOrigin()
    {
        QFETCH(QString, url);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        // Comparing strings and not QUrl objects keeps differences in encoding, case and default
        // ports visible.
        QCOMPARE(HomeEndpointResolver::_replaceOrigin(url, target), expected);
    }

    // When readable is false a FormatException is expected, and the remaining columns are mere
    // filler that is not compared.
    void sharedConfigurationReads_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("automaticNetwork");
        QTest::addColumn<QStringList>("mappingIds");

        // A valid mapping used as a control. Its empty remoteUrl is accepted, so in the rows below
        // an empty address is not what gets a mapping skipped.
        const QString plex
            = u"{\"id\":\"1\",\"name\":\"Plex\",\"localUrl\":\"http://10.0.0.5:32400\",\"remoteUrl\":\"\"}"_s;
        QTest::newRow("only revision: defaults")
            << u"{\"revision\":\"r1\"}"_s << true << false << true << QStringList {};
        // A null counts the same as a missing member, so this row expects the values of the row
        // above.
        QTest::newRow("nulls: defaults")
            << u"{\"revision\":\"r1\",\"configured\":null,\"automaticNetwork\":null,\"homeUrl\":null,\"serviceMappings\":null}"_s
            << true << false << true << QStringList {};
        QTest::newRow("all set")
            << u"{\"revision\":\"r1\",\"configured\":true,\"automaticNetwork\":false,\"serviceMappings\":["_s
                + plex + u"]}"
            << true << true << false << QStringList { u"1"_s };
        QTest::newRow("non-objects skipped")
            << u"{\"revision\":\"r1\",\"serviceMappings\":[1,\"x\",null,"_s + plex + u"]}" << true << false
            << true << QStringList { u"1"_s };
        QTest::newRow("no revision") << u"{\"configured\":true}"_s << false << false << false
                                     << QStringList {};
        QTest::newRow("revision a number")
            << u"{\"revision\":3}"_s << false << false << false << QStringList {};
        // A wrong type at the top level rejects the whole configuration, whereas a bad entry in
        // the mapping list costs just that entry.
        QTest::newRow("configured a string")
            << u"{\"revision\":\"r1\",\"configured\":\"yes\"}"_s << false << false << false << QStringList {};
        QTest::newRow("mappings an object")
            << u"{\"revision\":\"r1\",\"serviceMappings\":{}}"_s << false << false << false << QStringList {};
        // A bad mapping is skipped; the good ones around it and the revision stay.
        const auto withBad = [&plex](const QString &bad) -> QString {
            // The bad entry comes first, so a reader that gave up on it would lose the good one
            // too. The explicit QString return type builds the text here; with
            // QT_USE_STRINGBUILDER, a deduced type could refer to temporaries that are gone.
            return u"{\"revision\":\"r1\",\"configured\":true,\"serviceMappings\":["_s + bad + u","_s + plex
                + u"]}"_s;
        };
        // The id is 9, so a wrongly accepted mapping shows up as "9", "1" where just "1" is
        // expected.
        const auto badMapping = [](const QString &local, const QString &remote) -> QString {
            return u"{\"id\":\"9\",\"name\":\"x\",\"localUrl\":\""_s + local + u"\",\"remoteUrl\":\""_s
                + remote + u"\"}"_s;
        };
        // remoteUrl is missing altogether, which is treated differently from the empty one in the
        // good mapping.
        QTest::newRow("mapping lacks a member")
            << withBad(u"{\"id\":\"9\",\"name\":\"x\",\"localUrl\":\"\"}"_s) << true << true << true
            << QStringList { u"1"_s };
        QTest::newRow("mapping with a number for a name")
            << withBad(u"{\"id\":\"9\",\"name\":7,\"localUrl\":\"\",\"remoteUrl\":\"\"}"_s) << true << true
            << true << QStringList { u"1"_s };
        // The blank is not trimmed away: the address is refused as it stands.
        QTest::newRow("mapping with a trailing blank")
            << withBad(badMapping(u"http://10.0.0.5:8989 "_s, QString())) << true << true << true
            << QStringList { u"1"_s };
        QTest::newRow("mapping with an ftp address")
            << withBad(badMapping(u"ftp://10.0.0.5"_s, QString())) << true << true << true << QStringList { u"1"_s };
        QTest::newRow("mapping with a relative address")
            << withBad(badMapping(QString(), u"/plex"_s)) << true << true << true << QStringList { u"1"_s };
        QTest::newRow("mapping with an address without host")
            << withBad(badMapping(u"http://"_s, QString())) << true << true << true << QStringList { u"1"_s };
        QTest::newRow("mapping with a javascript address")
            << withBad(badMapping(u"javascript:alert(1)"_s, QString())) << true << true << true
            << QStringList { u"1"_s };
    }

    void sharedConfigurationReads()
    {
        QFETCH(QString, json);
        QFETCH(bool, readable);
        QFETCH(bool, configured);
        QFETCH(bool, automaticNetwork);
        QFETCH(QStringList, mappingIds);
        try {
            const auto configuration = SharedEndpointConfiguration::fromJson(parsed(json));
            // Reached when fromJson returned normally, so a row that should be rejected fails
            // here. In the opposite case, a readable row that throws fails in the handler with the
            // exception's own message.
            QVERIFY2(readable, "read although it should fail");
            QCOMPARE(configuration.revision, u"r1"_s);
            QCOMPARE(configuration.configured, configured);
            QCOMPARE(configuration.automaticNetwork, automaticNetwork);
            QStringList ids;
            for (const auto &mapping : configuration.serviceMappings)
                ids << mapping.id;
            QCOMPARE(ids, mappingIds);
        } catch (const FormatException &error) {
            QVERIFY2(!readable, qPrintable(error.message()));
        }
    }

    void sharedConfigurationWrites()
    {
        const auto read = SharedEndpointConfiguration::fromJson(parsed(
            u"{\"revision\":\"r7\",\"configured\":true,\"homeUrl\":\"https://old.ts.net/\",\"automaticNetwork\":true}"_s));
        // The copy replaces both home addresses, the network flag and the mappings, and carries
        // over revision and configured, which the next two checks look at.
        const auto changed = read.copyWith(false, u"https://home.ts.net/"_s, u"http://10.0.0.5:3000/"_s,
            { mapping(u"9"_s, u"http://10.0.0.5:8989"_s, u"https://sonarr.ts.net"_s) });
        QCOMPARE(changed.revision, u"r7"_s);
        QVERIFY(changed.configured);
        // The exact bytes are compared, so the order of the members counts as well. The argument
        // true appears as "confirm", and "configured" is not written although the object holds it.
        QCOMPARE(json::dump(changed.toMutationJson(true)),
            QByteArray(
                "{\"revision\":\"r7\",\"confirm\":true,\"homeUrl\":\"https://home.ts.net/\","
                "\"localHomeUrl\":\"http://10.0.0.5:3000/\",\"automaticNetwork\":false,\"serviceMappings\":"
                "[{\"id\":\"9\",\"name\":\"Service "
                "9\",\"localUrl\":\"http://10.0.0.5:8989\",\"remoteUrl\":\"https://sonarr.ts.net\"}]}"));
    }
};

// Creates a QCoreApplication, whose event loop the waits need, without requiring a display. The
// include below it supplies the meta-object code for the Q_OBJECT class declared in this source
// file.
QTEST_GUILESS_MAIN(TestHomeEndpointResolver)
#include "tst_home_endpoint_resolver.moc"
