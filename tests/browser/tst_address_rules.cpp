#include "browser/address_rules.h"
#include "browser/browser_tab.h"
#include "core/errors.h"
#include "support/manual_clock.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestAddressRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void authorityPart_data();
    void authorityPart();
    void isPrivateNetworkUrl_data();
    void isPrivateNetworkUrl();
    void serviceConnectionHint_data();
    void serviceConnectionHint();
    void hasSameOrigin_data();
    void hasSameOrigin();
    void isCredentialAllowedUrl_data();
    void isCredentialAllowedUrl();
    void isCertificateTrustAllowedUrl_data();
    void isCertificateTrustAllowedUrl();
    void normalizeServerUrl_data();
    void normalizeServerUrl();
    void normalizeServerUrlRejects_data();
    void normalizeServerUrlRejects();
    void isDetachedConsoleUrl_data();
    void isDetachedConsoleUrl();
    void normalizedOrigin_data();
    void normalizedOrigin();
    void normalizedOriginRejects_data();
    void normalizedOriginRejects();

    void tabJsonIsCompactInKeyOrder();
    void tabRoundTripKeepsOnlyLastingFields();
    void tabReadRules_data();
    void tabReadRules();
    void tabWithWrongTypesIsUnreadable_data();
    void tabWithWrongTypesIsUnreadable();
};

void TestAddressRules::authorityPart_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");
    QTest::newRow("http with host") << u"http://10.0.0.1/"_s << true;
    QTest::newRow("empty authority") << u"http://"_s << true;
    QTest::newRow("empty host, path") << u"file:///tmp"_s << true;
    QTest::newRow("scheme-relative") << u"//host/path"_s << true;
    QTest::newRow("about:blank") << u"about:blank"_s << false;
    QTest::newRow("empty text") << QString() << false;
    QTest::newRow("scheme then host without slashes") << u"http:host"_s << false;
    QTest::newRow("absolute path only") << u"http:/path"_s << false;
    QTest::newRow("slashes later in the path") << u"mailto:a//b"_s << false;
    QTest::newRow("unparseable") << u"http://a b/"_s << false;
}

void TestAddressRules::authorityPart()
{
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(hasAuthorityPart(url), expected);
}

void TestAddressRules::isPrivateNetworkUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");
    QTest::newRow("192.168 with port") << u"http://192.168.1.20:3000/"_s << true;
    QTest::newRow("192.168 without port") << u"https://192.168.1.20/admin"_s << true;
    QTest::newRow("172.16 lower bound") << u"http://172.16.0.1"_s << true;
    QTest::newRow("172.31 upper bound") << u"http://172.31.255.255"_s << true;
    QTest::newRow("10/8") << u"http://10.1.2.3:8080"_s << true;
    QTest::newRow("loopback") << u"http://127.0.0.1"_s << true;
    QTest::newRow("localhost") << u"http://localhost:3000"_s << true;
    QTest::newRow("localhost in capitals") << u"http://LOCALHOST/"_s << true;
    QTest::newRow(".local name") << u"https://nas.local/"_s << true;
    QTest::newRow(".local in capitals") << u"https://Tower.LOCAL:8443"_s << true;
    QTest::newRow("192.169") << u"http://192.169.1.1"_s << false;
    QTest::newRow("172.32") << u"http://172.32.0.1"_s << false;
    QTest::newRow("172.15") << u"http://172.15.0.1"_s << false;
    QTest::newRow("public address") << u"http://8.8.8.8"_s << false;
    QTest::newRow("IPv6 loopback") << u"http://[::1]:8080/"_s << false;
    QTest::newRow("public name") << u"https://example.com"_s << false;
    QTest::newRow("name starting like 10/8") << u"https://10.example.com"_s << false;
    QTest::newRow("four labels, not numbers") << u"http://a.b.c.d/"_s << false;
    QTest::newRow("name ending in local without dot") << u"https://notlocal/"_s << false;
    QTest::newRow("no authority: scheme is not a host") << u"localhost:3000"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestAddressRules::isPrivateNetworkUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(::isPrivateNetworkUrl(url), expected);
}

