// The agent setup dialog (proposed addresses, the token rule, Test and save against the fixture
// agent) and the shell's administration hooks: opening the manager, storing changed mappings and
// reloading the dashboard pages.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "homepage_admin/homepage_administration.h"
#include "homepage_admin/homepage_agent_setup_dialog.h"
#include "homepage_admin/homepage_manager_page.h"
#include "core/certificate_pin.h"
#include "services/app_storage.h"
#include "services/certificate_pin_store.h"
#include "support/fake_browser_handle.h"
#include "support/fixture_agent.h"
#include "support/scripted_dialog_host.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"
#include "vault/vault_repository.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Thirty-two characters, a length the dialog accepts: the pairing rows show that its first 31 are
// turned away as incomplete before any request. Shorten it and the tests stop at that check
// instead of reaching the agent.
const QString token32 = u"0123456789abcdef0123456789abcdef"_s;

// Yields an https address that refuses connections. Port 0 lets the system pick a free port, the
// number is read while the server still listens, and the server closes as the function returns.
// Tests put it in the main address field, so that field is well formed while the answer has to
// come from the local one.
QString refusedHttps()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return u"https://127.0.0.1:"_s + QString::number(server.serverPort()) + u'/';
}

// A fixture agent that serves a certificate of its own, as the real agent does: nothing trusts it
// until it is pinned, and the pin store is the test's own.
struct OwnCertificateAgent
{
    // Declaration order matters here: the pin store is built on this profile's settings, so the
    // profile has to come first and is destroyed last.
    TempProfile profile;
    CertificatePinStore pins { profile.settings() };
    QSslConfiguration tls = selfSignedServerConfiguration();
    FixtureAgent agent;

    // Builds an agent that demands the given token, gives it the certificate before it starts to
    // listen, and installs the pin store last. A failed start aborts the process, because a failed
    // check inside a constructor would let the test carry on without an agent.
    explicit OwnCertificateAgent(const QString &token)
        : agent(token.toLatin1())
    {
        agent.useTls(tls);
        if (!agent.start())
            qFatal("the fixture agent did not start");
        CertificatePinStore::install(&pins);
    }
    // Takes the pin store out of its process-wide place before the member itself is destroyed;
    // otherwise the next test would reach a dangling pointer.
    ~OwnCertificateAgent() { CertificatePinStore::install(nullptr); }

    [[nodiscard]] QString fingerprint() const { return certificateFingerprint(tls.localCertificate()); }
    // Writes the one-line text that setPairingText() reads. With no fingerprint given it names the
    // agent's own certificate; passing another one simulates a text whose certificate does not
    // match what the agent presents.
    [[nodiscard]] QString pairingText(const QString &token, const QString &sha256 = {}) const
    {
        return u"oakharbor-pair address="_s + agent.url().toString() + u" token="_s + token + u" sha256="_s
            + (sha256.isEmpty() ? fingerprint() : sha256);
    }
};

// Gives the dialog a duration of five seconds, the same figure AdminFixture sets as
// agentRequestTimeout, so a silent agent cannot hold up the run for long.
HomepageAgentSetupDialog::Services quick()
{
    return { 5s };
}

} // namespace

// The first half drives the dialog alone: fill the fields, run _testAndSave() to its end with
// awaitBlocking(), then look at the dialog, the agent's request log and the pin store. The second
// half goes through AdminFixture, whose callbacks record what the administration asks of the
// shell. A slot with a _data twin runs once for each row of that twin.
class TestHomepageAgentSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void proposals_data();
    void proposals();
    void savingTheLocalProposal();
    void plainAddressIsRefused_data();
    void plainAddressIsRefused();
    void pairingText_data();
    void pairingText();
    void typedAddressNeedsTheFingerprintConfirmed_data();
    void typedAddressNeedsTheFingerprintConfirmed();
    void editingShowsTheStoredValues();
    void cancelledSetupOpensNoPage();
    void setupThenManagerPage();
    void savingMappings();
    void sharedAddressStoresNothing();
    void recheckAfterConfiguration();
};

