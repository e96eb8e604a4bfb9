// Which background tabs go to sleep and how far: the shell with fake pages, whose engine side
// (the state, the recommended state, a beforeunload handler) the test plays, and a clock moved
// by hand. The real engine's side is walked in tests/ui/tst_shell_session.
#include "app/app_strings.h"
#include "home/home_shell.h"
#include "home/tab_hibernation.h"
#include "services/app_storage.h"
#include "support/fake_browser_handle.h"
#include "support/manual_clock.h"
#include "support/temp_settings.h"
#include "support/test_http_server.h"
#include "vault/vault_repository.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(PageLifecycle)

namespace {

constexpr qint64 delayMs = 10 * 60 * 1000;

// Home "h", Alpha "a" (selected) and Beta "b" on one loopback server, so every tab answers its
// probe and stays in the strip.
struct Fixture
{
    TempProfile profile;
    AppStrings strings { u"en"_s };
    VaultRepository repository { [this] { return profile.dataDir(); } };
    VaultSession session;
    ManualClock clock;
    TestHttpServer server;
    std::unique_ptr<HomeShell> shell;

    // `never`: no delay given, and "never" in the stored setting.
    explicit Fixture(bool never = false)
    {
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
        server.setFallback([](const TestHttpRequest &) { return TestHttpReply::text("ok"); });
        [&] { QVERIFY(server.start()); }();
        const QString home = server.url().toString();
        AppStorage storage(profile.settings());
        storage.save(home, u"a"_s,
            { BrowserTab { u"h"_s, u"Home"_s, home, true },
                BrowserTab { u"a"_s, u"Alpha"_s, server.url(u"/a"_s).toString() },
                BrowserTab { u"b"_s, u"Beta"_s, server.url(u"/b"_s).toString() } });
        if (never)
            storage.saveHibernateMinutes(std::nullopt);
        HomeShell::Configuration configuration;
        configuration.repository = &repository;
        configuration.session = &session;
        HomeShell::Services services;
        services.preferences = &profile.settings();
        services.strings = &strings;
        services.clock = &clock;
        services.paneFactory = FakeBrowserHandle::factory();
        services.probeTimings = { 1000ms, 1000ms, 1000ms };
        if (!never)
            services.hibernationDelay = std::chrono::milliseconds(delayMs);
        shell = std::make_unique<HomeShell>(std::move(configuration), std::move(services));
        shell->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shell->loading(), 15000); }();
    }

    TabHibernation &hibernation() { return *shell->hibernation(); }
    FakeBrowserHandle &page(const QString &id) const
    {
        return *dynamic_cast<FakeBrowserHandle *>(shell->tabList().paneAt(shell->tabList().indexOf(id)));
    }
    // Moves the clock and lets the hibernation look at the tabs.
    void after(qint64 millis)
    {
        clock.advanceMillis(millis);
        hibernation()._step();
    }
    [[nodiscard]] QStringList hibernated() const
    {
        QStringList ids = shell->hibernation()->hibernatedTabs();
        ids.sort();
        return ids;
    }
};

} // namespace

