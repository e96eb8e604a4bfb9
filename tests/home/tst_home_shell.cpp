// The home shell's tab set against fake pages, loopback servers standing for the dashboard and
// the services, and the fixture agent. Every address the shell may probe is on 127.0.0.0/8:
// the "remote" addresses are other loopback hosts on ports where nothing listens.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "home/home_shell.h"
#include "home/vault_transfer_opener.h"
#include "platform/fake_network_interfaces.h"
#include "platform/fake_network_monitor.h"
#include "services/app_storage.h"
#include "support/fake_browser_handle.h"
#include "support/scripted_dialog_host.h"
#include "support/fixture_agent.h"
#include "support/paired_agent.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"
#include "support/test_http_server.h"
#include "vault/vault_repository.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A port on this machine where nothing listens: connections are refused at once.
quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString refusedUrl(const QString &host = u"127.0.0.1"_s, const QString &path = u"/"_s)
{
    return u"http://"_s + host + u':' + QString::number(refusedPort()) + path;
}

QString urlOf(const TestHttpServer &server, const QString &path = u"/"_s)
{
    return server.url(path).toString();
}

BrowserTab storedTab(const QString &id, const QString &title, const QString &url, bool isHome = false)
{
    BrowserTab tab;
    tab.id = id;
    tab.title = title;
    tab.url = url;
    tab.isHome = isHome;
    return tab;
}

std::unique_ptr<TestHttpServer> startedServer()
{
    auto server = std::make_unique<TestHttpServer>();
    if (!server->start())
        qFatal("a loopback server did not start");
    return server;
}

// The shell's surroundings: a private settings file and data folder, an unlocked vault that
// lives only in memory until something saves it, fake pages, and counters for the gate's
// callbacks.
struct Fixture
{
    TempProfile profile;
    AppStrings strings;
    VaultRepository repository { [this] { return profile.dataDir(); } };
    VaultSession session;
    int activity = 0;
    int locks = 0;
    bool panesReadyAtOnce = true;
    std::chrono::milliseconds saveDelay { 350 };
    std::chrono::milliseconds networkInterval { 45s };
    std::chrono::milliseconds wallBannerDuration { 1600ms };
    // The transfer page's services; none by default: no transfer.
    VaultTransferServices transfer;
    FakeNetworkMonitor networkMonitor;
    std::chrono::milliseconds networkSettle { 100ms };
    // Given to the shell as its questions when set; none by default.
    ScriptedPromptService *prompts = nullptr;
    std::unique_ptr<HomeShell> shell;

    explicit Fixture(const QString &language = u"en"_s)
        : strings(language)
    {
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
    }

    void store(const QString &homeUrl, const QList<BrowserTab> &tabs,
        const std::optional<QString> &selected = {}, const ExperienceSettings &experience = {})
    {
        AppStorage storage(profile.settings());
        storage.save(homeUrl, selected, tabs);
        storage.saveExperienceSettings(experience);
    }

    // The usual pair: the home tab "h" on `homeUrl` and a service tab "s" on `serviceUrl`.
    void storeHomeAndService(const QString &homeUrl, const QString &serviceUrl, const QString &selected)
    {
        store(homeUrl, { storedTab(u"h"_s, u"Home"_s, homeUrl, true), storedTab(u"s"_s, u"S"_s, serviceUrl) },
            selected);
    }

    // Three tabs on one server: Home "h" at its root, Alpha "a" and Beta "b".
    void storeHomeAlphaBeta(const TestHttpServer &server, const QString &selected)
    {
        const QString home = urlOf(server);
        store(home,
            { storedTab(u"h"_s, u"Home"_s, home, true), storedTab(u"a"_s, u"Alpha"_s, urlOf(server, u"/a"_s)),
                storedTab(u"b"_s, u"Beta"_s, urlOf(server, u"/b"_s)) },
            selected);
    }

    HomeShell &make()
    {
        HomeShell::Configuration configuration;
        configuration.repository = &repository;
        configuration.session = &session;
        configuration.onActivity = [this] { ++activity; };
        configuration.onLock = [this] { ++locks; };
        HomeShell::Services services;
        services.preferences = &profile.settings();
        services.strings = &strings;
        services.paneFactory = FakeBrowserHandle::factory(panesReadyAtOnce);
        services.probeTimings = { 1000ms, 1000ms, 1000ms };
        services.saveDelay = saveDelay;
        services.networkInterval = networkInterval;
        services.wallBannerDuration = wallBannerDuration;
        services.transfer = transfer;
        services.agentRequestTimeout = 5s;
        services.networkMonitor = &networkMonitor;
        services.networkSettle = networkSettle;
        services.credentials.prompts = prompts;
        services.serverSettings.prompts = prompts;
        shell = std::make_unique<HomeShell>(std::move(configuration), std::move(services));
        return *shell;
    }

    // Made and restored.
    HomeShell &start()
    {
        make();
        shell->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shell->loading(), 15000); }();
        return *shell;
    }

    [[nodiscard]] FakeBrowserHandle *page(int row) const
    {
        return dynamic_cast<FakeBrowserHandle *>(shell->tabList().paneAt(row));
    }
    [[nodiscard]] QStringList ids() const
    {
        QStringList ids;
        for (const BrowserTab &tab : shell->tabList().tabs())
            ids.append(tab.id);
        return ids;
    }
    [[nodiscard]] StoredSession stored() { return AppStorage(profile.settings()).load(); }
    [[nodiscard]] QString storedTabsText() { return profile.settings().value(u"browser_tabs"_s).toString(); }

    void openAndWait(const QString &url, const std::optional<QString> &title = std::nullopt)
    {
        awaitBlocking(shell->_openResolvedServiceTab(url, title));
    }
};

// A dashboard and a mapped service that answer on their local addresses, with remote addresses
// that never answer, and the automatic network on; `silence()` takes the local ones down.
struct LocalAndRemote
{
    std::unique_ptr<TestHttpServer> dashboard = startedServer();
    std::unique_ptr<TestHttpServer> service = startedServer();
    const QString remoteHome = refusedUrl(u"127.0.0.2"_s);
    const QString remoteService = refusedUrl(u"127.0.0.3"_s).chopped(1);
    const QString localHome = urlOf(*dashboard);
    const QString localService = urlOf(*service).chopped(1);

    [[nodiscard]] ExperienceSettings experience() const
    {
        ExperienceSettings experience;
        experience.automaticNetwork = true;
        experience.localHomeUrl = localHome;
        experience.serviceMappings = { { u"m1"_s, u"Service"_s, localService + u'/', remoteService + u'/' } };
        return experience;
    }

    void silence()
    {
        dashboard.reset();
        service.reset();
    }
};

// One finger across the wall by (dx, dy).
void wallSwipe(WallGesture &gesture, qreal dx, qreal dy)
{
    const QPointF start(600, 400);
    gesture._wallPointerDown(0, start);
    gesture._wallPointerMove(0, start + QPointF(dx, dy));
    gesture._wallPointerUp(0, start + QPointF(dx, dy));
}

// Two fingers pulled down the wall by 120 pixels.
void wallPull(WallGesture &gesture)
{
    gesture._wallPointerDown(1, { 300, 200 });
    gesture._wallPointerDown(2, { 500, 200 });
    gesture._wallPointerMove(1, { 300, 320 });
    gesture._wallPointerMove(2, { 500, 320 });
    gesture._wallPointerUp(1, { 300, 320 });
    gesture._wallPointerUp(2, { 500, 320 });
}