// The columns hold the two dashboard addresses going in and the two agent addresses expected out.
// In these rows a private host is proposed as https on port 3001 in the local field, and a host
// that is not private as https on port 13001 in the main field. An empty expectation means no
// proposal.
void TestHomepageAgentSetup::proposals_data()
{
    QTest::addColumn<QString>("homeUrl");
    QTest::addColumn<QString>("localHomeUrl");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("localUrl");
    QTest::newRow("dashboard on the home network")
        << u"http://192.168.1.10:3000/"_s << QString() << QString() << u"https://192.168.1.10:3001"_s;
    QTest::newRow("Tailscale dashboard with a private local one")
        << u"https://nas.tail1234.ts.net/"_s << u"http://192.168.1.10:3000/"_s
        << u"https://nas.tail1234.ts.net:13001"_s << u"https://192.168.1.10:3001"_s;
    QTest::newRow(".local host counts as private")
        << u"http://nas.local:3000/"_s << QString() << QString() << u"https://nas.local:3001"_s;
    // The second address is offered as the local one but its host is public, so it yields no local
    // proposal. What counts is the kind of host, not the argument it arrives in.
    QTest::newRow("public dashboard, public local address")
        << u"https://home.example.org/"_s << u"https://other.example.org/"_s << u"https://home.example.org:13001"_s
        << QString();
    QTest::newRow("nothing usable") << u"not an address"_s << QString() << QString() << QString();
}

void TestHomepageAgentSetup::proposals()
{
    QFETCH(QString, homeUrl);
    QFETCH(QString, localHomeUrl);
    // No stored connection is passed, so the fields start from proposals derived from the two
    // dashboard addresses. With a stored one they show its values instead, as
    // editingShowsTheStoredValues() checks.
    HomepageAgentSetupDialog dialog(homeUrl, localHomeUrl, std::nullopt, quick());
    QTEST(dialog.url(), "url");
    QTEST(dialog.localUrl(), "localUrl");
    QCOMPARE(dialog.token(), QString());
    QVERIFY(dialog.tokenHidden());
    // The token typed must not be lost to a stray press outside the dialog.
    QVERIFY(!dialog.closesOnPressOutside());
}

// Checks how the fields are normalised when read, without any network traffic: the blanks around
// the token are dropped, and the proposal ending in ":3001" comes back as ":3001/".
void TestHomepageAgentSetup::savingTheLocalProposal()
{
    HomepageAgentSetupDialog dialog(u"http://192.168.1.10:3000/"_s, QString(), std::nullopt, quick());
    dialog.setToken(u"  "_s + token32 + u"  "_s);
    const HomepageAgentConnection connection = dialog._connectionFromFields();
    QCOMPARE(connection.localUrl, u"https://192.168.1.10:3001/"_s);
    // Without a Tailscale name the agent is reached on the home network only.
    QCOMPARE(connection.url, QString());
    QCOMPARE(connection.token, token32);
}

// Whoever answers at a plain address would read the token: the dialog refuses it with the reason
// and sends nothing.
void TestHomepageAgentSetup::plainAddressIsRefused_data()
{
    QTest::addColumn<bool>("local");
    QTest::newRow("local address") << true;
    QTest::newRow("main address") << false;
}

// The agent here runs without TLS and does listen, so a request sent by mistake would be received
// and counted. That makes the zero in its request log meaningful.
void TestHomepageAgentSetup::plainAddressIsRefused()
{
    QFETCH(bool, local);
    FixtureAgent agent(token32.toLatin1());
    QVERIFY(agent.start());
    HomepageAgentSetupDialog dialog(QString(), QString(), std::nullopt, quick());
    if (local) {
        // The main field gets a well-formed https address, which leaves the plain local address as
        // the reason for the refusal.
        dialog.setUrl(refusedHttps());
        dialog.setLocalUrl(agent.url().toString());
    } else {
        dialog.setUrl(agent.url().toString());
    }
    dialog.setToken(token32);
    awaitBlocking(dialog._testAndSave());
    QCOMPARE(dialog.errorMessage(), u"agent_plain_http"_s);
    QCOMPARE(agent.requests().size(), 0);
    // The dialog stays open after a refusal, so the user can correct the address without typing
    // the token again.
    QVERIFY(!dialog.isClosed());
}

// The pairing text fills the address and token and pins the certificate it names; a token cut
// short, a refused token or a certificate that is not the one named leave nothing pinned.
void TestHomepageAgentSetup::pairingText_data()
{
    QTest::addColumn<QString>("token"); // the agent's is token32
    QTest::addColumn<bool>("otherFingerprint");
    QTest::addColumn<QString>("error"); // "": saved
    QTest::addColumn<int>("requests");
    QTest::newRow("paired") << token32 << false << QString() << 1;
    // Cut to 31 characters, the token fails the dialog's own length check, hence zero requests.
    // The next row's 40 characters pass that check, so the agent itself has to refuse them and one
    // request is counted.
    QTest::newRow("token cut short") << token32.first(31) << false << u"token_incomplete"_s << 0;
    QTest::newRow("token refused") << QString(40, u'x') << false << u"Authentification requise."_s << 1;
    QTest::newRow("another certificate answers")
        << token32 << true << u"Le certificat de ce service a changé."_s << 0;
}

