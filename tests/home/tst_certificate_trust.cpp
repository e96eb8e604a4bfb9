// Trusting the certificate of a self-signed service from its page, against fake pages: what the
// panel is given, where trust is offered, the question, and what a yes or a no leaves behind.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "home/certificate_trust.h"
#include "home/home_shell.h"
#include "services/app_storage.h"
#include "services/certificate_pin_store.h"
#include "support/fake_browser_handle.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"
#include "support/utc_time.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs a HomeShell over fake pages and scripted answers to check how a refused certificate becomes
// a stored pin. Each test opens a tab, reports a refusal through the page's callback and reads the
// result from the shell's CertificateTrust. Two of them go on to trustCurrent(), with the answer
// scripted beforehand, and then check the questions asked, the pins in the temporary settings and
// the page's reload count.
const QString home = u"http://192.168.1.2:3000/"_s;
const QString a = QString(64, u'a');
// Sixteen digits four times over make 64, the length of a SHA-256 in hex and of the other
// fingerprint.
const QString b = u"0123456789abcdef"_s.repeated(4);

// An empty pinned stands for a certificate met for the first time; a filled one makes it a changed
// certificate.
PageCertificateRefusal refusal(const QString &url, const QString &sha256, const QString &pinned = {})
{
    CertificateRefusal certificate;
    certificate.sha256 = sha256;
    certificate.subject = u"pve.home"_s;
    certificate.notBefore = utcDateTime(QDate(2026, 1, 2), QTime(10, 0));
    certificate.notAfter = utcDateTime(QDate(2028, 1, 2), QTime(10, 0));
    certificate.pinned = pinned;
    const QString origin = QUrl(url).adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString();
    return { url, origin, certificate };
}

// The shell is declared last and so destroyed first, while the settings, strings and prompts it
// points to still exist.
struct Fixture
{
    TempProfile profile;
    AppStrings strings { u"en"_s };
    ScriptedPromptService prompts;
    std::unique_ptr<HomeShell> shell;

    Fixture()
    {
        AppStorage(profile.settings()).save(home, u"h"_s, { BrowserTab { u"h"_s, u"Home"_s, home, true } });
        HomeShell::Services services;
        services.preferences = &profile.settings();
        services.strings = &strings;
        services.paneFactory = FakeBrowserHandle::factory();
        services.credentials = { &prompts, nullptr, nullptr };
        shell = std::make_unique<HomeShell>(HomeShell::Configuration {}, std::move(services));
        shell->start();
        // On a timeout the macro returns from the lambda only: the failure is recorded, but the
        // constructor runs on.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shell->loading(), 10000); }();
    }

    CertificateTrust &trust() { return *shell->certificates(); }

    // The page is looked up through the current tab, so this relies on a newly opened tab being
    // selected.
    FakeBrowserHandle *open(const QString &url)
    {
        awaitBlocking(shell->_openResolvedServiceTab(url, std::nullopt));
        return dynamic_cast<FakeBrowserHandle *>(
            shell->tabList().paneAt(shell->tabList().indexOf(shell->currentTabId())));
    }

    // Goes through the callback in the page's configuration instead of CertificateTrust, so the
    // shell's wiring is tested too. An empty value withdraws the refusal.
    static void refuse(FakeBrowserHandle *page, const std::optional<PageCertificateRefusal> &refused)
    {
        page->configuration.onCertificateRefused(refused);
    }
};

} // namespace