QStringList idsOf(const QList<BrowserTab> &tabs)
{
    QStringList ids;
    for (const BrowserTab &tab : tabs)
        ids.append(tab.id);
    return ids;
}

} // namespace

class TestHomeShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Home tabs move to the front on the dashboard in use, the others keep their order; the
    // ones that do not answer leave the strip but are written back with the next save.
    void restoreSetsUnreachableTabsApart()
    {
        auto service = startedServer();
        Fixture f;
        const QString home = urlOf(*service, u"/dashboard"_s);
        const QString unreachable = refusedUrl(u"127.0.0.1"_s, u"/gone"_s);
        f.store(home,
            { storedTab(u"1"_s, u"Sonarr"_s, urlOf(*service, u"/a"_s)),
                storedTab(u"2"_s, u"Home"_s, home, true), storedTab(u"3"_s, u"Gone"_s, unreachable),
                storedTab(u"4"_s, u"Radarr"_s, urlOf(*service, u"/b"_s)),
                storedTab(u"5"_s, u"Old"_s, urlOf(*service, u"/elsewhere"_s), true),
                // A repeated id must not make two tabs share one page.
                storedTab(u"4"_s, u"Copy"_s, urlOf(*service, u"/c"_s)) },
            u"3"_s);
        HomeShell &shell = f.start();

        QCOMPARE(f.ids().mid(0, 4), (QStringList { u"2"_s, u"5"_s, u"1"_s, u"4"_s }));
        QCOMPARE(shell.tabList().count(), 5);
        QVERIFY(f.ids().at(4) != u"4"_s);
        QCOMPARE(shell.tabList().at(1).url, home);
        QCOMPARE(shell.tabList().at(1).title, u"Home"_s);
        QCOMPARE(idsOf(shell.isolatedTabs()), QStringList { u"3"_s });
        QCOMPARE(shell.isolatedTabCount(), 1);
        // The stored selection is isolated: the first tab stands in.
        QCOMPARE(*shell.selectedTabId(), u"2"_s);
        QCOMPARE(shell.currentIndex(), 0);
        QVERIFY(shell._networkTimerRunning());
        for (int row = 0; row < shell.tabList().count(); ++row)
            QVERIFY(f.page(row));

        shell._selectTab(u"4"_s);
        QTRY_COMPARE(f.stored().selectedTabId, std::optional(u"4"_s));
        const StoredSession saved = f.stored();
        QCOMPARE(idsOf(saved.tabs), f.ids() + QStringList { u"3"_s });
        QCOMPARE(saved.tabs.last().url, unreachable);
        QCOMPARE(saved.homeUrl, home);
    }

    // Stored default titles come back in the language of the moment; home tabs always read
    // as Home.
    void restoreRetitlesDefaultTitles_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("home");
        QTest::newRow("English Tab") << u"en"_s << u"Tab"_s << u"Tab"_s << u"Home"_s;
        QTest::newRow("French title in English") << u"en"_s << u"Onglet"_s << u"Tab"_s << u"Home"_s;
        QTest::newRow("English title in French") << u"fr"_s << u"Tab"_s << u"Onglet"_s << u"Accueil"_s;
        QTest::newRow("a page title") << u"fr"_s << u"Tabs"_s << u"Tabs"_s << u"Accueil"_s;
        QTest::newRow("not exactly the default") << u"en"_s << u"tab"_s << u"tab"_s << u"Home"_s;
    }
    void restoreRetitlesDefaultTitles()
    {
        QFETCH(QString, language);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(QString, home);
        auto service = startedServer();
        Fixture f(language);
        f.store(urlOf(*service),
            { storedTab(u"1"_s, u"Dashboard"_s, urlOf(*service), true),
                storedTab(u"2"_s, stored, urlOf(*service, u"/x"_s)) });
        HomeShell &shell = f.start();
        QCOMPARE(shell.tabList().at(0).title, home);
        QCOMPARE(shell.tabList().at(1).title, expected);
    }

    // The dashboard's local address is probed only with automatic network selection on; the
    // service tabs are probed either way, and the remote dashboard address never.
    void automaticNetworkDecidesTheDashboardProbe_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("localAnswers");
        QTest::addColumn<bool>("expectLocal");
        QTest::newRow("off") << false << true << false;
        QTest::newRow("on, local answers") << true << true << true;
        QTest::newRow("on, local refuses") << true << false << false;
    }
    void automaticNetworkDecidesTheDashboardProbe()
    {
        QFETCH(bool, automatic);
        QFETCH(bool, localAnswers);
        QFETCH(bool, expectLocal);
        auto local = startedServer();
        auto service = startedServer();
        const QString remote = refusedUrl(u"127.0.0.2"_s);
        const QString localUrl = localAnswers ? urlOf(*local) : refusedUrl();
        Fixture f;
        f.networkInterval = 100ms;
        ExperienceSettings experience;
        experience.localHomeUrl = localUrl;
        experience.automaticNetwork = automatic;
        f.store(remote,
            { storedTab(u"1"_s, u"Home"_s, remote, true),
                storedTab(u"2"_s, u"S"_s, urlOf(*service, u"/s"_s)) },
            {}, experience);
        HomeShell &shell = f.start();

        const QString active = expectLocal ? localUrl : remote;
        QCOMPARE(shell.activeHomeUrl(), active);
        QCOMPARE(shell.homeUrl(), remote);
        QCOMPARE(shell.tabList().at(0).url, active);
        QCOMPARE(f.page(0)->configuration.homeUrl, active);
        QCOMPARE(local->requestCount(), qsizetype(expectLocal ? 1 : 0));
        QVERIFY(service->requestCount() >= 1);
        QCOMPARE(shell.tabList().count(), 2);

        // The periodic refresh keeps off the network too while automatic selection is off.
        QTest::qWait(350);
        if (!automatic)
            QCOMPARE(local->requestCount(), qsizetype(0));
        else if (localAnswers)
            QVERIFY(local->requestCount() > 1);
    }

    // With the agent's settings configured they replace this device's and are stored; any
    // failure of the agent (refusal, an answer of the wrong form, not configured) leaves the
    // stored settings in force. The display profile always stays this device's.
    void restoreAdoptsTheAgentsSharedSettings_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("confirmation"); // the user's answer; -1: never asked
        QTest::addColumn<bool>("adopted");
        QTest::newRow("configured") << u"configured"_s << 1 << true;
        QTest::newRow("declined") << u"configured"_s << 0 << false;
        QTest::newRow("not configured") << u"unconfigured"_s << -1 << false;
        QTest::newRow("refused") << u"refused"_s << -1 << false;
        QTest::newRow("wrong form") << u"malformed"_s << -1 << false;
        QTest::newRow("one bad mapping among good ones") << u"one bad mapping"_s << 1 << true;
        // The same dashboard, and mappings that widen no login: nothing to ask.
        QTest::newRow("nothing that matters for trust") << u"same addresses"_s << -1 << true;
    }
    void restoreAdoptsTheAgentsSharedSettings()
    {
        QFETCH(QString, answer);
        QFETCH(int, confirmation);
        QFETCH(bool, adopted);
        FixtureAgent agent;
        PairedAgent paired(agent);
        QVERIFY(paired.start());
        const QString storedHome = refusedUrl(u"127.0.0.2"_s);
        const bool same = answer == u"same addresses";
        const QString sharedHome = same ? storedHome : refusedUrl(u"127.0.0.3"_s, u"/shared/"_s);
        const QString localService = u"http://192.168.1.20:8080"_s;
        const QString remoteService = u"https://sonarr.tail.ts.net"_s;
        agent.endpoints = OrderedJson {
            { "revision", "e7" },
            { "configured", answer != u"unconfigured" },
            { "homeUrl", json::toStd(sharedHome) },
            { "localHomeUrl", "" },
            { "automaticNetwork", false },
            { "serviceMappings",
                OrderedJson::array({ OrderedJson { { "id", "m1" }, { "name", "Sonarr" },
                    { "localUrl", json::toStd(localService) },
                    { "remoteUrl", json::toStd(remoteService) } } }) },
        };
        if (answer == u"one bad mapping")
            agent.endpoints["serviceMappings"].push_back(OrderedJson { { "id", "m2" }, { "name", "Radarr" },
                { "localUrl", "http://192.168.1.20:7878 " }, { "remoteUrl", "" } });
        if (answer == u"refused")
            agent.setAnswer(
                "GET", u"/v1/endpoints"_s, FixtureAgent::Answer::error(u"Erreur interne."_s, 500));
        if (answer == u"malformed")
            agent.setAnswer("GET", u"/v1/endpoints"_s,
                FixtureAgent::Answer::json(OrderedJson { { "revision", 5 }, { "configured", true } }));

        Fixture f;
        ScriptedPromptService prompts;
        f.prompts = &prompts;
        if (confirmation >= 0)
            prompts.script(confirmation == 1);
        // The agent answers on its local address; its https address refuses.
        f.session.data.homepageAgent
            = HomepageAgentConnection { u"https://127.0.0.1:"_s + QString::number(refusedPort()) + u'/',
                  agent.url().toString(), QString::fromLatin1(agent.token()) };
        f.session.data.credentials.append({ u"c1"_s, u"Sonarr"_s,
            normalizedOrigin(same ? u"http://192.168.1.30:9000"_s : localService), u"me"_s, u"secret"_s, {} });
        ExperienceSettings experience;
        experience.displayProfile = DisplayProfile::tablet;
        f.store(storedHome, { storedTab(u"1"_s, u"Home"_s, storedHome, true) }, {}, experience);
        HomeShell &shell = f.start();

        QCOMPARE(agent.requestCount(u"/v1/endpoints"_s), qsizetype(1));
        QCOMPARE(prompts.asked().size(), qsizetype(confirmation >= 0 ? 1 : 0));
        if (confirmation >= 0) {
            // Both addresses are shown, and the login the mapping would widen.
            const QString message = prompts.asked().first().message;
            QVERIFY2(message.contains(storedHome) && message.contains(sharedHome), qPrintable(message));
            QVERIFY2(message.contains(remoteService), qPrintable(message));
        }
        const QString expectedHome = adopted ? sharedHome : storedHome;
        QCOMPARE(shell.homeUrl(), expectedHome);
        QCOMPARE(shell.activeHomeUrl(), expectedHome);
        QCOMPARE(shell.serviceMappings().size(), qsizetype(adopted ? 1 : 0));
        QCOMPARE(shell.displayProfile(), DisplayProfile::tablet);
        const StoredSession stored = f.stored();
        QCOMPARE(stored.homeUrl, expectedHome);
        QCOMPARE(stored.experience.serviceMappings.size(), qsizetype(adopted ? 1 : 0));
        QCOMPARE(stored.experience.displayProfile, DisplayProfile::tablet);
        // The adopted mappings widen the credentials before the tabs show.
        QCOMPARE(f.session.data.credentials.first().origins,
            adopted && !same ? QStringList { remoteService } : QStringList());

        if (confirmation != 0)
            return;
        // Declined: the same revision is not asked about again, and stays declined.
        f.shell.reset();
        f.start();
        QCOMPARE(agent.requestCount(u"/v1/endpoints"_s), qsizetype(2));
        QCOMPARE(prompts.asked().size(), qsizetype(1));
        QCOMPARE(f.stored().homeUrl, storedHome);
    }

    // While the tab set is restored (here the agent keeps it waiting) no command acts, and a
    // shell that goes away then (the vault locks) writes nothing: the stored tabs, dashboard
    // addresses and mappings stay as they were. Once restored, a change of profile keeps the
    // addresses and mappings it is stored with.
    void commandsWaitForTheRestore()
    {
        FixtureAgent agent;
        PairedAgent paired(agent);
        QVERIFY(paired.start());
        auto dashboard = startedServer();
        auto service = startedServer();
        Fixture f;
        f.session.data.homepageAgent
            = HomepageAgentConnection { u"https://127.0.0.1:"_s + QString::number(refusedPort()) + u'/',
                  agent.slowUrl().toString(), QString::fromLatin1(agent.token()) };
        const QString remoteHome = refusedUrl(u"127.0.0.2"_s);
        ExperienceSettings experience;
        experience.localHomeUrl = urlOf(*dashboard);
        experience.automaticNetwork = true;
        experience.serviceMappings
            = { { u"m1"_s, u"Service"_s, urlOf(*service), u"https://service.tail.ts.net/"_s } };
        f.store(remoteHome,
            { storedTab(u"h"_s, u"Home"_s, remoteHome, true),
                storedTab(u"s"_s, u"Service"_s, urlOf(*service, u"/s"_s)) },
            u"s"_s, experience);
        const QMap<QString, QVariant> before = storedSettings(f.profile.settings());

        HomeShell &shell = f.make();
        shell.start();
        QVERIFY(shell.loading());
        shell._toggleWallMode(); // F11
        shell._newHomeTab(); // Ctrl+T
        shell._showHome();
        shell.chooseDisplayProfile(u"tablet"_s);
        shell._openServiceTab(urlOf(*service, u"/other"_s));
        shell.closeCurrentTab();
        QTest::qWait(50);
        QVERIFY(shell.loading());
        QCOMPARE(shell.tabList().count(), 0);
        QCOMPARE(shell.displayProfile(), DisplayProfile::computer);
        QVERIFY(!shell.fullScreen());
        f.shell.reset(); // the vault locks
        QCOMPARE(storedSettings(f.profile.settings()), before);

        f.session.data.homepageAgent.reset();
        HomeShell &restored = f.start();
        QCOMPARE(restored.activeHomeUrl(), urlOf(*dashboard));
        restored.chooseDisplayProfile(u"tablet"_s);
        const StoredSession stored = f.stored();
        QCOMPARE(stored.experience.displayProfile, DisplayProfile::tablet);
        QCOMPARE(stored.experience.localHomeUrl, experience.localHomeUrl);
        QCOMPARE(stored.experience.automaticNetwork, true);
        QCOMPARE(stored.experience.serviceMappings, experience.serviceMappings);
        QCOMPARE(stored.homeUrl, remoteHome);
    }

    // Closing never leaves the strip empty; closing the selected tab selects the one before
    // it (the new first one when it was first).
    void closingRulesAndSelection_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("expectedSelection");
        const QStringList all { u"h"_s, u"a"_s, u"b"_s, u"c"_s };
        QTest::newRow("selected first")
            << u"h"_s << u"h"_s << QStringList { u"a"_s, u"b"_s, u"c"_s } << u"a"_s;
        QTest::newRow("selected third")
            << u"b"_s << u"b"_s << QStringList { u"h"_s, u"a"_s, u"c"_s } << u"a"_s;
        QTest::newRow("selected last")
            << u"c"_s << u"c"_s << QStringList { u"h"_s, u"a"_s, u"b"_s } << u"b"_s;
        QTest::newRow("another tab") << u"b"_s << u"a"_s << QStringList { u"h"_s, u"b"_s, u"c"_s } << u"b"_s;
        QTest::newRow("unknown id") << u"a"_s << u"zz"_s << all << u"a"_s;
    }
    void closingRulesAndSelection()
    {
        QFETCH(QString, selected);
        QFETCH(QString, closed);
        QFETCH(QStringList, remaining);
        QFETCH(QString, expectedSelection);
        auto service = startedServer();
        Fixture f;
        f.store(urlOf(*service),
            { storedTab(u"h"_s, u"Home"_s, urlOf(*service), true),
                storedTab(u"a"_s, u"A"_s, urlOf(*service, u"/a"_s)),
                storedTab(u"b"_s, u"B"_s, urlOf(*service, u"/b"_s)),
                storedTab(u"c"_s, u"C"_s, urlOf(*service, u"/c"_s)) },
            selected);
        HomeShell &shell = f.start();
        QAbstractItemModelTester tester(shell.tabs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(shell.currentTabId(), selected);
        const qsizetype row = shell.tabList().indexOf(closed);
        const QPointer<QObject> pane = row >= 0 ? shell.tabList().paneAt(row) : nullptr;

        shell._closeTab(closed);
        QCOMPARE(f.ids(), remaining);
        QCOMPARE(shell.currentTabId(), expectedSelection);
        QCOMPARE(shell.tabList().data(
                     shell.tabList().index(shell.currentIndex()), BrowserTabListModel::CurrentRole),
            QVariant(true));
        if (row >= 0) {
            QCOMPARE(shell.handleFor(closed), nullptr);
            QTRY_VERIFY(pane.isNull());
        }
    }

    // The last tab stays, whether closed by its id or with Ctrl+W.
    void theLastTabCannotBeClosed()
    {
        auto service = startedServer();
        Fixture f;
        f.store(urlOf(*service), { storedTab(u"h"_s, u"Home"_s, urlOf(*service), true) });
        HomeShell &shell = f.start();
        QVERIFY(!shell.canCloseTabs());
        shell.closeCurrentTab();
        shell._closeTab(u"h"_s);
        QCOMPARE(f.ids(), QStringList { u"h"_s });

        shell._newHomeTab();
        QVERIFY(shell.canCloseTabs());
        QCOMPARE(shell.tabList().count(), 2);
        QVERIFY(shell.tabList().at(1).isHome);
        QCOMPARE(shell.tabList().at(1).url, shell.activeHomeUrl());
        QCOMPARE(shell.currentIndex(), 1);
        shell.closeCurrentTab();
        QCOMPARE(f.ids(), QStringList { u"h"_s });
        QVERIFY(!shell.canCloseTabs());
    }

    // Home leaves a home tab where it is while it stays on the dashboard's origin, brings it
    // back when it left, and makes one when there is none.
    void homeStaysOnTheDashboardsOrigin_data()
    {
        QTest::addColumn<QString>("homePagePath");
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<bool>("closeHome");
        QTest::newRow("another page of the dashboard") << u"/settings"_s << true << false;
        QTest::newRow("another origin") << u"/x"_s << false << false;
        QTest::newRow("no home tab") << QString() << false << true;
    }
    void homeStaysOnTheDashboardsOrigin()
    {
        QFETCH(QString, homePagePath);
        QFETCH(bool, sameOrigin);
        QFETCH(bool, closeHome);
        auto dashboard = startedServer();
        auto service = startedServer();
        Fixture f;
        const QString home = urlOf(*dashboard);
        f.storeHomeAndService(home, urlOf(*service, u"/s"_s), u"s"_s);
        HomeShell &shell = f.start();
        FakeBrowserHandle *homePage = f.page(0);
        if (closeHome) {
            shell._closeTab(u"h"_s);
        } else {
            const QString wandered
                = sameOrigin ? urlOf(*dashboard, homePagePath) : urlOf(*service, homePagePath);
            homePage->url(wandered);
            QCOMPARE(shell.tabList().at(0).url, wandered);
        }
        const QString before = closeHome ? QString() : shell.tabList().at(0).url;

        shell._showHome();
        QVERIFY(shell.tabList().at(0).isHome);
        QCOMPARE(shell.currentIndex(), 0);
        if (closeHome) {
            QCOMPARE(shell.tabList().count(), 2);
            QVERIFY(shell.tabList().at(0).id != u"h"_s);
            QCOMPARE(shell.tabList().at(0).url, home);
            QVERIFY(f.page(0)->loads.isEmpty());
        } else if (sameOrigin) {
            QCOMPARE(shell.tabList().at(0).url, before);
            QVERIFY(homePage->loads.isEmpty());
        } else {
            QCOMPARE(shell.tabList().at(0).url, home);
            QCOMPARE(homePage->loads, QStringList { home });
        }
    }

    // An address of a service already open selects its tab (through the mapping when it is
    // the service's other address) and leaves its page alone; a console page always gets a
    // tab of its own; what is not an http(s) address with a host opens nothing.
    void openingServiceTabs_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("link"); // "{local}" and "{remote}" stand for the service's origins
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("newTab");
        QTest::addColumn<QString>("expectedUrl");
        QTest::addColumn<QString>("expectedTitle");
        const QString console = u"/plugins/dynamix.vm.manager/vnc.html?name=win"_s;
        QTest::newRow("same origin") << false << u"{local}/other"_s << QString() << false << QString()
                                     << QString();
        QTest::newRow("the mapped service's other address")
            << false << u"{remote}/deep?x=1"_s << QString() << false << QString() << QString();
        QTest::newRow("console page") << false << u"{local}"_s + console << QString() << true
                                      << u"{local}"_s + console << u"127.0.0.1"_s;
        QTest::newRow("another service, titled") << false << u"http://127.0.0.4:9/"_s << u"  Grafana \n"_s
                                                 << true << u"http://127.0.0.4:9/"_s << u"Grafana"_s;
        QTest::newRow("another service, blank title") << false << u"http://127.0.0.4:9/p"_s << u"  "_s << true
                                                      << u"http://127.0.0.4:9/p"_s << u"127.0.0.4"_s;
        QTest::newRow("console page moved to the answering address")
            << true << u"{remote}"_s + console << QString() << true << u"{local}"_s + console
            << u"127.0.0.3"_s;
        QTest::newRow("mail") << false << u"mailto:me@example.org"_s << QString() << false << QString()
                              << QString();
        QTest::newRow("ftp") << false << u"ftp://127.0.0.1/file"_s << QString() << false << QString()
                             << QString();
        QTest::newRow("no host") << false << u"http:///path"_s << QString() << false << QString()
                                 << QString();
        QTest::newRow("no authority")
            << false << u"http:path"_s << QString() << false << QString() << QString();
    }
    void openingServiceTabs()
    {
        QFETCH(bool, automatic);
        QFETCH(QString, link);
        QFETCH(QString, title);
        QFETCH(bool, newTab);
        QFETCH(QString, expectedUrl);
        QFETCH(QString, expectedTitle);
        auto service = startedServer();
        const QString local = urlOf(*service).chopped(1);
        const QString remote = refusedUrl(u"127.0.0.3"_s).chopped(1);
        const auto expand
            = [&](QString text) { return text.replace(u"{local}"_s, local).replace(u"{remote}"_s, remote); };
        Fixture f;
        ExperienceSettings experience;
        experience.automaticNetwork = automatic;
        experience.serviceMappings = { { u"m1"_s, u"Service"_s, local + u'/', remote + u'/' } };
        const QString home = refusedUrl(u"127.0.0.5"_s);
        f.store(home,
            { storedTab(u"h"_s, u"Home"_s, home, true), storedTab(u"s"_s, u"S"_s, local + u"/app"_s) },
            u"h"_s, experience);
        HomeShell &shell = f.start();
        QCOMPARE(shell.tabList().count(), 2);

        f.openAndWait(expand(link), title.isNull() ? std::nullopt : std::optional(title));
        if (!newTab) {
            QCOMPARE(shell.tabList().count(), 2);
            const bool reused = link.startsWith(u'{');
            QCOMPARE(shell.currentTabId(), reused ? u"s"_s : u"h"_s);
            QCOMPARE(shell.tabList().at(1).url, local + u"/app"_s);
            QVERIFY(f.page(1)->loads.isEmpty());
            return;
        }
        QCOMPARE(shell.tabList().count(), 3);
        const BrowserTab &opened = shell.tabList().at(2);
        QCOMPARE(shell.currentTabId(), opened.id);
        QCOMPARE(opened.url, expand(expectedUrl));
        QCOMPARE(opened.title, expectedTitle);
        QVERIFY(!opened.isHome);
        QVERIFY(opened.isLoading);
        QCOMPARE(f.page(2)->configuration.url, opened.url);
    }

    // Each page event reaches its own tab: the handle, title (trimmed, blank ignored), address,
    // loading, history, activity, a submitted login and a request for a tab; a page whose tab
    // was closed changes nothing.
    void pageEventsReachTheTab()
    {
        auto service = startedServer();
        Fixture f;
        f.panesReadyAtOnce = false;
        const QString home = urlOf(*service);
        f.storeHomeAndService(home, urlOf(*service, u"/s"_s), u"h"_s);
        HomeShell &shell = f.start();
        QAbstractItemModelTester tester(shell.tabs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loaded(&shell, &HomeShell::pageLoaded);
        QSignalSpy logins(&shell, &HomeShell::loginSubmitted);
        FakeBrowserHandle *page = f.page(1);

        // Until the page hands over its handle the shell cannot drive it.
        QVERIFY(!shell.handleFor(u"s"_s));
        shell._selectTab(u"s"_s);
        QVERIFY(!shell.currentHasPage());
        shell.reloadCurrentPage();
        page->created();
        QVERIFY(shell.currentHasPage());
        QCOMPARE(shell.handleFor(u"s"_s), page);
        shell.reloadCurrentPage();
        shell.goBack();
        shell.goForward();
        QCOMPARE(page->reloads, 1);
        QCOMPARE(page->backs, 1);
        QCOMPARE(page->forwards, 1);

        page->title(u"  Sonarr  "_s);
        page->title(u"   "_s);
        QCOMPARE(shell.currentTitle(), u"Sonarr"_s);
        page->url(u"https://sonarr.tail.ts.net/queue"_s);
        QCOMPARE(shell.currentUrl(), u"https://sonarr.tail.ts.net/queue"_s);
        QVERIFY(shell.currentSecure());
        page->history(true, false);
        QVERIFY(shell.canGoBack());
        QVERIFY(!shell.canGoForward());
        QVERIFY(shell.currentLoading());
        page->loading(false);
        QVERIFY(!shell.currentLoading());
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.first().first().toString(), u"s"_s);

        page->activity();
        page->activity();
        QCOMPARE(f.activity, 2);
        const LoginCandidate login { u"https://sonarr.tail.ts.net/login"_s, u"me"_s, u"pw"_s };
        page->login(login);
        QCOMPARE(logins.count(), 1);
        QCOMPARE(logins.first().at(0).toString(), u"s"_s);
        QCOMPARE(logins.first().at(1).value<LoginCandidate>(), login);

        page->openTab(u"http://127.0.0.4:9/new"_s, u"New"_s);
        QTRY_COMPARE(shell.tabList().count(), 3);
        QCOMPARE(shell.currentTitle(), u"New"_s);

        shell.lock();
        QCOMPARE(f.locks, 1);

        // A page whose tab is gone changes nothing.
        shell._closeTab(u"s"_s);
        page->title(u"Ghost"_s);
        page->loading(false);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(shell.tabList().indexOf(u"s"_s), -1);
    }

    // A load error of a background tab waits with its tab; the overlay shows it only once
    // that tab is selected.
    void backgroundErrorShowsWhenSelected()
    {
        auto service = startedServer();
        Fixture f;
        const QString home = urlOf(*service);
        f.storeHomeAndService(home, urlOf(*service, u"/s"_s), u"h"_s);
        HomeShell &shell = f.start();
        QSignalSpy changes(&shell, &HomeShell::currentTabChanged);
        const QString message = u"Impossible de charger cette page (cannotConnect)."_s;

        f.page(1)->error(message);
        QCOMPARE(shell.currentErrorMessage(), QString());
        QCOMPARE(changes.count(), 0);
        const QModelIndex background = shell.tabList().index(1);
        QCOMPARE(background.data(BrowserTabListModel::ErrorMessageRole).toString(), message);
        QVERIFY(background.data(BrowserTabListModel::HasErrorRole).toBool());

        shell._selectTab(u"s"_s);
        QCOMPARE(shell.currentErrorMessage(), message);
        QCOMPARE(shell.currentConnectionHint(), serviceConnectionHint(urlOf(*service, u"/s"_s)));
        f.page(1)->error(std::nullopt);
        QCOMPARE(shell.currentErrorMessage(), QString());
        QVERIFY(!background.data(BrowserTabListModel::HasErrorRole).toBool());
    }

    // One write per burst of changes, 350 ms (here 600 ms) after the last one; loading, history
    // and error changes write nothing; going away writes at once.
    // An import on the transfer page stores another device's configuration: the running shell
    // takes it over as at start, so that its next save (at the latest when it goes) keeps the
    // import instead of writing its own dashboard address and tabs over it.
    void importedConfigurationSurvivesTheShell_data()
    {
        QTest::addColumn<bool>("stillRestoring");
        QTest::newRow("after the restore") << false;
        // The first restore waits for a service that never answers, and ends after the import's:
        // what it read before the import must not come back.
        QTest::newRow("while the shell still restores") << true;
    }

    void importedConfigurationSurvivesTheShell()
    {
        QFETCH(bool, stillRestoring);
        const auto oldHome = startedServer();
        const auto newHome = startedServer();
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        QVERIFY(silent.start());
        Fixture fixture;
        fixture.storeHomeAndService(urlOf(*oldHome),
            stillRestoring ? silent.url(u"/s"_s).toString() : urlOf(*oldHome, u"/s"_s), u"s"_s);
        FakeNetworkInterfaces interfaces;
        ScriptedDialogHost dialogs;
        fixture.transfer.preferences = &fixture.profile.settings();
        fixture.transfer.dialogs = &dialogs;
        fixture.transfer.interfaces = &interfaces;
        QPointer<QObject> oldPane;
        if (stillRestoring) {
            fixture.make().start();
            QTRY_COMPARE(silent.connectionCount(), 1);
            QVERIFY(fixture.shell->loading());
        } else {
            fixture.start();
            QCOMPARE(fixture.shell->homeUrl(), urlOf(*oldHome));
            oldPane = fixture.shell->tabList().paneAt(0);
            QVERIFY(oldPane);
        }
        HomeShell &shell = *fixture.shell;

        VelmoraTransferConfiguration configuration;
        configuration.homeUrl = urlOf(*newHome);
        configuration.inactivityMinutes = 60;
        configuration.tabs = { storedTab(u"n"_s, u"Home"_s, urlOf(*newHome), true),
            storedTab(u"t"_s, u"T"_s, urlOf(*newHome, u"/t"_s)) };
        configuration.selectedTabId = u"t"_s;
        VaultTransferBundle bundle;
        bundle.configuration = configuration;
        dialogs.script([](DialogController *dialog) {
            auto *import = qobject_cast<TransferImportDialog *>(dialog);
            QVERIFY(import);
            import->setImportConfiguration(true);
            import->accept();
        });
        shell.transfer()->open();
        VaultTransferPage *page = shell.transfer()->page();
        QVERIFY(page);
        QCoro::connect(page->_import(bundle), page, [] {});
        QTRY_COMPARE(page->message(), u"import_complete"_s);
        QTRY_COMPARE(shell.homeUrl(), urlOf(*newHome));
        QVERIFY(!shell.loading());
        QCOMPARE(shell.tabList().count(), 2);
        QCOMPARE(shell.tabList().at(0).id, u"n"_s);
        QCOMPARE(shell.tabList().at(1).id, u"t"_s);
        QCOMPARE(shell.selectedTabId(), u"t"_s);
        // The panes of the tab set that went are gone with it.
        QTRY_VERIFY(!oldPane);
        if (stillRestoring) {
            // Past the first restore's probe of the silent service.
            QTest::qWait(3000);
            QCOMPARE(shell.homeUrl(), urlOf(*newHome));
            QCOMPARE(shell.tabList().at(1).id, u"t"_s);
        }

        shell.transfer()->closePage();
        fixture.shell.reset();
        const StoredSession stored = AppStorage(fixture.profile.settings()).load();
        QCOMPARE(stored.homeUrl, urlOf(*newHome));
        QCOMPARE(stored.tabs.size(), 2);
        QCOMPARE(stored.tabs.at(1).url, urlOf(*newHome, u"/t"_s));
    }

    void saveIsDebounced()
    {
        auto service = startedServer();
        Fixture f;
        f.saveDelay = 600ms;
        const QString home = urlOf(*service);
        f.storeHomeAndService(home, urlOf(*service, u"/s"_s), u"h"_s);
        HomeShell &shell = f.start();
        QVERIFY(!shell._savePending());

        f.page(1)->title(u"First"_s);
        QVERIFY(shell._savePending());
        QTest::qWait(400);
        f.page(1)->title(u"Second"_s);
        QTest::qWait(300);
        // 700 ms after the first change, 300 ms after the second: not yet.
        QVERIFY(!f.storedTabsText().contains(u"First"_s));
        QVERIFY(!f.storedTabsText().contains(u"Second"_s));
        QTRY_VERIFY(f.storedTabsText().contains(u"Second"_s));
        QVERIFY(!shell._savePending());

        f.page(1)->loading(false);
        f.page(1)->history(true, true);
        f.page(1)->error(u"x"_s);
        QVERIFY(!shell._savePending());

        f.page(1)->url(urlOf(*service, u"/last-moment"_s));
        QVERIFY(shell._savePending());
        f.shell.reset();
        QVERIFY(f.storedTabsText().contains(u"/last-moment"_s));
    }

    // F11 toggles the wall and always leaves it to `computer`; Escape only leaves the wall.
    // The choice is stored and full screen follows it.
    void wallKeysByProfile_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("F11 from computer") << u"computer"_s << QStringList { u"F11"_s } << u"wall"_s;
        QTest::newRow("F11 from tablet") << u"tablet"_s << QStringList { u"F11"_s } << u"wall"_s;
        QTest::newRow("F11 twice from tablet")
            << u"tablet"_s << QStringList { u"F11"_s, u"F11"_s } << u"computer"_s;
        QTest::newRow("F11 from wall") << u"wall"_s << QStringList { u"F11"_s } << u"computer"_s;
        QTest::newRow("Escape in computer") << u"computer"_s << QStringList { u"Escape"_s } << u"computer"_s;
        QTest::newRow("Escape in tablet") << u"tablet"_s << QStringList { u"Escape"_s } << u"tablet"_s;
        QTest::newRow("Escape in wall") << u"wall"_s << QStringList { u"Escape"_s } << u"computer"_s;
    }
    void wallKeysByProfile()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, keys);
        QFETCH(QString, expected);
        auto service = startedServer();
        Fixture f;
        ExperienceSettings experience;
        experience.displayProfile = *displayProfileFromName(start);
        f.store(urlOf(*service), { storedTab(u"h"_s, u"Home"_s, urlOf(*service), true) }, {}, experience);
        HomeShell &shell = f.start();
        QCOMPARE(shell.displayProfile(), experience.displayProfile);
        QCOMPARE(shell.fullScreen(), start == u"wall");

        for (const QString &key : keys) {
            if (key == u"F11")
                shell._toggleWallMode();
            else
                shell.leaveWallMode();
        }
        QCOMPARE(shell.displayProfileName(), expected);
        QCOMPARE(shell.wallMode(), expected == u"wall");
        QCOMPARE(shell.fullScreen(), expected == u"wall");
        QCOMPARE(shell.fullToolbar(), expected != u"tablet");
        QCOMPARE(displayProfileName(f.stored().experience.displayProfile), expected);
    }

    // Entering the wall brings the home tab forward, back on the dashboard.
    void wallStartsOnTheDashboard()
    {
        auto dashboard = startedServer();
        auto service = startedServer();
        Fixture f;
        const QString home = urlOf(*dashboard);
        f.storeHomeAndService(home, urlOf(*service, u"/s"_s), u"s"_s);
        HomeShell &shell = f.start();
        f.page(0)->url(urlOf(*service, u"/strayed"_s));

        shell.chooseDisplayProfile(u"wall"_s);
        QVERIFY(shell.wallMode());
        QCOMPARE(shell.currentTabId(), u"h"_s);
        QCOMPARE(shell.currentUrl(), home);
        QCOMPARE(f.page(0)->loads, QStringList { home });
        shell.chooseDisplayProfile(u"no such profile"_s);
        QVERIFY(shell.wallMode());
    }

    // A one-finger swipe on the wall goes to the neighbouring tab, wrapping around at both
    // ends, selects it for good (it is saved) and names it in the banner.
    void wallSwipeGoesToTheNeighbour_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<qreal>("dx");
        QTest::addColumn<qreal>("dy");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("banner");
        QTest::newRow("left: next") << u"a"_s << -121.0 << 40.0 << u"b"_s << u"Beta  •  3/3"_s;
        QTest::newRow("right: previous") << u"a"_s << 200.0 << 0.0 << u"h"_s << u"Home  •  1/3"_s;
        QTest::newRow("left on the last: the first")
            << u"b"_s << -200.0 << 0.0 << u"h"_s << u"Home  •  1/3"_s;
        QTest::newRow("right on the first: the last")
            << u"h"_s << 200.0 << 0.0 << u"b"_s << u"Beta  •  3/3"_s;
        QTest::newRow("too steep") << u"a"_s << -121.0 << 100.0 << u"a"_s << QString();
        QTest::newRow("too short") << u"a"_s << -120.0 << 0.0 << u"a"_s << QString();
    }
    void wallSwipeGoesToTheNeighbour()
    {
        QFETCH(QString, start);
        QFETCH(qreal, dx);
        QFETCH(qreal, dy);
        QFETCH(QString, expected);
        QFETCH(QString, banner);
        auto service = startedServer();
        Fixture f;
        f.saveDelay = 50ms;
        f.storeHomeAlphaBeta(*service, start);
        HomeShell &shell = f.start();
        QSignalSpy bannerChanged(&shell, &HomeShell::wallBannerChanged);

        wallSwipe(*shell.wallGesture(), dx, dy);
        QCOMPARE(shell.currentTabId(), expected);
        QCOMPARE(shell.wallBanner(), banner);
        QCOMPARE(bannerChanged.count(), banner.isEmpty() ? 0 : 1);
        QTRY_COMPARE(f.stored().selectedTabId, std::optional(expected));
    }

    // With a single tab there is nowhere to go: nothing changes and no banner shows.
    void wallSwipeWithASingleTab()
    {
        auto service = startedServer();
        Fixture f;
        f.store(urlOf(*service), { storedTab(u"h"_s, u"Home"_s, urlOf(*service), true) }, u"h"_s);
        HomeShell &shell = f.start();
        QSignalSpy bannerChanged(&shell, &HomeShell::wallBannerChanged);
        QSignalSpy currentChanged(&shell, &HomeShell::currentTabChanged);
        wallSwipe(*shell.wallGesture(), -300, 0);
        wallSwipe(*shell.wallGesture(), 300, 0);
        QCOMPARE(shell.currentTabId(), u"h"_s);
        QCOMPARE(shell.wallBanner(), QString());
        QCOMPARE(bannerChanged.count(), 0);
        QCOMPARE(currentChanged.count(), 0);
        QVERIFY(!shell._savePending());
    }

    // Two quick swipes: the second tab's banner stays the full time after the second swipe
    // (here 1000 ms), not what is left of the first one's.
    void wallBannerLastsFromTheLastSwipe()
    {
        auto service = startedServer();
        Fixture f;
        f.wallBannerDuration = 1000ms;
        f.storeHomeAlphaBeta(*service, u"h"_s);
        HomeShell &shell = f.start();

        wallSwipe(*shell.wallGesture(), -200, 0);
        QCOMPARE(shell.wallBanner(), u"Alpha  •  2/3"_s);
        QTest::qWait(600);
        wallSwipe(*shell.wallGesture(), -200, 0);
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        QCOMPARE(shell.wallBanner(), u"Beta  •  3/3"_s);
        // 1100 ms after the first swipe, 500 ms after the second.
        QTest::qWait(500);
        QCOMPARE(shell.wallBanner(), u"Beta  •  3/3"_s);
        QTRY_COMPARE(shell.wallBanner(), QString());
        // A coarse timer may fire up to 5 % early.
        QVERIFY2(sinceSecond.elapsed() >= 950, qPrintable(QString::number(sinceSecond.elapsed())));
        // The shell may go while a banner is up.
        wallSwipe(*shell.wallGesture(), -200, 0);
        f.shell.reset();
    }

    // Two fingers pulled down open the overview once; a card picks its tab and closes it, and
    // so does the close button, leaving the selection alone.
    void wallOverviewOpensOnAPullAndPicks()
    {
        auto service = startedServer();
        Fixture f;
        f.storeHomeAlphaBeta(*service, u"h"_s);
        HomeShell &shell = f.start();
        shell._setDisplayProfile(DisplayProfile::wall);
        QSignalSpy shown(&shell, &HomeShell::wallOverviewVisibleChanged);
        QVERIFY(!shell.wallOverviewVisible());

        wallPull(*shell.wallGesture());
        QVERIFY(shell.wallOverviewVisible());
        QCOMPARE(shell.currentTabId(), u"h"_s);
        QCOMPARE(shell.wallBanner(), QString());
        shell.chooseWallTab(u"b"_s);
        QVERIFY(!shell.wallOverviewVisible());
        QCOMPARE(shell.currentTabId(), u"b"_s);

        wallPull(*shell.wallGesture());
        QVERIFY(shell.wallOverviewVisible());
        shell.closeWallOverview();
        QVERIFY(!shell.wallOverviewVisible());
        QCOMPARE(shell.currentTabId(), u"b"_s);
        QCOMPARE(shown.count(), 4);

        // Leaving the wall with a finger down does not reset the gestures; the finger's lift
        // brings them back to rest.
        shell.wallGesture()->_wallPointerDown(0, { 10, 10 });
        shell._toggleWallMode();
        QCOMPARE(shell.wallGesture()->pointers().size(), 1);
        shell.wallGesture()->_wallPointerUp(0, { 10, 10 });
        QVERIFY(shell.wallGesture()->pointers().isEmpty());
    }

    // Below 600 pixels the narrow toolbar, whatever the profile.
    void narrowToolbarBelow600_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("computer 599") << u"computer"_s << 599.0 << true;
        QTest::newRow("computer 599.5") << u"computer"_s << 599.5 << true;
        QTest::newRow("computer 600") << u"computer"_s << 600.0 << false;
        QTest::newRow("tablet 420") << u"tablet"_s << 420.0 << true;
        QTest::newRow("tablet 1280") << u"tablet"_s << 1280.0 << false;
    }
    void narrowToolbarBelow600()
    {
        QFETCH(QString, profile);
        QFETCH(qreal, width);
        QFETCH(bool, narrow);
        Fixture f;
        HomeShell &shell = f.make();
        shell.setAvailableWidth(1000);
        shell._setDisplayProfile(*displayProfileFromName(profile));
        QSignalSpy switched(&shell, &HomeShell::narrowToolbarChanged);
        shell.setAvailableWidth(width);
        QCOMPARE(shell.narrowToolbar(), narrow);
        QCOMPARE(switched.count(), narrow ? 1 : 0);
    }

    // The periodic refresh follows the address that answers: when the local addresses go
    // silent the dashboard and the mapped service move to their remote addresses, their
    // errors cleared and their pages told to load.
    void networkRefreshFollowsTheAnsweringAddress()
    {
        LocalAndRemote net;
        Fixture f;
        f.networkInterval = 150ms;
        f.store(net.remoteHome,
            { storedTab(u"h"_s, u"Home"_s, net.remoteHome, true),
                storedTab(u"s"_s, u"S"_s, net.remoteService + u"/app?q=1#top"_s) },
            u"h"_s, net.experience());
        HomeShell &shell = f.start();
        QCOMPARE(shell.activeHomeUrl(), net.localHome);
        QCOMPARE(shell.tabList().at(1).url, net.localService + u"/app?q=1#top"_s);
        f.page(0)->error(u"old"_s);
        f.page(1)->error(u"old"_s);

        net.silence();
        QTRY_COMPARE(shell.activeHomeUrl(), net.remoteHome);
        QTRY_COMPARE(shell.tabList().at(1).url, net.remoteService + u"/app?q=1#top"_s);
        QCOMPARE(shell.tabList().at(0).url, net.remoteHome);
        QVERIFY(!shell.tabList().at(0).errorMessage);
        QVERIFY(!shell.tabList().at(1).errorMessage);
        QCOMPARE(f.page(0)->loads, QStringList { net.remoteHome });
        QCOMPARE(f.page(1)->loads, QStringList { net.remoteService + u"/app?q=1#top"_s });
        // The pages' links follow the dashboard to its new address.
        QCOMPARE(f.page(0)->homeUrls, QStringList { net.remoteHome });
        QCOMPARE(f.page(1)->homeUrls, QStringList { net.remoteHome });
        // The configured address is what is stored, never the resolved one.
        QTRY_VERIFY(
            f.storedTabsText().contains(u"/app?q=1#top"_s) && f.storedTabsText().contains(net.remoteService));
        QCOMPARE(f.stored().homeUrl, net.remoteHome);
    }

    // The machine sleeps; meanwhile the local addresses go silent and a page fails. On waking,
    // followed by the network coming back (one burst), the shell probes at once instead of at its
    // next round: the dashboard and the mapped service load their new best address, the failed
    // page loads again, and the tab that was fine keeps its page. No second round comes.
    void wakingReloadsOnlyWhatChanged()
    {
        LocalAndRemote net;
        auto other = startedServer();
        Fixture f;
        f.networkInterval = 1h;
        f.store(net.remoteHome,
            { storedTab(u"h"_s, u"Home"_s, net.remoteHome, true), storedTab(u"s"_s, u"S"_s, net.remoteService + u"/app"_s),
                storedTab(u"f"_s, u"Failed"_s, urlOf(*other, u"/f"_s)), storedTab(u"k"_s, u"Fine"_s, urlOf(*other, u"/k"_s)) },
            u"h"_s, net.experience());
        HomeShell &shell = f.start();
        QCOMPARE(shell.activeHomeUrl(), net.localHome);
        QCOMPARE(f.ids(), (QStringList { u"h"_s, u"s"_s, u"f"_s, u"k"_s }));

        net.silence();
        f.page(2)->error(u"Unable to load"_s);
        f.networkMonitor.wake();
        f.networkMonitor.changeNetwork();
        f.networkMonitor.changeNetwork();

        QTRY_COMPARE(shell.activeHomeUrl(), net.remoteHome);
        QTRY_COMPARE(shell.tabList().at(1).url, net.remoteService + u"/app"_s);
        QTRY_COMPARE(f.page(2)->reloads, 1);
        QTest::qWait(400); // a second round would have come by now
        QCOMPARE(f.page(0)->loads, QStringList { net.remoteHome });
        QCOMPARE(f.page(1)->loads, QStringList { net.remoteService + u"/app"_s });
        QCOMPARE(f.page(0)->reloads + f.page(1)->reloads, 0);
        QCOMPARE(f.page(2)->reloads, 1);
        QCOMPARE(f.page(2)->loads, QStringList());
        QCOMPARE(f.page(3)->reloads, 0);
        QCOMPARE(f.page(3)->loads, QStringList());

        // Without a change of address or a failure, a wake reloads nothing.
        f.page(2)->error(std::nullopt);
        f.networkMonitor.wake();
        QTest::qWait(600);
        for (int row = 0; row < 4; ++row)
            QCOMPARE(f.page(row)->reloads, row == 2 ? 1 : 0);
        QCOMPARE(f.page(0)->loads.size() + f.page(1)->loads.size(), 2);
    }

    // A credential gains every origin of the mappings it shares one with, in one pass over the
    // mappings in their order; origins are never taken away; the vault is written only when a
    // credential changed.
    void credentialOriginsWidenAlongMappings_data()
    {
        QTest::addColumn<QList<ServiceEndpointMapping>>("mappings");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<int>("answer"); // to the question about internet origins; -1: not asked
        QTest::addColumn<QStringList>("expected");
        const QString a = u"http://192.168.1.20:8989"_s;
        const QString b = u"https://sonarr.tail.ts.net"_s;
        const QString c = u"http://10.0.0.5"_s;
        const QString d = u"http://127.0.0.1:8989"_s;
        const QString internet = u"https://sonarr.example.org"_s;
        const ServiceEndpointMapping first { u"m1"_s, u"Sonarr"_s, a + u"/"_s, b + u"/"_s };
        const ServiceEndpointMapping second { u"m2"_s, u"Mirror"_s, c + u"/"_s, b };
        const ServiceEndpointMapping unrelated { u"m3"_s, u"Other"_s, u"http://192.168.1.30"_s, u""_s };
        const ServiceEndpointMapping loopback { u"m4"_s, u"Here"_s, a, d };
        const ServiceEndpointMapping outside { u"m5"_s, u"Outside"_s, a, internet };
        QTest::newRow("mapped") << QList { first } << QStringList() << -1 << QStringList { b };
        QTest::newRow("reached through an earlier mapping")
            << QList { first, second } << QStringList() << -1 << QStringList { c, b };
        QTest::newRow("a later mapping is not gone back to")
            << QList { second, first } << QStringList() << -1 << QStringList { b };
        QTest::newRow("unrelated") << QList { unrelated } << QStringList() << -1 << QStringList();
        QTest::newRow("kept without mappings")
            << QList<ServiceEndpointMapping>() << QStringList { c } << -1 << QStringList { c };
        QTest::newRow("unsorted and repeated extras are tidied")
            << QList { first } << QStringList { b, b } << -1 << QStringList { b };
        QTest::newRow("loopback silently") << QList { loopback } << QStringList() << -1 << QStringList { d };
        // An internet origin only with the user's yes; the home-network ones go on meanwhile.
        QTest::newRow("internet origin allowed")
            << QList { first, outside } << QStringList() << 1 << QStringList { internet, b };
        QTest::newRow("internet origin declined")
            << QList { first, outside } << QStringList() << 0 << QStringList { b };
    }
    void credentialOriginsWidenAlongMappings()
    {
        QFETCH(QList<ServiceEndpointMapping>, mappings);
        QFETCH(QStringList, existing);
        QFETCH(int, answer);
        QFETCH(QStringList, expected);
        Fixture f;
        ScriptedPromptService prompts;
        f.prompts = &prompts;
        if (answer >= 0)
            prompts.script(answer == 1);
        f.session.data.credentials
            = { { u"c1"_s, u"Sonarr"_s, u"http://192.168.1.20:8989"_s, u"me"_s, u"pw"_s, existing },
                  { u"c2"_s, u"Other"_s, u"https://elsewhere.example.org"_s, u"you"_s, u"pw2"_s, {} } };
        HomeShell &shell = f.make();
        awaitBlocking(shell._authorizeMappedCredentialOrigins(mappings));

        QCOMPARE(prompts.asked().size(), qsizetype(answer >= 0 ? 1 : 0));
        if (answer >= 0)
            QVERIFY2(prompts.asked().first().message.contains(u"https://sonarr.example.org"_s),
                qPrintable(prompts.asked().first().message));
        QCOMPARE(f.session.data.credentials.at(0).origins, expected);
        QCOMPARE(f.session.data.credentials.at(0).id, u"c1"_s);
        QCOMPARE(f.session.data.credentials.at(0).password, u"pw"_s);
        QVERIFY(f.session.data.credentials.at(1).origins.isEmpty());
        const bool changed = existing != expected;
        const QString file = QDir(f.profile.dataDir()).filePath(VaultRepository::fileName);
        QCOMPARE(QFile::exists(file), changed);
        if (changed) {
            const VaultSession reopened
                = awaitBlocking(f.repository.unlockWithSecretKey(f.session.key.view()));
            QCOMPARE(reopened.data.credentials, f.session.data.credentials);
        }
        // A no is remembered: the same origin is not asked about again.
        if (answer == 0) {
            awaitBlocking(shell._authorizeMappedCredentialOrigins(mappings));
            QCOMPARE(prompts.asked().size(), qsizetype(1));
            QCOMPARE(f.session.data.credentials.at(0).origins, expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestHomeShell)
#include "tst_home_shell.moc"
