// The home shell's administration hooks on the real shell with fake pages: applied changes reload
// the dashboard tabs only, and changed mappings are checked, stored, published to the agent on
// loopback and taken over by the shell.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "home/home_shell.h"
#include "homepage_admin/homepage_administration.h"
#include "services/app_storage.h"
#include "support/fake_browser_handle.h"
#include "support/fixture_agent.h"
#include "support/paired_agent.h"
#include "support/scripted_dialog_host.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"
#include "vault/vault_repository.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// JSON values compared whole, both shown when they differ.
#define QCOMPARE_JSON(actual, expected)                                                                    \
    QVERIFY2(OrderedJson(actual) == OrderedJson(expected),                                                  \
        QByteArray(json::dump(OrderedJson(actual)) + " != " + json::dump(OrderedJson(expected))).constData())

namespace {

const QString home = u"http://192.168.1.2:3000/"_s;

QString refusedHttps()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return u"https://127.0.0.1:"_s + QString::number(server.serverPort()) + u'/';
}

// A shell restored with a home tab and a service tab (the agent's own listener, which answers),
// fake pages, and an unlocked vault that may hold the agent's connection.
struct Fixture
{
    TempProfile profile;
    FixtureAgent agent { "0123456789abcdef0123456789abcdef" };
    PairedAgent paired { agent };
    AppStrings strings { u"en"_s };
    VaultRepository repository { [this] { return profile.dataDir(); } };
    VaultSession session;
    ScriptedPromptService prompts;
    ScriptedDialogHost dialogs;
    MessageChannel messages;
    QStringList posted;
    std::unique_ptr<HomeShell> shell;

    explicit Fixture(bool connected)
    {
        if (!paired.start())
            qFatal("the fixture agent did not start");
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
        if (connected) {
            session.data.homepageAgent
                = HomepageAgentConnection { refusedHttps(), agent.url().toString(), QString::fromLatin1(agent.token()) };
        }
        QObject::connect(&messages, &MessageChannel::messagePosted, [this](const QString &text) { posted.append(text); });
        AppStorage storage(profile.settings());
        storage.save(home, u"h"_s,
            { BrowserTab { u"h"_s, u"Home"_s, home, true }, BrowserTab { u"s"_s, u"Agent"_s, agent.url().toString(), false } });

        HomeShell::Configuration configuration;
        configuration.repository = &repository;
        configuration.session = &session;
        HomeShell::Services services;
        services.preferences = &profile.settings();
        services.strings = &strings;
        services.paneFactory = FakeBrowserHandle::factory();
        services.agentRequestTimeout = 5s;
        services.credentials = { &prompts, &messages, &dialogs, 20ms };
        // The manager publishes mappings through the server settings, which speak on this channel.
        services.serverSettings.prompts = &prompts;
        services.serverSettings.messages = &messages;
        services.serverSettings.dialogs = &dialogs;
        shell = std::make_unique<HomeShell>(std::move(configuration), std::move(services));
        shell->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shell->loading(), 10000); }();
    }

    FakeBrowserHandle *page(const QString &tabId) const
    {
        return dynamic_cast<FakeBrowserHandle *>(shell->tabList().paneAt(shell->tabList().indexOf(tabId)));
    }
};

} // namespace

class TestHomepageAdminHooks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appliedChangesRecheckTheDashboardTabs();
    void mappingsReachTheShellAndTheAgent();
    void sharedAddressStoresNothing();
    void unstoredMappingsGoNoFurther();
};

void TestHomepageAdminHooks::appliedChangesRecheckTheDashboardTabs()
{
    Fixture f(false);
    f.shell->_newHomeTab();
    QCOMPARE(f.shell->tabList().count(), 3);
    f.shell->homepageAdmin()->_recheckHomepageAfterConfiguration();
    QTRY_COMPARE(f.page(u"h"_s)->dashboardRechecks, 1);
    QCOMPARE(f.page(f.shell->currentTabId())->dashboardRechecks, 1);
    QCOMPARE(f.page(u"s"_s)->dashboardRechecks, 0);
}