void TestAddressRules::serviceConnectionHint_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("private") << u"http://192.168.1.20:8080/"_s << u"local_only_service"_s;
    QTest::newRow(".local") << u"http://tower.local/"_s << u"local_only_service"_s;
    QTest::newRow("tailscale") << u"https://nas.tail1234.ts.net/"_s << u"check_tailscale"_s;
    QTest::newRow("tailscale in capitals") << u"https://NAS.Tail1234.TS.NET:8443"_s << u"check_tailscale"_s;
    QTest::newRow("suffix without its dot") << u"https://fakets.net/"_s << u"check_service_connection"_s;
    QTest::newRow("ts.net not at the end")
        << u"https://ts.net.example.com/"_s << u"check_service_connection"_s;
    QTest::newRow("public") << u"https://example.com"_s << u"check_service_connection"_s;
    QTest::newRow("unparseable") << u"http://a b/"_s << u"check_service_connection"_s;
}

void TestAddressRules::serviceConnectionHint()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(::serviceConnectionHint(url), expected);
}

void TestAddressRules::hasSameOrigin_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("expected");
    QTest::newRow("https default port, other path, host case")
        << u"https://Nas.Example.com/a"_s << u"https://nas.example.com:443/b?c"_s << true;
    QTest::newRow("http against https")
        << u"http://nas.example.com"_s << u"https://nas.example.com"_s << false;
    QTest::newRow("http default port") << u"http://10.0.0.5/"_s << u"http://10.0.0.5:80/x"_s << true;
    QTest::newRow("scheme case") << u"HTTP://10.0.0.5"_s << u"http://10.0.0.5"_s << true;
    QTest::newRow("other port") << u"http://10.0.0.5:8080"_s << u"http://10.0.0.5:8081"_s << false;
    QTest::newRow("https with port 80") << u"https://host:80/"_s << u"https://host/"_s << false;
    QTest::newRow("other host") << u"https://a.example.com"_s << u"https://b.example.com"_s << false;
    QTest::newRow("user info ignored") << u"https://me@host/"_s << u"https://host/"_s << true;
    QTest::newRow("no authority") << u"about:blank"_s << u"about:blank"_s << false;
    QTest::newRow("one without authority") << u"https:host"_s << u"https://host"_s << false;
    QTest::newRow("empty") << QString() << QString() << false;
}

void TestAddressRules::hasSameOrigin()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, expected);
    QCOMPARE(::hasSameOrigin(first, second), expected);
    QCOMPARE(::hasSameOrigin(second, first), expected);
}

void TestAddressRules::isCredentialAllowedUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");
    QTest::newRow("https public") << u"https://example.com/login"_s << true;
    QTest::newRow("https scheme in capitals") << u"HTTPS://Example.com"_s << true;
    QTest::newRow("http private") << u"http://10.0.0.5/login"_s << true;
    QTest::newRow("http localhost") << u"http://localhost:8080"_s << true;
    QTest::newRow("http public") << u"http://example.com/login"_s << false;
    QTest::newRow("ftp private") << u"ftp://10.0.0.5/"_s << false;
    QTest::newRow("https without authority") << u"https:example.com"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestAddressRules::isCredentialAllowedUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(::isCredentialAllowedUrl(url), expected);
}

void TestAddressRules::isCertificateTrustAllowedUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");
    QTest::newRow("https home network") << u"https://192.168.1.5:8006/"_s << true;
    QTest::newRow("https loopback") << u"https://127.0.0.1:18601/"_s << true;
    QTest::newRow("https .local") << u"https://NAS.local/"_s << true;
    QTest::newRow("https tailnet") << u"https://nas.tail1234.ts.net/"_s << true;
    QTest::newRow("https public") << u"https://example.com/"_s << false;
    QTest::newRow("https public, private-looking name") << u"https://192.168.1.5.example.com/"_s << false;
    QTest::newRow("https public, tailnet-looking path") << u"https://example.com/x.ts.net"_s << false;
    QTest::newRow("http home network") << u"http://192.168.1.5/"_s << false;
    QTest::newRow("https without authority") << u"https:192.168.1.5"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestAddressRules::isCertificateTrustAllowedUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(::isCertificateTrustAllowedUrl(url), expected);
}

