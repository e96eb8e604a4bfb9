/*
 * Runs the agent client against small HTTP and HTTPS servers started by the tests themselves, and
 * checks which address it contacts, what it sends, how it reads answers and how it reports
 * failures. A client call is a coroutine: finish() wraps it in capture(), waits for it, and hands
 * back an Outcome that the test inspects, with describe() giving the failure text. initTestCase()
 * has to run first, because it makes the process trust the one certificate that httpsAgent() and
 * localAgent() share through serverTls(). Tests about unknown certificates generate a separate one
 * and install their own pin store. Server request counters serve as proof that a request, and with
 * it the token, did or did not go out.
 */
#include "homepage_admin/homepage_agent_client.h"
#include "services/certificate_pin_store.h"
#include "support/fixture_agent.h"
#include "support/temp_settings.h"
#include "support/test_http_server.h"
#include "support/utc_time.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTcpServer>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Answer = FixtureAgent::Answer;

namespace {

// These texts are compared character for character with what the client reports, typographic
// apostrophes included, so rewording a message in the client means changing it here as well.
const QString unreachable = u"Impossible de joindre le compagnon Oakharbor."_s;
const QString invalidAnswer = u"Réponse du compagnon invalide."_s;
const QString refused = u"Le compagnon a refusé la requête."_s;
const QString certificateUnknown = u"Le certificat du compagnon n’est pas approuvé sur cet appareil."_s;

// How a call ended: its value, or the agent error, or another program error.
template<typename T>
struct Outcome
{
    // std::optional<void> is not a legal type, so for a call without a result a bool takes its
    // place; capture() sets it to true on success.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    // Held by value, so the error can still be examined after the catch block and the client
    // itself are gone.
    std::optional<HomepageAgentException> agentError;
    std::optional<QString> otherError;
    // Separates a call that is still suspended from one that ended; closeEndsRunningRequests()
    // polls it.
    bool finished = false;
};

// Both parameters are taken by value so that the coroutine frame owns them. With references, the
// task or the outcome could vanish while the coroutine is suspended. The shared pointer lets a
// caller go on reading the outcome whichever side is released first.
template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        // The void case needs its own branch at compile time, since the result of awaiting a void
        // task cannot be assigned to value.
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = true;
        } else {
            outcome->value = co_await task;
        }
    } catch (const HomepageAgentException &error) {
        // The first matching handler wins, so this one must stay ahead of the AppException
        // handler: an agent error is then recorded with its status and certificate instead of as
        // plain text.
        outcome->agentError = error;
    } catch (const AppException &error) {
        outcome->otherError = error.message();
    }
    // Reached after success and after either caught error. An exception of some other type skips
    // this line and travels on through the task.
    outcome->finished = true;
}

// Runs the call to its end; the client's own limits keep this from hanging.
template<typename T>
Outcome<T> finish(QCoro::Task<T> task)
{
    // waitFor() keeps an event loop turning until the coroutine completes, so network events and
    // timers are still handled while the test waits. It suits only calls that end by themselves; a
    // test that must act in the middle of a call uses capture() directly.
    auto outcome = std::make_shared<Outcome<T>>();
    QCoro::waitFor(capture(std::move(task), outcome));
    return *outcome;
}

// Text for QVERIFY2 when the outcome is not the expected kind. Errors are looked at first, and a
// missing status is printed as -1: a stale revision reads "agent error: ... status 409", an
// unreachable agent "... status -1".
template<typename T>
QByteArray describe(const Outcome<T> &outcome)
{
    if (outcome.agentError)
        return "agent error: " + outcome.agentError->message().toUtf8() + " status "
            + QByteArray::number(outcome.agentError->statusCode().value_or(-1));
    if (outcome.otherError)
        return "other error: " + outcome.otherError->toUtf8();
    return outcome.value ? "success" : "did not finish";
}

// An omitted local URL becomes an empty string, which means no local address. The default token
// equals the one localAgent() gives its server, so a test provokes a token refusal by giving the
// agent another token, not the client.
HomepageAgentConnection connection(const QUrl &url, const QUrl &localUrl = {}, const QByteArray &token = {})
{
    return { url.toString(), localUrl.toString(),
        QString::fromLatin1(token.isEmpty() ? "fixture-agent-token" : token) };
}

// A port on which nothing listens.
QUrl withTls(QUrl url)
{
    url.setScheme(u"https"_s);
    return url;
}

QUrl refusedUrl()
{
    // Port 0 lets the system pick a free port. The server is destroyed on return, which closes
    // that port again, so a later connection to the returned address is refused at once instead of
    // timing out.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QUrl(u"http://127.0.0.1:"_s + QString::number(server.serverPort()) + u'/');
}

// Made once the application exists: the TLS backend must not load before it.
QSslConfiguration &serverTls()
{
    // Built on the first call and then shared. It must be one single object: initTestCase() trusts
    // exactly this certificate, and a second generated one would be rejected by the clients.
    static QSslConfiguration configuration = selfSignedServerConfiguration();
    return configuration;
}

std::unique_ptr<FixtureAgent> httpsAgent()
{
    // The caller owns the agent, and its server lives as long as the pointer. A failed start ends
    // the program through qFatal because QVERIFY returns without a value and so cannot be used in
    // a function that returns one.
    auto agent = std::make_unique<FixtureAgent>();
    agent->useTls(serverTls());
    if (!agent->start())
        qFatal("the fixture agent did not start");
    return agent;
}

// The agent on its local address: its own certificate, which this process trusts as a paired
// device does.
std::unique_ptr<FixtureAgent> localAgent(const QByteArray &token = "fixture-agent-token")
{
    // The token is the one the agent demands. Passing something other than the default makes its
    // own token check answer 401 to a client built by connection().
    auto agent = std::make_unique<FixtureAgent>(token);
    agent->useTls(serverTls());
    if (!agent->start())
        qFatal("the fixture agent did not start");
    return agent;
}