void TestHomepageAgentSetup::pairingText()
{
    QFETCH(QString, token);
    QFETCH(bool, otherFingerprint);
    QFETCH(QString, error);
    QFETCH(int, requests);
    OwnCertificateAgent own(token32);
    // Both dashboard addresses are empty, so no proposal fills the fields and whatever the local
    // address shows later comes from the pairing text.
    HomepageAgentSetupDialog dialog(QString(), QString(), std::nullopt, quick());
    dialog.setUrl(refusedHttps());
    // A second self-signed configuration supplies the fingerprint of a certificate the agent does
    // not present. The test relies on each call producing a different certificate.
    const QString other = certificateFingerprint(selfSignedServerConfiguration().localCertificate());
    // As a terminal copies it: wrapped, with blanks around.
    dialog.setPairingText(u"\n  "_s + own.pairingText(token, otherFingerprint ? other : QString()).replace(u" token"_s, u"\n token"_s));
    QCOMPARE(dialog.localUrl(), own.agent.url().toString());
    QCOMPARE(dialog.token(), token);
    awaitBlocking(dialog._testAndSave());

    QCOMPARE(dialog.errorMessage(), error);
    // For the mismatched certificate this is zero: the connection is given up during the TLS
    // handshake, before the request carrying the token could be sent.
    QCOMPARE(own.agent.requestCount(u"/v1/health"_s), requests);
    QCOMPARE(dialog.isClosed(), error.isEmpty());
    // A certificate other than the one the text names is never offered for trust.
    QCOMPARE(dialog.pendingFingerprint(), QString());
    // The pin must exist exactly when the save succeeded. A refused token therefore leaves no pin
    // either, although the certificate itself matched the text.
    QCOMPARE(own.pins.pinFor(own.agent.url().toString()), error.isEmpty() ? own.fingerprint() : QString());
    if (error.isEmpty())
        QCOMPARE(dialog.result()->localUrl, own.agent.url().toString());

    // Unusable pairing text: a plain http address, a one-character token and a fingerprint far too
    // short. The same dialog is used again, so the outcome depends on how the first attempt ended.
    dialog.setPairingText(u"oakharbor-pair address=http://10.0.0.5:3001/ token=x sha256=00"_s);
    awaitBlocking(dialog._testAndSave());
    // After a successful save the dialog is closed and the second attempt reports nothing. In the
    // failed rows the dialog is still open, and the new error replaces the earlier one.
    QCOMPARE(dialog.errorMessage(), error.isEmpty() ? QString() : u"pairing_text_invalid"_s);
}

// Typed in, the address shows its certificate's fingerprint first (marked when it replaces the one
// trusted before: a new certificate on the server, or someone else); the token leaves only once
// the user confirmed it.
void TestHomepageAgentSetup::typedAddressNeedsTheFingerprintConfirmed_data()
{
    QTest::addColumn<bool>("replaces");
    QTest::newRow("new") << false;
    QTest::newRow("changed") << true;
}

// Runs the two steps of trusting a typed address. The first _testAndSave() ends with a pending
// fingerprint, no request and an unchanged pin; the second, called with true, stands for the
// user's confirmation, stores the pin and sends the token.
void TestHomepageAgentSetup::typedAddressNeedsTheFingerprintConfirmed()
{
    QFETCH(bool, replaces);
    OwnCertificateAgent own(token32);
    const QString before = certificateFingerprint(selfSignedServerConfiguration().localCertificate());
    // For the "changed" row another certificate is pinned to this address beforehand, so the
    // agent's real one counts as a replacement.
    if (replaces)
        QVERIFY(own.pins.trust(own.agent.url().toString(), before));
    HomepageAgentSetupDialog dialog(QString(), QString(), std::nullopt, quick());
    QSignalSpy pending(&dialog, &HomepageAgentSetupDialog::pendingChanged);
    dialog.setUrl(refusedHttps());
    dialog.setLocalUrl(own.agent.url().toString());
    dialog.setToken(token32);
    awaitBlocking(dialog._testAndSave());
    QCOMPARE(dialog.errorMessage(),
        replaces ? u"Le certificat de ce service a changé."_s
                 : u"Le certificat du compagnon n’est pas approuvé sur cet appareil."_s);
    // The dialog exposes the fingerprint in its display form, while the pin store is compared with
    // the plain form further down. The two are not interchangeable.
    QCOMPARE(dialog.pendingFingerprint(), displayedFingerprint(own.fingerprint()));
    QCOMPARE(dialog.pendingAddress(), own.agent.url().toString());
    QCOMPARE(dialog.pendingReplaces(), replaces);
    QCOMPARE(pending.size(), 1);
    QCOMPARE(own.agent.requests().size(), 0);
    // Until the confirmation, the earlier pin stays in force, or there is still none. Merely
    // seeing a certificate must not change what is trusted.
    QCOMPARE(own.pins.pinFor(own.agent.url().toString()), replaces ? before : QString());

    awaitBlocking(dialog._testAndSave(true));
    QCOMPARE(dialog.errorMessage(), QString());
    QVERIFY(dialog.isClosed());
    QCOMPARE(own.agent.requestCount(u"/v1/health"_s), 1);
    QCOMPARE(own.pins.pinFor(own.agent.url().toString()), own.fingerprint());
}