void TestAddressRules::normalizeServerUrl_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare host and port, blanks around")
        << u"  192.168.1.20:3000 \t"_s << u"https://192.168.1.20:3000/"_s;
    QTest::newRow("bare name") << u"nas.local"_s << u"https://nas.local/"_s;
    QTest::newRow("http with a path, as typed")
        << u"http://Tower:3000/Dash?x=1#top"_s << u"http://Tower:3000/Dash?x=1#top"_s;
    QTest::newRow("https without path") << u"https://example.com"_s << u"https://example.com/"_s;
    QTest::newRow("empty path, in the parser's form")
        << u"HTTPS://Example.COM:8443"_s << u"https://example.com:8443/"_s;
    QTest::newRow("empty path with a query") << u"https://example.com?x=1"_s << u"https://example.com/?x=1"_s;
}

void TestAddressRules::normalizeServerUrl()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(::normalizeServerUrl(input), expected);
}

void TestAddressRules::normalizeServerUrlRejects_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("ftp") << u"ftp://10.0.0.5"_s;
    QTest::newRow("no host") << u"https://"_s;
    QTest::newRow("empty host with path") << u"https:///dashboard"_s;
    QTest::newRow("blank") << u"   "_s;
    QTest::newRow("other scheme with slashes") << u"mailto://someone"_s;
    QTest::newRow("blank inside the host") << u"http://my nas/"_s;
    QTest::newRow("port out of range") << u"nas.local:99999"_s;
}

void TestAddressRules::normalizeServerUrlRejects()
{
    QFETCH(QString, input);
    try {
        ::normalizeServerUrl(input);
        QFAIL("accepted");
    } catch (const FormatException &error) {
        QCOMPARE(error.message(), u"Adresse HTTP ou HTTPS invalide."_s);
    }
}

void TestAddressRules::isDetachedConsoleUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");
    QTest::newRow("vnc") << u"http://tower/plugins/dynamix.vm.manager/vnc.html?autoconnect=true"_s << true;
    QTest::newRow("spice") << u"https://tower.tail1.ts.net/plugins/dynamix.vm.manager/spice.html"_s << true;
    QTest::newRow("capitals") << u"http://tower/Plugins/Dynamix.VM.Manager/VNC.Html"_s << true;
    QTest::newRow("deeper prefix") << u"http://tower/x/plugins/dynamix.vm.manager/vnc.html"_s << true;
    QTest::newRow("other page of the plugin")
        << u"http://tower/plugins/dynamix.vm.manager/vms.html"_s << false;
    QTest::newRow("longer name") << u"http://tower/plugins/dynamix.vm.manager/vnc.html.bak"_s << false;
    QTest::newRow("only in the query") << u"http://tower/?p=/plugins/dynamix.vm.manager/vnc.html"_s << false;
    QTest::newRow("dashboard") << u"http://tower/Dashboard"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestAddressRules::isDetachedConsoleUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(::isDetachedConsoleUrl(url), expected);
}

void TestAddressRules::normalizedOrigin_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default https port dropped")
        << u"https://Example.COM:443/path?q#f"_s << u"https://example.com"_s;
    QTest::newRow("default http port dropped") << u"http://10.0.0.5:80/"_s << u"http://10.0.0.5"_s;
    QTest::newRow("other port kept") << u"http://10.0.0.5:8080/x"_s << u"http://10.0.0.5:8080"_s;
    QTest::newRow("http port on https kept") << u"https://host:80"_s << u"https://host:80"_s;
    QTest::newRow("trimmed") << u"  https://nas.tail1.ts.net:8443  "_s << u"https://nas.tail1.ts.net:8443"_s;
    QTest::newRow("scheme in capitals") << u"HTTP://Host"_s << u"http://host"_s;
    QTest::newRow("user info left out") << u"https://me:secret@host/"_s << u"https://host"_s;
    QTest::newRow("IPv6 keeps brackets") << u"http://[::1]:8080/"_s << u"http://[::1]:8080"_s;
    QTest::newRow("international name in ACE form")
        << u"https://café.example/"_s << u"https://xn--caf-dma.example"_s;
}

void TestAddressRules::normalizedOrigin()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(::normalizedOrigin(address), expected);
}

void TestAddressRules::normalizedOriginRejects_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("ftp") << u"ftp://host/"_s;
    QTest::newRow("no host") << u"https://"_s;
    QTest::newRow("empty host") << u"https:///x"_s;
    QTest::newRow("no authority") << u"https:host"_s;
    QTest::newRow("bare name") << u"host.example"_s;
    QTest::newRow("no scheme") << u"//host/path"_s;
    QTest::newRow("about:blank") << u"about:blank"_s;
    QTest::newRow("empty") << QString();
}