class TestTabHibernation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Frozen after half the delay, discarded after all of it; the current tab never.
    void backgroundTabsSleepInTwoSteps()
    {
        Fixture fixture;
        QSignalSpy changed(&fixture.hibernation(), &TabHibernation::hibernatedTabsChanged);
        fixture.after(delayMs / 2 - 1);
        QCOMPARE(fixture.page(u"b"_s).lifecycle, PageLifecycle::active);
        QVERIFY(fixture.hibernated().isEmpty());

        fixture.after(1);
        QCOMPARE(fixture.page(u"b"_s).lifecycle, PageLifecycle::frozen);
        QCOMPARE(fixture.page(u"h"_s).lifecycle, PageLifecycle::frozen);
        QCOMPARE(fixture.hibernated(), (QStringList { u"b"_s, u"h"_s }));
        QCOMPARE(changed.size(), 2); // once for each page, as it answers

        fixture.after(delayMs / 2);
        QCOMPARE(fixture.page(u"b"_s).lifecycleRequests,
            (QList<PageLifecycle> { PageLifecycle::frozen, PageLifecycle::discarded }));
        QCOMPARE(fixture.page(u"h"_s).lifecycle, PageLifecycle::discarded);
        QVERIFY(fixture.page(u"a"_s).lifecycleRequests.isEmpty());

        // Showing a tab wakes it; the tab left behind starts counting afresh.
        fixture.shell->_selectTab(u"b"_s);
        QCOMPARE(fixture.page(u"b"_s).lifecycleRequests.last(), PageLifecycle::active);
        QCOMPARE(fixture.hibernated(), QStringList { u"h"_s });
        fixture.after(delayMs / 2 - 1);
        QVERIFY(fixture.page(u"a"_s).lifecycleRequests.isEmpty());
        QCOMPARE(fixture.page(u"b"_s).lifecycleRequests.size(), 3);
        fixture.after(1);
        QCOMPARE(fixture.page(u"a"_s).lifecycleRequests, QList<PageLifecycle> { PageLifecycle::frozen });
    }

    // Never further than the engine allows, and never discarding a page that asks before it
    // is left.
    void sleepsNoFurtherThanAllowed_data()
    {
        QTest::addColumn<PageLifecycle>("recommended");
        QTest::addColumn<bool>("asksToLeave");
        QTest::addColumn<PageLifecycle>("expected");
        QTest::newRow("engine allows all") << PageLifecycle::discarded << false << PageLifecycle::discarded;
        QTest::newRow("playing sound or loading") << PageLifecycle::active << false << PageLifecycle::active;
        QTest::newRow("typed form input") << PageLifecycle::frozen << false << PageLifecycle::frozen;
        QTest::newRow("beforeunload handler") << PageLifecycle::discarded << true << PageLifecycle::frozen;
    }
    void sleepsNoFurtherThanAllowed()
    {
        QFETCH(PageLifecycle, recommended);
        QFETCH(bool, asksToLeave);
        QFETCH(PageLifecycle, expected);
        Fixture fixture;
        FakeBrowserHandle &page = fixture.page(u"b"_s);
        page.recommended = recommended;
        page.asksToLeave = asksToLeave;
        fixture.after(delayMs / 2);
        fixture.after(delayMs * 3);
        QCOMPARE(page.lifecycle, expected);
    }

    // "Never" in the settings, and the wall profile's home tabs.
    void leftAlone()
    {
        Fixture never(true);
        never.after(delayMs * 10);
        QVERIFY(never.page(u"b"_s).lifecycleRequests.isEmpty());

        // A home tab asleep when the wall starts is woken, and stays awake.
        Fixture wall;
        wall.after(delayMs / 2);
        wall.after(delayMs / 2);
        QCOMPARE(wall.page(u"h"_s).lifecycle, PageLifecycle::discarded);
        wall.shell->chooseDisplayProfile(u"wall"_s);
        QCOMPARE(wall.page(u"h"_s).lifecycleRequests.last(), PageLifecycle::active);
        QCOMPARE(wall.hibernated(), QStringList { u"b"_s });
        // Swiped on to another tab: the home tab, hidden now, stays awake; the tab left
        // behind does not.
        wall.shell->_selectTab(u"b"_s);
        wall.after(delayMs / 2);
        wall.after(delayMs / 2);
        QCOMPARE(wall.page(u"h"_s).lifecycle, PageLifecycle::active);
        QCOMPARE(wall.page(u"a"_s).lifecycle, PageLifecycle::discarded);
        QCOMPARE(wall.hibernated(), QStringList { u"a"_s });
    }

    // A new delay from the settings counts from when each tab went to the background.
    void delayChangesTakeEffect()
    {
        Fixture fixture(true);
        fixture.after(delayMs);
        QVERIFY(fixture.page(u"b"_s).lifecycleRequests.isEmpty());
        fixture.hibernation().setDelay(TabHibernation::delayFromMinutes(5));
        fixture.after(0);
        QCOMPARE(fixture.page(u"b"_s).lifecycle, PageLifecycle::frozen);
        QCOMPARE(TabHibernation::delayFromMinutes(std::nullopt), std::nullopt);
        QCOMPARE(TabHibernation::delayFromMinutes(15), TabHibernation::Delay(std::chrono::minutes(15)));
    }

    // A closed tab is forgotten, also while its page is asked about beforeunload.
    void closedTabsAreForgotten()
    {
        Fixture fixture;
        fixture.after(delayMs / 2);
        QCOMPARE(fixture.hibernated(), (QStringList { u"b"_s, u"h"_s }));
        fixture.shell->_closeTab(u"b"_s);
        QCOMPARE(fixture.hibernated(), QStringList { u"h"_s });
        fixture.after(delayMs);
        QCOMPARE(fixture.page(u"h"_s).lifecycle, PageLifecycle::discarded);
    }
};

QTEST_GUILESS_MAIN(TestTabHibernation)
#include "tst_tab_hibernation.moc"