OrderedJson parsed(const char *text)
{
    return OrderedJson::parse(text);
}

} // namespace

class TestHomepageAgentClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The HTTPS fixtures use a fresh self-signed certificate; this process trusts it, as
        // a device trusts the agent's real certificate. Nothing else about TLS is relaxed.
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        // Adds to the existing list of authorities instead of replacing it, so normal verification
        // stays in force and only this certificate is accepted in addition.
        trusted.addCaCertificate(serverTls().localCertificate());
        // The default configuration applies to connections set up after this call, which is why it
        // belongs in initTestCase(), which Qt Test runs before the first test function.
        QSslConfiguration::setDefaultConfiguration(trusted);
    }

    void construction_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("localUrl");
        QTest::addColumn<QString>("message"); // "" when the connection is accepted
        const QString https = u"L’adresse du compagnon doit utiliser HTTPS."_s;
        const QString privateOnly = u"L’adresse locale du compagnon doit appartenir au réseau privé."_s;
        QTest::newRow("http agent") << u"http://agent.example.ts.net"_s << QString() << https;
        QTest::newRow("http agent on the home network")
            << u"http://192.168.1.20:8787"_s << QString() << https;
        // Without the two slashes the rest is parsed as a path and the host is empty, so having
        // the right scheme is not enough.
        QTest::newRow("no authority") << u"https:agent.example.ts.net"_s << QString() << https;
        QTest::newRow("empty") << QString() << QString() << https;
        // An address outside the private ranges: plain HTTP is what makes it unacceptable here, as
        // the HTTPS row below passes with an ordinary host name.
        QTest::newRow("public http local address")
            << u"https://agent.example.ts.net"_s << u"http://203.0.113.5:8787"_s << privateOnly;
        QTest::newRow("ftp local address")
            << u"https://agent.example.ts.net"_s << u"ftp://192.168.1.20"_s << privateOnly;
        // Accepted when the client is built, although the token is never sent there;
        // rogueLocalListenerGetsNoToken() covers what happens at request time.
        QTest::newRow("private http local address")
            << u"https://agent.example.ts.net"_s << u"http://192.168.1.20:8787"_s << QString();
        // The upper-case scheme shows that the HTTPS check ignores case.
        QTest::newRow("https local address")
            << u"HTTPS://agent.example.ts.net"_s << u"https://agent.example:8443"_s << QString();
        QTest::newRow("no local address") << u"https://agent.example.ts.net/"_s << QString() << QString();
    }

    void construction()
    {
        QFETCH(QString, url);
        QFETCH(QString, localUrl);
        QFETCH(QString, message);
        try {
            // The connection is judged in the constructor, before any request. The next line is
            // reached only if it was accepted, so rows that expect a message must throw here.
            HomepageAgentClient client({ url, localUrl, u"secret-token"_s });
            QVERIFY2(message.isEmpty(), "accepted a connection that must be refused");
        } catch (const HomepageAgentException &error) {
            QCOMPARE(error.message(), message);
            // No agent has answered at this point, so there can be no HTTP status.
            QVERIFY(!error.statusCode());
        }
    }

    // The local address is down: the HTTPS address answers, and from then on the client
    // starts there.
    // A self-signed agent (not the one this process trusts) is reached only once its certificate
    // is trusted for its origin; a new certificate there is refused as a change.
    void selfSignedAgentOnceTrusted()
    {
        TempProfile profile;
        CertificatePinStore pins(profile.settings());
        CertificatePinStore::install(&pins);
        // Declared after the store so that it runs before the store is destroyed, also when a
        // failed QVERIFY returns early. Otherwise later tests would use a dangling pointer.
        const auto uninstall = qScopeGuard([] { CertificatePinStore::install(nullptr); });
        // A certificate of its own, not the one from serverTls(), which the whole process already
        // accepts and which would make the pin irrelevant.
        const QSslConfiguration own = selfSignedServerConfiguration();
        auto agent = std::make_unique<FixtureAgent>();
        agent->useTls(own);
        QVERIFY(agent->start());
        const QUrl url = agent->url();

        {
            // Each stage builds a new client, so the result depends on the pin store and not on
            // what an earlier client remembered.
            HomepageAgentClient client(connection(url));
            const auto refused = finish(client.getConfiguration());
            QVERIFY2(refused.agentError, describe(refused));
            QCOMPARE(refused.agentError->message(), certificateUnknown);
            // What the setup shows the user to compare with the agent's own.
            QCOMPARE(refused.agentError->certificate().sha256, certificateFingerprint(own.localCertificate()));
            // The reported address is the same string that is passed to trust() below, so a pin
            // made from this error matches the agent.
            QCOMPARE(refused.agentError->certificateAddress(), url.toString());
            // The refusal happens during the TLS handshake: no HTTP request, and therefore no
            // token, reached the agent.
            QCOMPARE(agent->requests().size(), 0);
        }
        QVERIFY(pins.trust(url.toString(), certificateFingerprint(own.localCertificate())));
        {
            HomepageAgentClient client(connection(url));
            const auto trusted = finish(client.getConfiguration());
            QVERIFY2(trusted.value, describe(trusted));
            QCOMPARE(trusted.value->revision, u"r1"_s);
        }

        // The pin belongs to an origin, which includes the port. The renewed agent has to listen
        // on the same port to count as a changed certificate instead of an unknown one, and the
        // old agent must be destroyed first to free it.
        const quint16 port = agent->url().port();
        agent.reset();
        auto renewed = std::make_unique<FixtureAgent>();
        renewed->useTls(selfSignedServerConfiguration());
        QVERIFY(renewed->start(port));
        HomepageAgentClient client(connection(url));
        const auto changed = finish(client.getConfiguration());
        QVERIFY2(changed.agentError, describe(changed));
        // A different text from the one for a certificate never seen before: here a pin exists and
        // does not match.
        QCOMPARE(changed.agentError->message(), u"Le certificat de ce service a changé."_s);
        QCOMPARE(renewed->requests().size(), 0);
    }

    // Whoever answers at the agent's local address (another network on the same range, a spoofed
    // neighbour) never gets the token: not over plain HTTP, which is never tried, and not over TLS
    // with a certificate this device did not pin.
    void rogueLocalListenerGetsNoToken_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain http") << false
                                    << u"L’adresse locale du compagnon est en HTTP : le jeton n’y est jamais envoyé. "
                                       "Appairez le compagnon avec son texte d’appairage."_s;
        QTest::newRow("tls with an unpinned certificate") << true << certificateUnknown;
    }

    void rogueLocalListenerGetsNoToken()
    {
        QFETCH(bool, tls);
        QFETCH(QString, message);
        TempProfile profile;
        CertificatePinStore pins(profile.settings());
        CertificatePinStore::install(&pins);
        const auto uninstall = qScopeGuard([] { CertificatePinStore::install(nullptr); });
        // The rogue is a complete agent with the default token, so it would answer a request
        // properly. The refusal must therefore come from the client's own checks.
        FixtureAgent rogue;
        if (tls)
            rogue.useTls(selfSignedServerConfiguration());
        QVERIFY(rogue.start());
        // The main address refuses connections, so the call has to fail. The expected message is
        // nevertheless the one about the local address, which tells the user more than the plain
        // unreachable text from the second attempt.
        HomepageAgentClient client(connection(withTls(refusedUrl()), rogue.url()));

        const auto outcome = finish(client.getConfiguration());
        QVERIFY2(outcome.agentError, describe(outcome));
        QCOMPARE(outcome.agentError->message(), message);
        QCOMPARE(rogue.requests().size(), 0);
    }

    void fallsBackThenPrefersTheAddressThatAnswered()
    {
        auto agent = httpsAgent();
        RawHttpServer hangsUp(RawHttpServer::Mode::HangUp);
        QVERIFY(hangsUp.start());
        // Switched to HTTPS because a plain HTTP local address would be skipped without any
        // connection, and the fallback after a failed attempt would not be exercised.
        const QUrl down = withTls(hangsUp.url());
        HomepageAgentClient client(connection(agent->url(), down));
        // Before any call the local address comes first and the main one second.
        QCOMPARE(client._baseUrls(), (QStringList { down.toString(), agent->url().toString() }));

        const auto configuration = finish(client.getConfiguration());
        QVERIFY2(configuration.value, describe(configuration));
        QCOMPARE(configuration.value->revision, u"r1"_s);
        // The count is kept instead of expecting exactly 1, since the network layer may connect
        // more than once for one request. What matters is that it does not grow during the second
        // call.
        const int attemptsOnLocal = hangsUp.connectionCount();
        QVERIFY(attemptsOnLocal >= 1);
        QCOMPARE(client._preferredBaseUrl(), std::optional(agent->url().toString()));
        // The address that answered moves to the front; the other one stays in the list as a
        // fallback.
        QCOMPARE(client._baseUrls(), (QStringList { agent->url().toString(), down.toString() }));

        const auto health = finish(client.checkHealth());
        QVERIFY2(health.value, describe(health));
        // An unchanged count proves that the health check went straight to the preferred address.
        QCOMPARE(hangsUp.connectionCount(), attemptsOnLocal);
        QCOMPARE(agent->requestCount(u"/v1/health"_s), 1);
    }

    // The agent answered and said no: the other address would say the same.
    void refusalStopsAtOnce_data()
    {
        QTest::addColumn<Answer>("answer"); // what the local address answers; none: token check
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The default Answer has an empty body, which refusalStopsAtOnce() takes as a sign to
        // leave the agent's own handling in place.
        QTest::newRow("401 from the token check") << Answer {} << 401 << u"Authentification requise."_s;
        QTest::newRow("409 stale revision")
            << Answer::error(u"La configuration a changé. Rechargez avant de continuer."_s, 409) << 409
            << u"La configuration a changé. Rechargez avant de continuer."_s;
        // A JSON object without a usable "error" string still counts as a refusal: the status is
        // kept and the general text replaces the missing one. The null error below follows the
        // same rule.
        QTest::newRow("500 without error text")
            << Answer::json({ { "detail", "boom" } }, 500) << 500 << refused;
        QTest::newRow("403 with null error") << Answer::json({ { "error", nullptr } }, 403) << 403 << refused;
        // The JSON object decides, not the status class: this 302 ends the call, while the 307
        // with a text body in noUsableAnswerFallsBack_data() moves on to the next address.
        QTest::newRow("302 with a JSON object") << Answer::json({ { "moved", true } }, 302) << 302 << refused;
    }

    void refusalStopsAtOnce()
    {
        QFETCH(Answer, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        auto remote = httpsAgent();
        auto local = localAgent("another-token");
        // A prepared answer takes precedence over the token check: these rows expect their own
        // status although the agent's token differs from the client's.
        if (!answer.body.isEmpty())
            local->setAnswer("GET", u"/v1/config"_s, answer);
        HomepageAgentClient client(connection(remote->url(), local->url()));

        const auto outcome = finish(client.getConfiguration());
        QVERIFY2(outcome.agentError, describe(outcome));
        QCOMPARE(outcome.agentError->message(), message);
        QCOMPARE(outcome.agentError->statusCode(), std::optional(status));
        QCOMPARE(local->requests().size(), 1);
        // The remote agent would have succeeded, so zero requests there shows that the call really
        // stopped at the refusal.
        QCOMPARE(remote->requests().size(), 0);
        // Only a successful call settles the preferred address; a refusal leaves it unset.
        QVERIFY(!client._preferredBaseUrl());
    }

    // No usable answer from the local address: the next address is tried. When that one
    // fails the same way, its failure is reported, without a status.
    void noUsableAnswerFallsBack_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("message");
        // Two texts occur in these rows. A body that parses as JSON but is not an object gives the
        // invalid-answer text; a body that is not JSON, or an object whose error is not a string,
        // gives the unreachable text. The status plays no part, as the 401 row shows.
        QTest::newRow("HTML error page, 502")
            << Answer::raw("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html", 502)
            << unreachable;
        QTest::newRow("JSON that is not an object") << Answer::json(parsed("[1,2]")) << invalidAnswer;
        QTest::newRow("a JSON string, 401") << Answer::json(parsed("\"denied\""), 401) << invalidAnswer;
        QTest::newRow("error text that is not a string")
            << Answer::json({ { "error", 42 } }, 400) << unreachable;
        QTest::newRow("empty body") << Answer::raw({}, {}, 204) << unreachable;
        QTest::newRow("redirect without a JSON body")
            << Answer::raw("Moved", "text/plain", 307) << unreachable;
        // The byte 0xFF cannot occur in UTF-8, so this body cannot be decoded even though the
        // status is 200 and the media type is right.
        QTest::newRow("invalid UTF-8")
            << Answer::raw("{\"revision\":\"r\xff\"}", "application/json", 200) << unreachable;
    }

    void noUsableAnswerFallsBack()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, message);
        auto remote = httpsAgent();
        auto local = localAgent();
        // Both agents give the same bad answer, so the call runs out of addresses and the failure
        // of the last one is what surfaces.
        local->setAnswer("GET", u"/v1/config"_s, answer);
        remote->setAnswer("GET", u"/v1/config"_s, answer);

        {
            HomepageAgentClient client(connection(remote->url(), local->url()));
            const auto outcome = finish(client.getConfiguration());
            QVERIFY2(outcome.agentError, describe(outcome));
            QCOMPARE(outcome.agentError->message(), message);
            // The agents did send a status, but an unusable answer is not treated as coming from
            // the agent, so the status is dropped.
            QVERIFY(!outcome.agentError->statusCode());
            QCOMPARE(local->requests().size(), 1);
            QCOMPARE(remote->requests().size(), 1);
        }

        // Only the remote agent recovers; the local one still gives the bad answer. The new client
        // must get past it and then prefer the remote address.
        remote->clearAnswers();
        HomepageAgentClient client(connection(remote->url(), local->url()));
        const auto outcome = finish(client.getConfiguration());
        QVERIFY2(outcome.value, describe(outcome));
        QCOMPARE(client._preferredBaseUrl(), std::optional(remote->url().toString()));
    }

    // A redirect is an answer that is not usable: the token must not follow it.
    void redirectIsNotFollowed()
    {
        // Declared before the server that redirects to it, because the handler below captures it
        // by reference and must not outlive it.
        TestHttpServer elsewhere;
        QVERIFY(elsewhere.start());
        TestHttpServer local;
        local.useTls(serverTls());
        QVERIFY(local.start());
        local.setFallback([&](const TestHttpRequest &) {
            return TestHttpReply::redirect(elsewhere.url(u"/v1/config"_s).toEncoded(), 307);
        });
        auto remote = httpsAgent();
        HomepageAgentClient client(connection(remote->url(), local.url()));

        const auto outcome = finish(client.getConfiguration());
        QVERIFY2(outcome.value, describe(outcome));
        // The redirecting server is asked once and its target never; the success above can then
        // only come from the remote agent.
        QCOMPARE(local.requestCount(), 1);
        QCOMPARE(elsewhere.requestCount(), 0);
    }

    // A silent agent costs one request limit per address, then the request fails as
    // unreachable; a slow one within the limit is simply waited for.
    void timeLimit()
    {
        auto remote = httpsAgent();
        auto local = localAgent();
        // With -1 the slow address never answers, unlike the 200 ms delay set further down.
        local->setSlowDelay(-1);
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        QVERIFY(silent.start());
        // An HTTPS address on a server that never speaks: the TLS handshake itself stalls, so the
        // limit has to cover connecting as well as waiting for a reply.
        const QUrl silentHttps(u"https://127.0.0.1:"_s + QString::number(silent.port()) + u'/');

        {
            HomepageAgentClient client(connection(remote->url(), local->slowUrl()), 300ms);
            const auto outcome = finish(client.getConfiguration());
            QVERIFY2(outcome.value, describe(outcome));
            // The request did arrive at the local agent, so the fallback was caused by the limit
            // and not by a failed connection.
            QCOMPARE(local->requestCount(u"/v1/config"_s), 1);
        }
        {
            HomepageAgentClient client(connection(silentHttps, local->slowUrl()), 300ms);
            QElapsedTimer clock;
            clock.start();
            const auto outcome = finish(client.getConfiguration());
            QVERIFY2(outcome.agentError, describe(outcome));
            QCOMPARE(outcome.agentError->message(), unreachable);
            QVERIFY(!outcome.agentError->statusCode());
            QVERIFY(silent.connectionCount() >= 1);
            // Two addresses at 300 ms each come to about 600 ms. The bound is far wider to allow
            // for slow machines while still catching a limit that is ignored.
            QVERIFY2(clock.elapsed() < 10000, "the limit did not bite");
        }
        {
            local->setSlowDelay(200);
            // The 200 ms delay fits well within 5 s, so the local agent, tried first, answers and
            // the silent address is not needed.
            HomepageAgentClient client(connection(silentHttps, local->slowUrl()), 5s);
            const auto outcome = finish(client.getConfiguration());
            QVERIFY2(outcome.value, describe(outcome));
        }
    }

    // Closing (or dropping) the client ends a running request, as unreachable: inside close()
    // with QCoro 0.8, from the event loop with later versions, after the client is gone.
    void closeEndsRunningRequests()
    {
        auto local = localAgent();
        local->setSlowDelay(-1);
        // First close(), then destruction of the client. Both rounds use the same agent, so its
        // request count reaches 1 in the first and 2 in the second.
        for (const bool destroy : { false, true }) {
            auto client = std::make_unique<HomepageAgentClient>(
                connection(QUrl(u"https://127.0.0.1:1/"_s), local->slowUrl()));
            auto outcome = std::make_shared<Outcome<HomepageConfiguration>>();
            // finish() would block until the call ended. Here the coroutine runs up to its first
            // suspension and returns, which leaves the test free to close the client; the returned
            // task is kept in scope until the checks are done.
            auto running = capture(client->getConfiguration(), outcome);
            // Waits until the agent has the request, so the client is closed during a running call
            // and not before it was sent.
            QTRY_COMPARE(local->requestCount(u"/v1/config"_s), destroy ? 2 : 1);
            QVERIFY(!outcome->finished);
            if (destroy)
                client.reset();
            else
                client->close();
            QTRY_VERIFY(outcome->finished);
            QVERIFY2(outcome->agentError, describe(*outcome));
            QCOMPARE(outcome->agentError->message(), unreachable);
            QVERIFY(!outcome->agentError->statusCode());
        }
    }

    // The agent sits directly under the host, whatever path the configured address has.
    void basePathIsReplaced()
    {
        auto agent = httpsAgent();
        // The path, the query and the fragment of the configured address are all dropped:
        // /agent/api/?mode=x#frag leads to a request for /v1/backups with an empty query.
        HomepageAgentClient client(connection(agent->url(u"/agent/api/?mode=x#frag"_s)));
        const auto outcome = finish(client.getBackups());
        QVERIFY2(outcome.value, describe(outcome));
        QCOMPARE(agent->requests().size(), 1);
        QCOMPARE(agent->requests().first().path, u"/v1/backups"_s);
        QVERIFY(agent->requests().first().query.isEmpty());
    }

    // Headers of every request, and the exact bodies: key order and compact JSON.
    void requestsOnTheWire()
    {
        // One agent keeps its state through the whole test, so the order of the steps matters: the
        // add moves the revision from r1 to r2, the reorder needs r2, and the later delete relies
        // on r1 being out of date.
        auto agent = httpsAgent();
        HomepageAgentClient client(connection(agent->url()));
        QVERIFY(finish(client.checkHealth()).value);
        const TestHttpRequest health = agent->requests().last();
        QCOMPARE(health.method, QByteArray("GET"));
        QCOMPARE(health.header("Authorization"), QByteArray("Bearer fixture-agent-token"));
        QCOMPARE(health.header("Accept"), QByteArray("application/json"));
        QCOMPARE(health.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(health.body.isEmpty());

        // The id is empty because the service does not exist yet; the agent assigns
        // media-jellyfin. In the body below the id key is absent, whereas the empty server is sent
        // as "".
        const HomepageService jellyfin { {}, u"Media"_s, u"Jellyfin"_s, u"http://192.168.1.20:8096"_s,
            u"Films"_s, u"jellyfin.png"_s, u"jellyfin"_s, {}, true };
        const auto preview = finish(client.preview(u"add"_s, u"r1"_s, jellyfin));
        QVERIFY2(preview.value, describe(preview));
        QCOMPARE(preview.value->summary, u"Ajout de « Jellyfin » dans « Media »."_s);
        QVERIFY(preview.value->service);
        QCOMPARE(preview.value->service->id, u"media-jellyfin"_s);
        QCOMPARE(agent->requests().last().method, QByteArray("POST"));
        // Compared byte for byte, which fixes the key order. A preview carries no "confirm"; the
        // apply call below places it between the action and the service.
        QCOMPARE(agent->requests().last().body,
            QByteArray(
                "{\"revision\":\"r1\",\"action\":\"add\",\"service\":{\"group\":\"Media\",\"name\":"
                "\"Jellyfin\",\"href\":\"http://192.168.1.20:8096\",\"description\":\"Films\",\"icon\":"
                "\"jellyfin.png\",\"container\":\"jellyfin\",\"server\":\"\"}}"));

        const auto applied = finish(client.apply(u"add"_s, u"r1"_s, jellyfin));
        QVERIFY2(applied.value, describe(applied));
        QCOMPARE(applied.value->revision, u"r2"_s);
        QCOMPARE(applied.value->groups.first().services.last().name, u"Jellyfin"_s);
        QVERIFY(agent->requests().last().body.startsWith(
            "{\"revision\":\"r1\",\"action\":\"add\",\"confirm\":true,\"service\":{\"group\""));

        // The fixture has two groups, so listing the last and then the first swaps them. The body
        // sends only group names and service ids, not whole services.
        const QList<HomepageGroup> order { applied.value->groups.last(), applied.value->groups.first() };
        const auto orderPreview = finish(client.previewOrder(order, u"r2"_s));
        QVERIFY2(orderPreview.value, describe(orderPreview));
        QVERIFY(!orderPreview.value->service);
        const auto reordered = finish(client.applyOrder(order, u"r2"_s));
        QVERIFY2(reordered.value, describe(reordered));
        QCOMPARE(agent->requests().last().body,
            QByteArray("{\"revision\":\"r2\",\"action\":\"reorder\",\"confirm\":true,\"order\":["
                       "{\"name\":\"Tools\",\"serviceIds\":[\"tools-qbittorrent\"]},"
                       "{\"name\":\"Media\",\"serviceIds\":[\"media-plex\",\"media-jellyfin\"]}]}"));
        QCOMPARE(reordered.value->groups.first().name, u"Tools"_s);

        // A stale revision is the agent's 409, passed on with its status.
        const auto stale = finish(client.apply(u"delete"_s, u"r1"_s, jellyfin));
        QVERIFY2(stale.agentError, describe(stale));
        QCOMPARE(stale.agentError->statusCode(), std::optional(409));

        const auto backups = finish(client.getBackups());
        QVERIFY2(backups.value, describe(backups));
        QCOMPARE(backups.value->size(), 2);
        const auto restored = finish(client.rollback(backups.value->first().id));
        QVERIFY2(restored.value, describe(restored));
        QCOMPARE(agent->requests().last().body, QByteArray("{\"backupId\":\"backup-1\",\"confirm\":true}"));
        QCOMPARE(restored.value->groups.first().services.size(), 1);

        const auto endpoints = finish(client.getEndpointConfiguration());
        QVERIFY2(endpoints.value, describe(endpoints));
        const auto changed = endpoints.value->copyWith(true, u"https://home.example.ts.net/"_s,
            u"http://192.168.1.20:3000/"_s,
            { { u"7"_s, u"Plex"_s, u"http://192.168.1.20:32400"_s, u"https://plex.example.ts.net"_s } });
        QVERIFY(finish(client.previewEndpointConfiguration(changed)).value);
        // The expected body is computed from the same object instead of written out; passing false
        // gives the form that the preview sends.
        QCOMPARE(agent->requests().last().body, json::dump(changed.toMutationJson(false)));
        const auto stored = finish(client.applyEndpointConfiguration(changed));
        QVERIFY2(stored.value, describe(stored));
        QVERIFY(stored.value->configured);
        QCOMPARE(stored.value->serviceMappings, changed.serviceMappings);
        // Storing has to produce a new revision, otherwise a second editor could not notice the
        // change.
        QVERIFY(stored.value->revision != endpoints.value->revision);
    }

    // The text of an answer: UTF-8 for JSON without charset, the named charset, else Latin-1.
    void charsets_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("revision");
        // The euro sign does not exist in Latin-1, so this text serves only the UTF-8 rows; the
        // Latin-1 rows use the one with ü.
        const OrderedJson accented { { "revision", "révision-€" }, { "groups", OrderedJson::array() } };
        const OrderedJson latin { { "revision", "révision-ü" }, { "groups", OrderedJson::array() } };
        QTest::newRow("JSON without charset: UTF-8")
            << Answer::raw(json::dump(accented), "application/json", 200) << u"révision-€"_s;
        QTest::newRow("UTF-8 named") << Answer::encoded(accented, "utf-8") << u"révision-€"_s;
        QTest::newRow("Latin-1 named") << Answer::encoded(latin, "ISO-8859-1") << u"révision-ü"_s;
        // Checks three things together: quotes around the charset name, its lower-case spelling,
        // and that the name is honoured for a media type other than JSON.
        QTest::newRow("quoted charset, other media type") << Answer::raw(
            QStringEncoder(QStringConverter::Latin1).encode(json::dumpString(latin)),
            "text/plain; charset=\"iso-8859-1\"", 200) << u"révision-ü"_s;
        // UTF-8 bytes read as Latin-1, one character per byte: é is C3 A9 and becomes Ã©, ü is C3
        // BC and becomes Ã¼. The garbled text is the expected result.
        QTest::newRow("other media type without charset: Latin-1")
            << Answer::raw(json::dump(latin), "text/plain", 200) << u"rÃ©vision-Ã¼"_s;
        // Naming an unknown charset is not the same as naming none: JSON without a charset is read
        // as UTF-8, but here the Latin-1 fallback applies.
        QTest::newRow("unknown charset: Latin-1")
            << Answer::raw(json::dump(latin), "application/json; charset=x-unknown", 200)
            << u"rÃ©vision-Ã¼"_s;
    }

    void charsets()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, revision);
        auto agent = httpsAgent();
        agent->setAnswer("GET", u"/v1/config"_s, answer);
        HomepageAgentClient client(connection(agent->url()));
        const auto outcome = finish(client.getConfiguration());
        QVERIFY2(outcome.value, describe(outcome));
        QCOMPARE(outcome.value->revision, revision);
    }

    void health_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("message"); // "" for healthy
        QTest::addColumn<int>("status"); // -1: none
        QTest::newRow("ok") << Answer::json({ { "status", "ok" }, { "version", "1.4" } }) << QString() << -1;
        // An HTTP success whose status member is anything but the string "ok" is reported as an
        // invalid answer, without an HTTP status.
        QTest::newRow("degraded") << Answer::json({ { "status", "degraded" } }) << invalidAnswer << -1;
        QTest::newRow("no status") << Answer::json(OrderedJson::object()) << invalidAnswer << -1;
        QTest::newRow("status not a string") << Answer::json({ { "status", true } }) << invalidAnswer << -1;
        // The HTTP status outranks the body: "ok" with 503 is a refusal and keeps its 503.
        QTest::newRow("ok, but 503") << Answer::json({ { "status", "ok" } }, 503) << refused << 503;
    }

    void health()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, message);
        QFETCH(int, status);
        auto agent = httpsAgent();
        agent->setAnswer("GET", u"/v1/health"_s, answer);
        HomepageAgentClient client(connection(agent->url()));
        const auto outcome = finish(client.checkHealth());
        if (message.isEmpty()) {
            QVERIFY2(outcome.value, describe(outcome));
            return;
        }
        QVERIFY2(outcome.agentError, describe(outcome));
        QCOMPARE(outcome.agentError->message(), message);
        QCOMPARE(outcome.agentError->statusCode().value_or(-1), status);
    }

    void containers()
    {
        auto agent = httpsAgent();
        // The leading 7 is not an object and is skipped without failing the call, so three entries
        // give two containers.
        agent->containers
            = parsed("[7, {\"id\":\"a1\",\"name\":\"jellyfin\",\"image\":\"jellyfin/jellyfin\","
                     "\"state\":\"running\",\"homepageName\":\"Jellyfin\",\"homepageIcon\":null,"
                     "\"publishedPorts\":[8096,\"x\",8920,1.5,null,true]},"
                     "{\"id\":\"b2\",\"name\":\"db\",\"image\":\"postgres\",\"state\":\"exited\"}]");
        HomepageAgentClient client(connection(agent->url()));
        const auto outcome = finish(client.getContainers());
        QVERIFY2(outcome.value, describe(outcome));
        QCOMPARE(outcome.value->size(), 2);
        const DockerContainerSummary &jellyfin = outcome.value->first();
        QCOMPARE(jellyfin.name, u"jellyfin"_s);
        QCOMPARE(jellyfin.state, u"running"_s);
        QCOMPARE(jellyfin.homepageName, std::optional(u"Jellyfin"_s));
        // A null icon and an absent group both read as no value.
        QVERIFY(!jellyfin.homepageIcon);
        QVERIFY(!jellyfin.homepageGroup);
        // Only whole numbers survive, in their original order: "x", 1.5, null and true are dropped
        // from the list.
        QCOMPARE(jellyfin.publishedPorts, (QList<qint64> { 8096, 8920 }));
        // The second container has no publishedPorts member at all, which reads as an empty list
        // and not as an error.
        QVERIFY(outcome.value->last().publishedPorts.isEmpty());
    }

    // A record that lacks a required member fails the call with a format error, which is
    // not an agent error: the agent answered, the answer is wrong.
    void malformedRecords_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("configuration without revision") << u"/v1/config"_s << QByteArray("{\"groups\":[]}");
        QTest::newRow("groups not an array")
            << u"/v1/config"_s << QByteArray("{\"revision\":\"r1\",\"groups\":{}}");
        QTest::newRow("group without name")
            << u"/v1/config"_s << QByteArray("{\"revision\":\"r1\",\"groups\":[{\"services\":[]}]}");
        QTest::newRow("service without id")
            << u"/v1/config"_s
            << QByteArray("{\"revision\":\"r1\",\"groups\":[{\"name\":\"M\",\"services\":[{\"group\":\"M\","
                          "\"name\":\"P\"}]}]}");
        // For a member of this kind a wrong type is as fatal as a missing required one: the string
        // "yes" is not converted to a bool.
        QTest::newRow("hasWidget a string")
            << u"/v1/config"_s
            << QByteArray("{\"revision\":\"r1\",\"groups\":[{\"name\":\"M\",\"services\":[{\"id\":\"1\","
                          "\"group\":\"M\",\"name\":\"P\",\"hasWidget\":\"yes\"}]}]}");
        QTest::newRow("container without image")
            << u"/v1/containers"_s
            << QByteArray("{\"containers\":[{\"id\":\"a\",\"name\":\"n\",\"state\":\"s\"}]}");
        // The size must be a whole number; 1.5 is neither rounded nor cut off.
        QTest::newRow("backup size not an integer")
            << u"/v1/backups"_s
            << QByteArray(
                   "{\"backups\":[{\"id\":\"b\",\"createdAt\":\"2024-05-01T10:00:00Z\",\"bytes\":1.5}]}");
        QTest::newRow("backup date not a date")
            << u"/v1/backups"_s
            << QByteArray("{\"backups\":[{\"id\":\"b\",\"createdAt\":\"yesterday\",\"bytes\":1}]}");
        // (A single bad mapping only costs itself: see the shared settings' reading.)
        QTest::newRow("endpoints whose mappings are no list")
            << u"/v1/endpoints"_s << QByteArray("{\"revision\":\"e1\",\"serviceMappings\":{\"id\":\"1\"}}");
    }

    void malformedRecords()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        auto agent = httpsAgent();
        agent->setAnswer("GET", path, Answer::raw(body, "application/json", 200));
        HomepageAgentClient client(connection(agent->url()));
        QString error;
        // Each path needs the call that requests it, and each call returns a different Outcome
        // type, so the branches pass on only the error text.
        if (path == u"/v1/config") {
            const auto outcome = finish(client.getConfiguration());
            QVERIFY2(outcome.otherError, describe(outcome));
            error = *outcome.otherError;
        } else if (path == u"/v1/containers") {
            const auto outcome = finish(client.getContainers());
            QVERIFY2(outcome.otherError, describe(outcome));
            error = *outcome.otherError;
        } else if (path == u"/v1/backups") {
            const auto outcome = finish(client.getBackups());
            QVERIFY2(outcome.otherError, describe(outcome));
            error = *outcome.otherError;
        } else {
            const auto outcome = finish(client.getEndpointConfiguration());
            QVERIFY2(outcome.otherError, describe(outcome));
            error = *outcome.otherError;
        }
        // The text equals the one for an agent error with an unusable answer, so the wording
        // cannot tell them apart. The checks on otherError above are what pin down the exception
        // type.
        QCOMPARE(error, invalidAnswer);
    }

    void recordsRead()
    {
        const auto preview
            = HomepagePreview::fromJson(parsed("{\"summary\":\"Réorganisation des groupes et services.\"}"));
        QVERIFY(!preview.service);
        // A service that is not an object is treated as absent instead of failing the whole
        // preview.
        QVERIFY(!HomepagePreview::fromJson(parsed("{\"summary\":\"s\",\"service\":\"x\"}")).service);

        const auto backup = HomepageBackup::fromJson(
            parsed("{\"id\":\"b1\",\"createdAt\":\"2024-05-01T10:15:30.250Z\",\"bytes\":2048}"));
        // The trailing Z means UTC, and the fraction .250 is kept as 250 milliseconds.
        QCOMPARE(backup.createdAt, utcDateTime(QDate(2024, 5, 1), QTime(10, 15, 30, 250)));
        QCOMPARE(backup.bytes, 2048);

        const auto service = HomepageService::fromJson(parsed(
            "{\"id\":\"m-1\",\"group\":\"Media\",\"name\":\"Plex\",\"href\":null,\"hasWidget\":true}"));
        QCOMPARE(service.href, QString());
        QVERIFY(service.hasWidget);
        // The null href is written back as an empty string, absent text members are sent as "",
        // and hasWidget is left out although it was read as true.
        QCOMPARE(json::dump(service.toMutationJson()),
            QByteArray(
                "{\"id\":\"m-1\",\"group\":\"Media\",\"name\":\"Plex\",\"href\":\"\",\"description\":\"\","
                "\"icon\":\"\",\"container\":\"\",\"server\":\"\"}"));
        HomepageService fresh = service;
        fresh.id.clear();
        // An empty id is omitted altogether, not sent as "".
        QVERIFY(!fresh.toMutationJson().contains("id"));
    }

    void testEndpoint_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("401") << 401 << true;
        QTest::newRow("404") << 404 << true;
        // 499 and 500 mark the boundary: any answer below 500 means something is running there,
        // even if it demands a login or does not know the page.
        QTest::newRow("499") << 499 << true;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("503") << 503 << false;
        // A redirect is judged by its target: 302 leads to /ok with 200, 303 leads to /down with
        // 503.
        QTest::newRow("redirect to 200") << 302 << true;
        QTest::newRow("redirect to 503") << 303 << false;
    }

    void testEndpoint()
    {
        QFETCH(int, status);
        QFETCH(bool, reachable);
        TestHttpServer server;
        QVERIFY(server.start());
        server.route(u"/app"_s, [&](const TestHttpRequest &) {
            if (status == 302)
                return TestHttpReply::redirect(server.url(u"/ok"_s).toEncoded(), 302);
            if (status == 303)
                return TestHttpReply::redirect(server.url(u"/down"_s).toEncoded(), 303);
            return TestHttpReply::text("page", status);
        });
        server.route(u"/ok"_s, [](const TestHttpRequest &) { return TestHttpReply::text("ok"); });
        server.route(u"/down"_s, [](const TestHttpRequest &) { return TestHttpReply::text("down", 503); });

        // The spaces around the address must be trimmed. The function is static and takes no
        // connection, so it has no token to send, which the Authorization check below confirms.
        const auto outcome
            = finish(HomepageAgentClient::testEndpoint(u"  "_s + server.url(u"/app"_s).toString() + u" "_s));
        QVERIFY2(outcome.value, describe(outcome));
        QCOMPARE(outcome.value->reachable, reachable);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        QCOMPARE(server.requests().first().header("Accept"), QByteArray("text/html,*/*"));
        QVERIFY(server.requests().first().header("Authorization").isEmpty());
        // A redirect is followed to its target (a keep-alive race may make the client send
        // the target twice, so only the paths are compared).
        QStringList paths;
        for (const TestHttpRequest &request : server.requests()) {
            if (!paths.contains(request.path))
                paths << request.path;
        }
        if (status == 302)
            QCOMPARE(paths, (QStringList { u"/app"_s, u"/ok"_s }));
        else if (status == 303)
            QCOMPARE(paths, (QStringList { u"/app"_s, u"/down"_s }));
        else
            QCOMPARE(paths, QStringList { u"/app"_s });
    }

    void testEndpointFailures()
    {
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        QVERIFY(silent.start());
        // A timeout is an ordinary result with reachable set to false, not an exception; the
        // refused connection below is treated the same way. Only an address that cannot be used at
        // all throws.
        const auto timedOut = finish(HomepageAgentClient::testEndpoint(silent.url().toString(), 400ms));
        QVERIFY2(timedOut.value, describe(timedOut));
        QVERIFY(!timedOut.value->reachable);
        // Timers may fire a little early; the point is that the limit, not a hang, ended it.
        QVERIFY(timedOut.value->elapsed >= 350ms);
        QVERIFY(timedOut.value->elapsed < 5s);

        const auto refusedOutcome = finish(HomepageAgentClient::testEndpoint(refusedUrl().toString()));
        QVERIFY2(refusedOutcome.value, describe(refusedOutcome));
        QVERIFY(!refusedOutcome.value->reachable);

        // In nas.local:8080 the part before the colon is not an HTTP scheme, and http:nas.local
        // has a path but no host. Both look plausible when typed, yet neither can be requested.
        for (const QString &address :
            { u"ftp://192.168.1.20/"_s, u"nas.local:8080"_s, u"http:nas.local"_s, QString() }) {
            const auto outcome = finish(HomepageAgentClient::testEndpoint(address));
            QVERIFY2(outcome.agentError, qPrintable(address));
            QCOMPARE(outcome.agentError->message(), u"Adresse HTTP(S) invalide."_s);
            QVERIFY(!outcome.agentError->statusCode());
        }
    }
};

// Creates a QCoreApplication without any GUI, which the event loop and the TLS backend need. The
// .moc include after it is required because the Q_OBJECT class is defined in a source file, not in
// a header.
QTEST_GUILESS_MAIN(TestHomepageAgentClient)
#include "tst_homepage_agent_client.moc"