void TestAddressRules::normalizedOriginRejects()
{
    QFETCH(QString, address);
    try {
        ::normalizedOrigin(address);
        QFAIL("accepted");
    } catch (const FormatException &error) {
        QCOMPARE(error.message(), u"Adresse HTTP ou HTTPS invalide."_s);
    }
}

void TestAddressRules::tabJsonIsCompactInKeyOrder()
{
    const BrowserTab tab { u"1700000000000001"_s, u"Grafana \"prod\""_s, u"http://10.0.0.5:3000/"_s, true };
    QCOMPARE(json::dumpString(tab.toJson()),
        uR"({"id":"1700000000000001","title":"Grafana \"prod\"","url":"http://10.0.0.5:3000/","isHome":true})"_s);
}

void TestAddressRules::tabRoundTripKeepsOnlyLastingFields()
{
    BrowserTab tab { u"42"_s, u"Sonarr"_s, u"https://sonarr.tail1.ts.net/calendar"_s, false };
    tab.isLoading = false;
    tab.canGoBack = true;
    tab.canGoForward = true;
    tab.errorMessage = u"Impossible de charger cette page (timeout)."_s;

    const BrowserTab read = BrowserTab::fromJson(OrderedJson::parse(json::dump(tab.toJson()).toStdString()));

    const BrowserTab expected { u"42"_s, u"Sonarr"_s, u"https://sonarr.tail1.ts.net/calendar"_s, false };
    QCOMPARE(read, expected);
    QVERIFY(read.isLoading);
    QVERIFY(!read.errorMessage);
}

void TestAddressRules::tabReadRules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id"); // "" means a fresh id from the clock
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isHome");
    QTest::newRow("all members")
        << R"({"id":"7","title":"Plex","url":"http://10.0.0.5:32400/","isHome":true})"_ba << u"7"_s
        << u"Plex"_s << u"http://10.0.0.5:32400/"_s << true;
    QTest::newRow("empty object") << "{}"_ba << QString() << u"Tab"_s << QString() << false;
    QTest::newRow("nulls") << R"({"id":null,"title":null,"url":null,"isHome":null})"_ba << QString()
                           << u"Tab"_s << QString() << false;
    QTest::newRow("only an address, unknown members ignored")
        << R"({"url":"https://a.example/","pinned":true})"_ba << QString() << u"Tab"_s
        << u"https://a.example/"_s << false;
}

void TestAddressRules::tabReadRules()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(bool, isHome);
    // Ids never go backwards within a process, so each row starts the clock past the last one.
    static qint64 start = 4'000'000'000'000'000;
    start += 1'000'000;
    const ManualClock clock(start);

    const BrowserTab tab = BrowserTab::fromJson(OrderedJson::parse(json.toStdString()), clock);

    QCOMPARE(tab.id, id.isEmpty() ? QString::number(start) : id);
    QCOMPARE(tab.title, title);
    QCOMPARE(tab.url, url);
    QCOMPARE(tab.isHome, isHome);
    QVERIFY(tab.isLoading);
    QVERIFY(!tab.canGoBack);
    QVERIFY(!tab.canGoForward);
    QVERIFY(!tab.errorMessage);
}

void TestAddressRules::tabWithWrongTypesIsUnreadable_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("numeric id") << R"({"id":5,"url":"https://a/"})"_ba;
    QTest::newRow("boolean title") << R"({"title":true,"url":"https://a/"})"_ba;
    QTest::newRow("object url") << R"({"url":{}})"_ba;
    QTest::newRow("home flag as text") << R"({"url":"https://a/","isHome":"true"})"_ba;
    QTest::newRow("home flag as number") << R"({"url":"https://a/","isHome":1})"_ba;
    QTest::newRow("array") << R"(["https://a/"])"_ba;
    QTest::newRow("string") << R"("https://a/")"_ba;
}

void TestAddressRules::tabWithWrongTypesIsUnreadable()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(FormatException, BrowserTab::fromJson(OrderedJson::parse(json.toStdString())));
}

QTEST_GUILESS_MAIN(TestAddressRules)
#include "tst_address_rules.moc"
