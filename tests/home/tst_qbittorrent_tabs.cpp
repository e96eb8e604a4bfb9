// Which tabs are qBittorrent's and when they show the native torrent list: the shell with fake
// pages, the fixture qBittorrent on loopback, and the fixture agent for the dashboard's services.
#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "home/home_shell.h"
#include "home/qbittorrent_tabs.h"
#include "platform/fake_desktop_notifications.h"
#include "services/app_storage.h"
#include "support/fake_browser_handle.h"
#include "support/fixture_agent.h"
#include "support/paired_agent.h"
#include "support/fixture_qbittorrent.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"
#include "vault/vault_repository.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The shell with a home tab and one service tab "q" on the fixture qBittorrent, selected.
struct Fixture
{
    TempProfile profile;
    AppStrings strings { u"en"_s };
    VaultRepository repository { [this] { return profile.dataDir(); } };
    VaultSession session;
    ScriptedPromptService prompts;
    FixtureQbittorrent qb;
    FakeDesktopNotifications notifications;
    std::unique_ptr<HomeShell> shell;
    int activity = 0;

    Fixture()
    {
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
        qb.torrents() = FixtureQbittorrent::sample();
        [&] { QVERIFY(qb.start()); }();
    }

    [[nodiscard]] QString qbUrl() const { return qb.url().toString(); }

    void saveCredential()
    {
        session.data.credentials.append({ u"c1"_s, u"qBittorrent"_s, normalizedOrigin(qbUrl()),
            FixtureQbittorrent::username, FixtureQbittorrent::password, {} });
    }

    HomeShell &start(const QString &title = u"Torrents"_s, DisplayProfile profile = DisplayProfile::computer)
    {
        // The dashboard is never loaded by fake pages; only the service tab is probed.
        const QString home = u"http://127.0.0.1:9/"_s;
        AppStorage storage(this->profile.settings());
        storage.save(home, u"q"_s,
            { BrowserTab { u"h"_s, u"Home"_s, home, true }, BrowserTab { u"q"_s, title, qbUrl(), false } });
        ExperienceSettings experience;
        experience.displayProfile = profile;
        storage.saveExperienceSettings(experience);
        HomeShell::Configuration configuration;
        configuration.repository = &repository;
        configuration.session = &session;
        configuration.onActivity = [this] { ++activity; };
        HomeShell::Services services;
        services.preferences = &this->profile.settings();
        services.strings = &strings;
        services.paneFactory = FakeBrowserHandle::factory();
        services.probeTimings = { 1000ms, 1000ms, 1000ms };
        services.agentRequestTimeout = 5s;
        services.qbittorrent.prompts = &prompts;
        services.qbittorrent.refreshInterval = 200ms;
        services.qbittorrent.backgroundInterval = 500ms;
        services.qbittorrent.notifications = &notifications;
        services.qbittorrent.preferences = &this->profile.settings();
        shell = std::make_unique<HomeShell>(std::move(configuration), std::move(services));
        shell->setAvailableWidth(1280);
        shell->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shell->loading(), 15000); }();
        return *shell;
    }

    // With the credential saved, the tab "qBittorrent WebUI" switched to its native page, which
    // was shown.
    HomeShell &startNative()
    {
        saveCredential();
        HomeShell &started = start(u"qBittorrent WebUI"_s);
        tabs().toggleCurrent();
        [&] { QVERIFY(native()); }();
        native()->start();
        return started;
    }

    QbittorrentTabs &tabs() { return *shell->qbittorrent(); }
    FakeBrowserHandle *pane(const QString &id) const
    {
        const qsizetype row = shell->tabList().indexOf(id);
        return row < 0 ? nullptr : dynamic_cast<FakeBrowserHandle *>(shell->tabList().paneAt(row));
    }
    QbittorrentMobilePage *native(const QString &id = u"q"_s) { return tabs().page(id); }
};

HomepageService service(const QString &href, const QString &icon, const QString &container)
{
    HomepageService entry;
    entry.group = u"Media"_s;
    entry.name = u"Downloads"_s;
    entry.href = href;
    entry.icon = icon;
    entry.container = container;
    return entry;
}

} // namespace