class TestCertificateTrust : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offeredWhereCredentialsLive_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("offered");
        QTest::newRow("home network") << u"https://192.168.1.5:8006/"_s << true;
        QTest::newRow(".local") << u"https://nas.local/"_s << true;
        QTest::newRow("tailnet") << u"https://nas.tail1234.ts.net/"_s << true;
        QTest::newRow("public host") << u"https://example.com/"_s << false;
    }

    // A refused page shows its certificate; only a home-network or tailnet origin may trust it,
    // and a public one asks nothing and stores nothing.
    void offeredWhereCredentialsLive()
    {
        QFETCH(QString, url);
        QFETCH(bool, offered);
        Fixture fixture;
        FakeBrowserHandle *page = fixture.open(url);
        Fixture::refuse(page, refusal(url, a));
        CertificateTrust &trust = fixture.trust();
        QVERIFY(trust.refused());
        QVERIFY(!trust.changed());
        QCOMPARE(trust.subject(), u"pve.home"_s);
        QCOMPARE(trust.fingerprint(), displayedFingerprint(a));
        QVERIFY(!trust.validFrom().isEmpty() && !trust.validUntil().isEmpty());
        QCOMPARE(trust.canTrust(), offered);

        // Without a scripted answer remaining() is 0 from the start, so for the public host the
        // wait below ends at once and the size of asked() shows that no question came.
        if (offered)
            fixture.prompts.script(true);
        // Called even where canTrust() is false, because the call itself must refuse, not just the
        // panel.
        trust.trustCurrent();
        QTRY_COMPARE(fixture.prompts.remaining(), 0);
        QCOMPARE(fixture.prompts.asked().size(), offered ? 1 : 0);
        const QString pinned = CertificatePinStore(fixture.profile.settings()).pinFor(url);
        QCOMPARE(pinned, offered ? a : QString());
        QTRY_COMPARE(page->reloads, offered ? 1 : 0);
        if (!offered)
            return;
        // The question names the origin and the fingerprint; the page's lookup now finds it.
        const PromptRequest::Question &question = fixture.prompts.asked().first();
        QCOMPARE(question.title, u"certificate_trust_question"_s);
        QVERIFY(question.message.contains(trust.origin()));
        QVERIFY(question.message.contains(displayedFingerprint(a)));
        // The pin was stored for the address ending in / and is found for /x, so it holds for the
        // whole origin.
        QCOMPARE(page->configuration.certificatePins(QUrl(url + u"x"_s)), a);

        // The new load takes the refusal back.
        Fixture::refuse(page, std::nullopt);
        QVERIFY(!trust.refused());
        QCOMPARE(trust.fingerprint(), QString());
    }

    // A changed certificate shows both fingerprints; a no keeps the old pin, a yes replaces it.
    void changedCertificateReplacesOnlyOnYes()
    {
        Fixture fixture;
        const QString url = u"https://192.168.1.5:8006/"_s;
        // The old pin is in the store as well as in the refusal, so a no has something to leave in
        // place.
        CertificatePinStore(fixture.profile.settings()).trust(url, a);
        FakeBrowserHandle *page = fixture.open(url);
        Fixture::refuse(page, refusal(url, b, a));
        CertificateTrust &trust = fixture.trust();
        QVERIFY(trust.changed());
        QCOMPARE(trust.previousFingerprint(), displayedFingerprint(a));
        QCOMPARE(trust.fingerprint(), displayedFingerprint(b));

        fixture.prompts.script(false);
        trust.trustCurrent();
        // A no causes no reload to wait for, so the used-up answer marks the end of the question.
        QTRY_COMPARE(fixture.prompts.remaining(), 0);
        QCOMPARE(fixture.prompts.asked().last().title, u"certificate_replace_question"_s);
        QCOMPARE(CertificatePinStore(fixture.profile.settings()).pinFor(url), a);
        QCOMPARE(page->reloads, 0);

        fixture.prompts.script(true);
        trust.trustCurrent();
        QTRY_COMPARE(page->reloads, 1);
        // Comparing the whole list shows that b took the place of a under the same origin and was
        // not added beside it.
        QCOMPARE(CertificatePinStore(fixture.profile.settings()).trusted(),
            (QList<TrustedCertificate> { { u"https://192.168.1.5:8006"_s, b } }));
    }

    // What the panel shows follows the selected tab.
    void panelFollowsTheCurrentTab()
    {
        Fixture fixture;
        FakeBrowserHandle *refused = fixture.open(u"https://192.168.1.5:8006/"_s);
        Fixture::refuse(refused, refusal(u"https://192.168.1.5:8006/"_s, a));
        const QString refusedTab = fixture.shell->currentTabId();
        fixture.open(u"https://192.168.1.6/"_s);
        QVERIFY(!fixture.trust().refused());
        // No new refusal is reported here, so the first tab's must have been kept while the other
        // was selected.
        fixture.shell->_selectTab(refusedTab);
        QVERIFY(fixture.trust().refused());
        QCOMPARE(fixture.trust().origin(), u"https://192.168.1.5:8006"_s);
    }
};

QTEST_MAIN(TestCertificateTrust)
#include "tst_certificate_trust.moc"