void TestHomepageAgentSetup::editingShowsTheStoredValues()
{
    const HomepageAgentConnection stored { u"https://agent.example.org/"_s, u"http://10.0.0.5:3001/"_s, token32 };
    // The dashboard addresses would give proposals of their own; the stored connection has to win
    // over both. Only the scheme of its local address is changed, while host and port 3001 are
    // kept.
    HomepageAgentSetupDialog dialog(u"https://nas.tail1234.ts.net/"_s, u"http://192.168.1.10:3000/"_s, stored, quick());
    QCOMPARE(dialog.url(), stored.url);
    // The agent serves its own certificate where older setups spoke plain HTTP.
    QCOMPARE(dialog.localUrl(), u"https://10.0.0.5:3001/"_s);
    QCOMPARE(dialog.token(), stored.token);
    dialog.toggleToken();
    QVERIFY(!dialog.tokenHidden());
}

// The administration of a shell that lends an unlocked vault, its addresses and mappings, and
// records what it is asked to do.
struct AdminFixture
{
    // The administration holds pointers to the members below and its callbacks capture this
    // fixture. It is declared last and so destroyed first, while everything it refers to still
    // exists; keep new members above it.
    TempProfile profile;
    AppStrings strings { u"en"_s };
    VaultRepository repository { [this] { return profile.dataDir(); } };
    VaultSession session;
    ScriptedPromptService prompts;
    ScriptedDialogHost dialogs;
    MessageChannel messages;
    // The third address is the dashboard as currently resolved, here the local one although the
    // configured main address is a Tailscale name. Keeping them different lets the tests tell
    // which of the two is used: the setup dialog proposes from the resolved one, publishing takes
    // the configured one.
    HomepageAdministration::ShellState state { u"https://nas.tail1234.ts.net/"_s, u"http://192.168.1.10:3000/"_s,
        u"http://192.168.1.10:3000/"_s, true, DisplayProfile::tablet, {} };
    QList<QList<ServiceEndpointMapping>> adopted;
    QList<QList<ServiceEndpointMapping>> authorized;
    QStringList published;
    int refreshes = 0;
    QList<FakeBrowserHandle *> homePages;
    std::unique_ptr<HomepageAdministration> admin;