class TestQbittorrentTabs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What makes a tab qBittorrent's: the title its page reports, or a dashboard service.
    void qualifies_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("container");
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<bool>("expected");
        QTest::newRow("title") << u"qBittorrent v4.5.2 WebUI"_s << u""_s << u""_s << true << true;
        QTest::newRow("title, other case") << u"QBITTORRENT"_s << u""_s << u""_s << true << false;
        QTest::newRow("other title") << u"Torrents"_s << u""_s << u""_s << true << false;
        QTest::newRow("service icon") << u"Torrents"_s << u"qbittorrent.png"_s << u""_s << true << true;
        QTest::newRow("service icon address")
            << u"Torrents"_s << u"https://cdn.example/icons/qbittorrent.png"_s << u""_s << true << true;
        QTest::newRow("service container")
            << u"Torrents"_s << u"transmission.png"_s << u"binhex-qbittorrentvpn"_s << true << true;
        QTest::newRow("other service") << u"Torrents"_s << u"sonarr.png"_s << u"sonarr"_s << true << false;
        QTest::newRow("service elsewhere") << u"Torrents"_s << u"qbittorrent.png"_s << u""_s << false << false;
    }
    void qualifies()
    {
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(QString, container);
        QFETCH(bool, sameOrigin);
        QFETCH(bool, expected);
        Fixture f;
        HomeShell &shell = f.start(title);
        if (!icon.isEmpty())
            f.tabs()._setDashboardServices({ service(
                sameOrigin ? f.qbUrl() : u"http://192.168.1.77:8080/"_s, icon, container) });
        QCOMPARE(f.tabs().currentQualifies(), expected);
        // The wide toolbar's default is the web page; the entry offers the native one.
        QVERIFY(!f.tabs().currentNative());
        f.tabs().toggleCurrent();
        QCOMPARE(f.tabs().currentNative(), expected);
        QCOMPARE(f.native() != nullptr, expected);
        QCOMPARE(shell.qbittorrentWebTabs().contains(u"q"_s), expected);
        // The home tab never qualified.
        shell._selectTab(u"h"_s);
        QVERIFY(!f.tabs().currentQualifies());
    }

    // A tab keeps qualifying on the origin its page called itself qBittorrent on, whatever it is
    // titled later, and stops when it leaves that origin.
    void titleQualifiesTheOrigin()
    {
        Fixture f;
        f.start();
        QVERIFY(!f.tabs().currentQualifies());
        FakeBrowserHandle *pane = f.pane(u"q"_s);
        pane->title(u"qBittorrent WebUI"_s);
        QVERIFY(f.tabs().currentQualifies());
        pane->title(u"Loading"_s);
        QVERIFY(f.tabs().currentQualifies());
        pane->url(u"http://127.0.0.1:9/other"_s);
        QVERIFY(!f.tabs().currentQualifies());
    }

    // The toggle in a wide window: the native page logs in with the vault's credential for the
    // tab's origin, the web page under it is neither made again nor reloaded, and toggling back
    // drops the native page.
    void toggleKeepsTheWebPage()
    {
        Fixture f;
        f.saveCredential();
        HomeShell &shell = f.start(u"qBittorrent v4.5.2 WebUI"_s);
        FakeBrowserHandle *pane = f.pane(u"q"_s);
        QVERIFY(pane);
        QSignalSpy current(&f.tabs(), &QbittorrentTabs::currentChanged);
        QSignalSpy pages(&f.tabs(), &QbittorrentTabs::pagesChanged);

        f.tabs().toggleCurrent();
        QCOMPARE(current.count(), 1);
        QVERIFY(pages.count() >= 1);
        QPointer<QbittorrentMobilePage> page = f.native();
        QVERIFY(page);
        QCOMPARE(f.tabs().pageMap().value(u"q"_s).value<QbittorrentMobilePage *>(), page.data());
        QCOMPARE(page->url(), f.qbUrl());
        QVERIFY(page->hasCredential());
        page->start(); // the view starts it once shown
        QTRY_COMPARE(page->allTorrents().size(), 4);

        // The toolbar's refresh and Ctrl+R refresh the list, not the web page hidden under it.
        f.qb.torrents().removeLast();
        shell.reloadCurrentPage();
        QTRY_COMPARE(page->allTorrents().size(), 3);
        QCOMPARE(pane->reloads, 0);

        f.tabs().toggleCurrent();
        QVERIFY(!f.tabs().currentNative());
        QVERIFY(f.tabs().currentQualifies());
        QVERIFY(!f.native());
        QTRY_VERIFY(!page);
        QVERIFY(shell.qbittorrentWebTabs().isEmpty());
        QCOMPARE(f.pane(u"q"_s), pane);
        QCOMPARE(pane->reloads, 0);
        QVERIFY(pane->loads.isEmpty());
        shell.reloadCurrentPage();
        QCOMPARE(pane->reloads, 1);
    }

    // The web page under the native list is hidden: the tab may hibernate though it is the current
    // one, and wakes when it goes back to the web.
    void nativeTabMayHibernate()
    {
        Fixture f;
        f.saveCredential();
        HomeShell &shell = f.start(u"qBittorrent WebUI"_s, DisplayProfile::tablet);
        QVERIFY(f.tabs().currentNative());
        shell.hibernation()->setDelay(10ms);
        QTest::qWait(20);
        shell.hibernation()->_step();
        shell.hibernation()->_step();
        QCOMPARE(f.pane(u"q"_s)->lifecycle, PageLifecycle::discarded);
        QVERIFY(shell.hibernation()->hibernatedTabs().contains(u"q"_s));

        f.tabs().toggleCurrent();
        QVERIFY(!f.tabs().currentNative());
        QCOMPARE(f.pane(u"q"_s)->lifecycle, PageLifecycle::active);
        QVERIFY(!shell.hibernation()->hibernatedTabs().contains(u"q"_s));
    }

    // The tablet profile and narrow windows show the native page by default; the set holds the
    // tabs switched away from their default, so a tab switched to the web in a narrow window
    // shows the native page once the window is wide again.
    void defaultFollowsProfileAndWidth()
    {
        Fixture f;
        f.saveCredential();
        HomeShell &shell = f.start(u"qBittorrent WebUI"_s, DisplayProfile::tablet);
        QVERIFY(f.tabs().currentNative());
        QVERIFY(f.native());
        QVERIFY(shell.qbittorrentWebTabs().isEmpty());

        shell.chooseDisplayProfile(u"computer"_s);
        QVERIFY(!f.tabs().currentNative());
        QVERIFY(!f.native());

        shell.setAvailableWidth(420);
        QVERIFY(f.tabs().currentNative());
        // "Open web interface" on the page switches the tab away from its default.
        f.native()->openWeb();
        QVERIFY(!f.tabs().currentNative());
        QCOMPARE(shell.qbittorrentWebTabs(), QSet<QString> { u"q"_s });

        shell.setAvailableWidth(1280);
        QVERIFY(f.tabs().currentNative());
        // On a page shown against the default, "Open web interface" goes back to it.
        f.native()->openWeb();
        QVERIFY(!f.tabs().currentNative());
        QVERIFY(shell.qbittorrentWebTabs().isEmpty());
    }

    // A native page behind another tab refreshes less often, and at once when its tab comes
    // back; closing the tab drops the page and the tab's place in the set.
    void switchAndClose()
    {
        Fixture f;
        HomeShell &shell = f.startNative();
        QPointer<QbittorrentMobilePage> page = f.native();
        QTRY_VERIFY(page->refreshTimerRunning());
        QVERIFY(page->active());
        QCOMPARE(page->refreshTimerInterval(), 200ms);

        const QString sync = u"/api/v2/sync/maindata"_s;
        shell._selectTab(u"h"_s);
        QVERIFY(!page->active());
        QVERIFY(!f.tabs().currentNative());
        QCOMPARE(page->refreshTimerInterval(), 500ms);
        const qsizetype before = f.qb.paths().count(sync);
        QTRY_VERIFY(f.qb.paths().count(sync) > before);

        shell._selectTab(u"q"_s);
        QVERIFY(page->active());
        QVERIFY(f.tabs().currentNative());
        QCOMPARE(page->refreshTimerInterval(), 200ms);

        shell._closeTab(u"q"_s);
        QVERIFY(shell.qbittorrentWebTabs().isEmpty());
        QVERIFY(f.tabs().pageMap().isEmpty());
        QTRY_VERIFY(!page);
    }

    // A download that finishes while its tab is behind another is told once, with the torrent's
    // and the server's names; a click on the notice selects the tab. None for what was complete
    // at the first load, none with the setting off.
    void downloadFinishedNotice()
    {
        Fixture f;
        HomeShell &shell = f.startNative();
        QPointer<QbittorrentMobilePage> page = f.native();
        QTRY_COMPARE(page->torrentModel()->count(), 4);
        shell._selectTab(u"h"_s);

        FixtureQbittorrent::Torrent *ubuntu = f.qb.torrent(QString(40, u'a'));
        ubuntu->progress = 1.0;
        ubuntu->state = u"uploading"_s;
        QTRY_COMPARE(f.notifications.notices().size(), 1);
        const FakeDesktopNotifications::Notice notice = f.notifications.notices().first();
        QCOMPARE(notice.title, u"Download complete"_s);
        QCOMPARE(notice.body, u"ubuntu-24.04-desktop-amd64.iso finished downloading on 127.0.0.1."_s);
        // Stalled, rechecked and complete again: still the one notice.
        ubuntu->progress = 0.5;
        const qsizetype refreshes = f.qb.paths().size();
        QTRY_VERIFY(f.qb.paths().size() > refreshes);
        ubuntu->progress = 1.0;
        const qsizetype later = f.qb.paths().size();
        QTRY_VERIFY(f.qb.paths().size() > later + 1);
        QCOMPARE(f.notifications.notices().size(), 1);

        f.notifications.click(0);
        QCOMPARE(shell._currentTab()->id, u"q"_s);

        page->setCompletionNotices(false);
        QVERIFY(!page->completionNotices());
        QCOMPARE(f.profile.settings().value(QbittorrentMobilePage::completionNoticesKey).toBool(), false);
        f.qb.torrent(QString(40, u'd'))->progress = 1.0;
        QTRY_COMPARE(page->torrentModel()->torrents().at(3).progress, 1.0);
        QCOMPARE(f.notifications.notices().size(), 1);
    }

    // Without a credential the page shows its panel; a credential saved from the web login
    // reaches the page the next time the tab comes to the front.
    void credentialSavedLater()
    {
        Fixture f;
        HomeShell &shell = f.start(u"qBittorrent WebUI"_s);
        f.tabs().toggleCurrent();
        QbittorrentMobilePage *page = f.native();
        QVERIFY(page);
        QVERIFY(!page->hasCredential());
        f.saveCredential();
        shell._selectTab(u"h"_s);
        shell._selectTab(u"q"_s);
        QCOMPARE(f.native(), page);
        QVERIFY(page->hasCredential());
    }

    // The dashboard's services come from the agent once the tabs are restored; without an
    // answer only the titles count.
    void servicesFromTheAgent_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("answers") << true;
        QTest::newRow("refuses") << false;
    }
    void servicesFromTheAgent()
    {
        QFETCH(bool, answers);
        Fixture f;
        FixtureAgent agent;
        PairedAgent paired(agent);
        QVERIFY(paired.start());
        agent.configuration = OrderedJson { { "revision", "r1" },
            { "groups",
                OrderedJson::array({ OrderedJson { { "name", "Media" },
                    { "services",
                        OrderedJson::array({ OrderedJson { { "id", "s1" }, { "group", "Media" },
                            { "name", "Downloads" }, { "href", json::toStd(f.qbUrl()) },
                            { "icon", "qbittorrent.png" } } }) } } }) } };
        if (!answers)
            agent.setAnswer("GET", u"/v1/config"_s, FixtureAgent::Answer::error(u"Erreur interne."_s, 500));
        // The agent answers on its local address; nothing listens on its https one.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString refused = u"https://127.0.0.1:"_s + QString::number(closed.serverPort()) + u'/';
        closed.close();
        f.session.data.homepageAgent
            = HomepageAgentConnection { refused, agent.url().toString(), QString::fromLatin1(agent.token()) };
        f.start();
        QTRY_VERIFY(agent.requestCount(u"/v1/config"_s) > 0);
        if (answers) {
            QTRY_VERIFY(f.tabs().currentQualifies());
        } else {
            QTest::qWait(200);
            QVERIFY(!f.tabs().currentQualifies());
        }
    }
};

QTEST_GUILESS_MAIN(TestQbittorrentTabs)
#include "tst_qbittorrent_tabs.moc"