void TestHomepageAdminHooks::mappingsReachTheShellAndTheAgent()
{
    Fixture f(true);
    const QList<ServiceEndpointMapping> mappings { { u"1"_s, u"Plex"_s, u"http://192.168.1.20:32400"_s,
        u"https://plex.tail1234.ts.net"_s } };
    awaitBlocking(f.shell->homepageAdmin()->_saveHomepageServiceMappings(mappings));

    QCOMPARE(f.shell->serviceMappings(), mappings);
    QCOMPARE(AppStorage(f.profile.settings()).load().experience.serviceMappings, mappings);
    // The household's other devices get them through the agent, with the revision it gave.
    QCOMPARE(f.agent.requestCount(u"/v1/endpoints/preview"_s), 1);
    QCOMPARE_JSON(f.agent.endpoints["configured"], true);
    QCOMPARE_JSON(f.agent.endpoints["homeUrl"], home.toStdString());
    QCOMPARE_JSON(f.agent.endpoints["serviceMappings"], OrderedJson::array({ mappings.first().toJson() }));
    QVERIFY(f.posted.isEmpty());

    // An agent that refuses leaves the mappings stored here, and says so.
    f.agent.setAnswer("PUT", u"/v1/endpoints"_s, FixtureAgent::Answer::error(u"Confirmation explicite requise."_s, 400));
    awaitBlocking(f.shell->homepageAdmin()->_saveHomepageServiceMappings({}));
    QVERIFY(f.shell->serviceMappings().isEmpty());
    QCOMPARE(f.posted, QStringList { f.strings.text(u"shared_network_sync_failed"_s) });
}

void TestHomepageAdminHooks::sharedAddressStoresNothing()
{
    Fixture f(true);
    const QMap<QString, QVariant> before = storedSettings(f.profile.settings());
    const QList<ServiceEndpointMapping> mappings {
        { u"1"_s, u"Plex"_s, u"http://192.168.1.20:32400"_s, QString() },
        { u"2"_s, u"Plex again"_s, u"http://192.168.1.20:32400/web"_s, QString() },
    };
    QVERIFY_THROWS_EXCEPTION(
        FormatException, awaitBlocking(f.shell->homepageAdmin()->_saveHomepageServiceMappings(mappings)));
    QCOMPARE(storedSettings(f.profile.settings()), before);
    QVERIFY(f.shell->serviceMappings().isEmpty());
    QCOMPARE(f.agent.requestCount(u"/v1/endpoints"_s), 1); // the read at start only
}

// Mappings the settings file did not take (a folder stands where it was) are refused with the
// failed save's message: neither the shell nor the household's other devices get them.
void TestHomepageAdminHooks::unstoredMappingsGoNoFurther()
{
    Fixture f(true);
    QVERIFY(QFile::remove(f.profile.settingsPath()));
    QVERIFY(QDir().mkpath(f.profile.settingsPath()));
    const QList<ServiceEndpointMapping> mappings { { u"1"_s, u"Plex"_s, u"http://192.168.1.20:32400"_s,
        u"https://plex.tail1234.ts.net"_s } };
    QString failure;
    try {
        awaitBlocking(f.shell->homepageAdmin()->_saveHomepageServiceMappings(mappings));
    } catch (const AppException &error) {
        failure = error.message();
    }
    QCOMPARE(failure, u"settings_save_failed"_s);
    QVERIFY(f.shell->serviceMappings().isEmpty());
    QCOMPARE(f.agent.requestCount(u"/v1/endpoints/preview"_s), 0);
    QVERIFY(f.posted.isEmpty());
}

QTEST_MAIN(TestHomepageAdminHooks)
#include "tst_homepage_admin_hooks.moc"