    AdminFixture()
    {
        // Key and salt are enough to make the session count as unlocked without a password. Tests
        // later open the saved vault again with this same key.
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
        HomepageAdministration::Shell shell;
        shell.repository = &repository;
        shell.session = &session;
        // Returns a fresh copy of the state at each call, so a test can change a field between two
        // operations and have the next one see it.
        shell.state = [this] { return state; };
        shell.homePages = [this] { return QList<BrowserHandle *>(homePages.cbegin(), homePages.cend()); };
        shell.setServiceMappings = [this](QList<ServiceEndpointMapping> mappings) { adopted.append(mappings); };
        shell.authorizeMappedCredentialOrigins = [this](QList<ServiceEndpointMapping> mappings) -> QCoro::Task<> {
            authorized.append(mappings);
            co_return;
        };
        shell.refreshNetworkEndpoint = [this]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        };
        // As simple as the settings dialog's: different ids may not share an origin.
        shell.validateServiceMappings = [](const QList<ServiceEndpointMapping> &mappings) {
            // Remembers which mapping id first claimed each origin. An id may repeat its own
            // origin, for example when its local and remote addresses agree; a second id claiming
            // it throws, and the save must then stop before storing anything.
            QHash<QString, QString> owners;
            for (const ServiceEndpointMapping &mapping : mappings) {
                for (const QString &origin : mapping.origins()) {
                    if (owners.contains(origin) && owners.value(origin) != mapping.id)
                        throw FormatException(u"unique_service_address"_s);
                    owners.insert(origin, mapping.id);
                }
            }
        };
        shell.publishSharedEndpointConfiguration = [this](bool automatic, QString home, QString local,
                                                       QList<ServiceEndpointMapping> mappings) -> QCoro::Task<> {
            // Flattens one call into a single line for comparison: mode, main address, local
            // address and number of mappings, such as "auto", two addresses and "1".
            published.append(QStringList { automatic ? u"auto"_s : u"manual"_s, home, local,
                QString::number(mappings.size()) }
                                 .join(u' '));
            co_return;
        };
        HomepageAdministration::Services services;
        services.preferences = &profile.settings();
        services.prompts = &prompts;
        services.dialogs = &dialogs;
        services.messages = &messages;
        services.strings = &strings;
        services.agentRequestTimeout = 5s;
        admin = std::make_unique<HomepageAdministration>(std::move(shell), std::move(services));
    }
};

void TestHomepageAgentSetup::cancelledSetupOpensNoPage()
{
    AdminFixture f;
    f.dialogs.script([](DialogController *dialog) {
        auto *setup = qobject_cast<HomepageAgentSetupDialog *>(dialog);
        QVERIFY(setup);
        // Proposed from the dashboard the shell shows now.
        QCOMPARE(setup->url(), QString());
        QCOMPARE(setup->localUrl(), u"https://192.168.1.10:3001"_s);
        setup->close();
    });
    // This can be awaited to its end because cancelling the setup ends the coroutine. When a page
    // opens, the coroutine lasts until that page closes, as setupThenManagerPage() shows.
    awaitBlocking(f.admin->_showHomepageManager());
    QVERIFY(!f.admin->page());
    QVERIFY(!f.session.data.homepageAgent);
    // Cancelling must leave the disk alone as well: the repository has not even created its vault
    // file.
    QVERIFY(!QFile::exists(QDir(f.profile.dataDir()).filePath(VaultRepository::fileName)));
    // Asking again shows the dialog again.
    f.dialogs.script([](DialogController *dialog) { dialog->close(); });
    awaitBlocking(f.admin->_showHomepageManager());
    QCOMPARE(f.dialogs.shown().size(), 2);
}

void TestHomepageAgentSetup::setupThenManagerPage()
{
    AdminFixture f;
    OwnCertificateAgent own(token32);
    FixtureAgent &agent = own.agent;
    const QString https = refusedHttps();
    f.dialogs.script([&](DialogController *dialog) {
        auto *setup = qobject_cast<HomepageAgentSetupDialog *>(dialog);
        QVERIFY(setup);
        setup->setUrl(https);
        setup->setPairingText(own.pairingText(token32));
        // Starts the test and save without waiting, as a button would. The dialog then closes by
        // itself on success, and the administration goes on to open the page.
        setup->testAndSave();
    });
    QSignalSpy pageChanged(f.admin.get(), &HomepageAdministration::pageChanged);
    bool finished = false;
    // The returned task ends only when the manager page closes. Blocking on it here would never
    // return, since this test closes the page itself further down, so its end is noted in a flag.
    QCoro::connect(f.admin->_showHomepageManager(), f.admin.get(), [&finished] { finished = true; });
    QTRY_VERIFY(f.admin->page());
    HomepageManagerPage *page = f.admin->page();
    QTRY_VERIFY(page->hasConfiguration());

    const HomepageAgentConnection expected { https, agent.url().toString(), token32 };
    QCOMPARE(f.session.data.homepageAgent, expected);
    // Reads the vault back from disk with the session's key. The check before it proves only that
    // the session in memory was changed.
    const VaultSession onDisk = awaitBlocking(f.repository.unlockWithSecretKey(f.session.key.view()));
    QCOMPARE(onDisk.data.homepageAgent, expected);

    // The page's applied changes reach the dashboard pages.
    auto *home = new FakeBrowserHandle({}, f.admin.get());
    f.homePages = { home };
    f.prompts.script(true);
    const HomepageService plex = page->configuration()->groups.first().services.first();
    awaitBlocking(page->_previewAndApply(u"delete"_s, plex));
    // A change made on the page makes the dashboard page check itself again rather than reload.
    // The call arrives through the event loop, hence the wait.
    QTRY_COMPARE(home->dashboardRechecks, 1);
    QCOMPARE(home->reloads, 0);

    QVERIFY(!finished);
    page->close();
    QTRY_VERIFY(finished);
    QVERIFY(!f.admin->page());
    // One signal for the page appearing and one for it going away.
    QCOMPARE(pageChanged.size(), 2);
    // With a connection stored, the next opening goes straight to the page.
    f.admin->open();
    QTRY_VERIFY(f.admin->page());
    QCOMPARE(f.dialogs.shown().size(), 1);
    f.admin->page()->close();
}

