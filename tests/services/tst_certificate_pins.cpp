// Certificates trusted for single services: the store in the settings, and the probe that honours
// it against real HTTPS servers on loopback with self-signed certificates made for each test.
#include "core/await_blocking.h"
#include "core/http_client.h"
#include "services/certificate_pin_store.h"
#include "services/home_endpoint_resolver.h"
#include "support/temp_settings.h"
#include "support/test_http_server.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const ProbeTimings quick { 2000ms, 2000ms, 2000ms };

struct TlsService
{
    QSslConfiguration tls;
    std::unique_ptr<TestHttpServer> server;

    // A fresh certificate and key, or the ones of `reused`; on `port` or one the system chooses.
    explicit TlsService(std::optional<QSslConfiguration> reused = std::nullopt, quint16 port = 0)
        : tls(reused.value_or(selfSignedServerConfiguration()))
        , server(std::make_unique<TestHttpServer>())
    {
        server->useTls(tls);
        server->setFallback([](const TestHttpRequest &) { return TestHttpReply::text("ok"); });
        if (!server->start(port))
            qFatal("the HTTPS server did not start");
    }

    [[nodiscard]] QString url() const { return server->url().toString(); }
    [[nodiscard]] QString fingerprint() const { return certificateFingerprint(tls.localCertificate()); }
};

ProbeResult probe(const QString &url, const CertificatePinStore &pins)
{
    return QCoro::waitFor(HomeEndpointResolver::probe(url, quick, pins.lookup()));
}

} // namespace

class TestCertificatePins : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One certificate per origin, only where credentials may live, stored as the settings'
    // JSON list; the lookup finds it by origin, whatever the path or the spelled-out port.
    void storeKeepsOnePinPerOrigin()
    {
        TempProfile profile;
        CertificatePinStore pins(profile.settings());
        const QString a = QString(64, u'a');
        const QString b = QString(64, u'b');

        QVERIFY(pins.trust(u"https://192.168.1.5:8006/ui/login"_s, a));
        QVERIFY(pins.trust(u"https://nas.local:443/"_s, a));
        QVERIFY(pins.trust(u"https://192.168.1.5:8006"_s, b));
        QCOMPARE(profile.settings().value(u"trusted_certificates"_s).toString(),
            u"[{\"origin\":\"https://nas.local\",\"sha256\":\""_s + a
                + u"\"},{\"origin\":\"https://192.168.1.5:8006\",\"sha256\":\""_s + b + u"\"}]"_s);

        // Public hosts, plain http and what is no address get no trust.
        QVERIFY(!pins.trust(u"https://example.com/"_s, a));
        QVERIFY(!pins.trust(u"http://192.168.1.5:8080/"_s, a));
        QVERIFY(!pins.trust(u"nas"_s, a));
        QCOMPARE(pins.trusted().size(), 2);

        const CertificatePinLookup lookup = pins.lookup();
        QCOMPARE(lookup(QUrl(u"https://192.168.1.5:8006/other?x=1"_s)), b);
        QCOMPARE(lookup(QUrl(u"https://NAS.local/"_s)), a);
        QCOMPARE(lookup(QUrl(u"https://192.168.1.5:8007/"_s)), QString());
        QCOMPARE(lookup(QUrl(u"http://nas.local/"_s)), QString());

        QVERIFY(pins.remove(u"https://nas.local"_s));
        QVERIFY(!pins.remove(u"https://nas.local"_s));
        QCOMPARE(lookup(QUrl(u"https://nas.local/"_s)), QString());
        // A restart reads the same.
        profile.reopen();
        QCOMPARE(CertificatePinStore(profile.settings()).trusted(),
            (QList<TrustedCertificate> { { u"https://192.168.1.5:8006"_s, b } }));
    }

    // Unreachable until trusted, then reachable; the refused certificate is reported with its
    // fingerprint and details.
    void probeHonoursTheTrustedCertificate()
    {
        TempProfile profile;
        CertificatePinStore pins(profile.settings());
        TlsService service;

        ProbeResult result = probe(service.url(), pins);
        QVERIFY(!result.reachable);
        QCOMPARE(result.certificate.sha256, service.fingerprint());
        QVERIFY(!result.certificate.changed());
        QCOMPARE(result.certificate.subject, u"127.0.0.1"_s);
        QVERIFY(result.certificate.notBefore < QDateTime::currentDateTimeUtc());
        QVERIFY(result.certificate.notAfter > QDateTime::currentDateTimeUtc());
        QCOMPARE(service.server->requestCount(), 0);

        QVERIFY(pins.trust(service.url(), result.certificate.sha256));
        result = probe(service.url(), pins);
        QVERIFY(result.reachable);
        QVERIFY(result.certificate.isNull());
        QCOMPARE(service.server->requestCount(), 1);
    }

    // The same origin with another certificate: refused as a change, with both fingerprints.
    void anotherCertificateOnThePinnedOriginIsAChange()
    {
        TempProfile profile;
        CertificatePinStore pins(profile.settings());
        auto first = std::make_unique<TlsService>();
        const quint16 port = first->server->port();
        const QString url = first->url();
        const QString trusted = first->fingerprint();
        QVERIFY(pins.trust(url, trusted));
        first.reset();

        TlsService renewed(std::nullopt, port);
        QCOMPARE(renewed.url(), url);
        const ProbeResult result = probe(url, pins);
        QVERIFY(!result.reachable);
        QVERIFY(result.certificate.changed());
        QCOMPARE(result.certificate.sha256, renewed.fingerprint());
        QCOMPARE(result.certificate.pinned, trusted);
        QVERIFY(result.certificate.sha256 != trusted);
        QCOMPARE(renewed.server->requestCount(), 0);
    }

    // The trusted certificate on any other origin is refused: trust is for one origin only.
    void theTrustedCertificateElsewhereIsRefused()
    {
        TempProfile profile;
        CertificatePinStore pins(profile.settings());
        TlsService trustedService;
        TlsService elsewhere(trustedService.tls);
        QVERIFY(pins.trust(trustedService.url(), trustedService.fingerprint()));

        QVERIFY(probe(trustedService.url(), pins).reachable);
        const ProbeResult result = probe(elsewhere.url(), pins);
        QVERIFY(!result.reachable);
        QCOMPARE(result.certificate.sha256, trustedService.fingerprint());
        QVERIFY(!result.certificate.changed());
        QCOMPARE(elsewhere.server->requestCount(), 0);
    }

    // A request given no lookup (the update check) keeps the public authorities only, pins or not.
    void requestsWithoutALookupIgnorePins()
    {
        TempProfile profile;
        CertificatePinStore pins(profile.settings());
        TlsService service;
        QVERIFY(pins.trust(service.url(), service.fingerprint()));
        CertificatePinStore::install(&pins);

        HttpClient client;
        HttpRequestOptions options;
        options.totalTimeout = 5s;
        std::optional<HttpException::Kind> failure;
        try {
            awaitBlocking(client.get(QUrl(service.url()), options));
        } catch (const HttpException &error) {
            failure = error.kind();
        }
        CertificatePinStore::install(nullptr);
        QCOMPARE(failure, std::optional(HttpException::Kind::Tls));
        QCOMPARE(service.server->requestCount(), 0);

        // The program's installed store is what the probe reads by default.
        CertificatePinStore::install(&pins);
        const bool reachable = QCoro::waitFor(HomeEndpointResolver::probeUrl(service.url(), quick));
        CertificatePinStore::install(nullptr);
        QVERIFY(reachable);
    }
};

QTEST_GUILESS_MAIN(TestCertificatePins)
#include "tst_certificate_pins.moc"