void TestHomepageAgentSetup::savingMappings()
{
    AdminFixture f;
    const QList<ServiceEndpointMapping> mappings { { u"1"_s, u"Plex"_s, u"http://192.168.1.20:32400"_s,
        u"https://plex.tail1234.ts.net"_s } };
    awaitBlocking(f.admin->_saveHomepageServiceMappings(mappings));

    // Loads through a new AppStorage, so the values come from the settings themselves. The
    // addresses, network mode and display profile are saved along with the mappings, taken from
    // the shell's state.
    const ExperienceSettings stored = AppStorage(f.profile.settings()).load().experience;
    QCOMPARE(stored.serviceMappings, mappings);
    QCOMPARE(stored.localHomeUrl, f.state.localHomeUrl);
    QCOMPARE(stored.automaticNetwork, true);
    QCOMPARE(stored.displayProfile, DisplayProfile::tablet);
    QCOMPARE(f.authorized, QList<QList<ServiceEndpointMapping>> { mappings });
    // The configured dashboard address is published, not the resolved one.
    QCOMPARE(f.published, QStringList { u"auto https://nas.tail1234.ts.net/ http://192.168.1.10:3000/ 1"_s });
    QCOMPARE(f.adopted, QList<QList<ServiceEndpointMapping>> { mappings });
    QTRY_COMPARE(f.refreshes, 1);

    // Without automatic network selection the open tabs stay where they are.
    f.state.automaticNetwork = false;
    // An empty list is a valid save and is adopted like any other. With automatic selection off,
    // the refresh count has to stay at one.
    awaitBlocking(f.admin->_saveHomepageServiceMappings({}));
    QCOMPARE(f.adopted.size(), 2);
    // Lets the event loop run for a moment, so that a refresh queued by mistake would show up in
    // the count.
    QTest::qWait(20);
    QCOMPARE(f.refreshes, 1);
}

void TestHomepageAgentSetup::sharedAddressStoresNothing()
{
    AdminFixture f;
    const QMap<QString, QVariant> before = storedSettings(f.profile.settings());
    // The two remote addresses look different but share one origin: host names ignore case, 443 is
    // the default https port, and the path "/x" is not part of an origin.
    const QList<ServiceEndpointMapping> mappings {
        { u"1"_s, u"Plex"_s, u"http://192.168.1.20:32400"_s, u"https://plex.tail1234.ts.net"_s },
        { u"2"_s, u"Other"_s, u"http://192.168.1.21"_s, u"https://PLEX.tail1234.ts.net:443/x"_s },
    };
    QVERIFY_THROWS_EXCEPTION(FormatException, awaitBlocking(f.admin->_saveHomepageServiceMappings(mappings)));
    // Compares the complete settings, not just the mappings, so a partial write ahead of the
    // validation would be noticed.
    QCOMPARE(storedSettings(f.profile.settings()), before);
    QVERIFY(f.authorized.isEmpty());
    QVERIFY(f.published.isEmpty());
    QVERIFY(f.adopted.isEmpty());
}

void TestHomepageAgentSetup::recheckAfterConfiguration()
{
    AdminFixture f;
    auto *first = new FakeBrowserHandle({}, f.admin.get());
    auto *second = new FakeBrowserHandle({}, f.admin.get());
    f.homePages = { first, second };
    // Returns before the pages have been told, so the first check waits. The second page is
    // compared without waiting: both have to be reached in the same pass.
    f.admin->_recheckHomepageAfterConfiguration();
    QTRY_COMPARE(first->dashboardRechecks, 1);
    QCOMPARE(second->dashboardRechecks, 1);
    QCOMPARE(first->reloads + second->reloads, 0);
}

QTEST_GUILESS_MAIN(TestHomepageAgentSetup)
#include "tst_homepage_agent_setup.moc"
