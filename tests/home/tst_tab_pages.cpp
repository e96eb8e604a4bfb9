// The pages of a tab set without a screen around them: what each page report changes in its tab,
// which reports are worth writing the set for, and what goes on to the screen.
#include "home/tab_pages.h"
#include "home/tab_set.h"
#include "support/fake_browser_handle.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

BrowserTab tabOf(const QString &id, const QString &url, bool isHome = false)
{
    BrowserTab tab;
    tab.id = id;
    tab.title = u"Tab"_s;
    tab.url = url;
    tab.isHome = isHome;
    tab.isLoading = false;
    return tab;
}

// What the tab strip shows of a tab, in one line.
QString shown(const BrowserTab &tab)
{
    return QStringList { tab.title, tab.url, tab.isLoading ? u"loading"_s : u"-"_s,
        tab.canGoBack ? u"back"_s : u"-"_s, tab.canGoForward ? u"forward"_s : u"-"_s,
        tab.errorMessage.value_or(u"-"_s) }
        .join(u'|');
}

// A tab set with its pages, the screen's answers and what reached the screen.
struct Fixture
{
    TabSet tabs;
    QObject owner;
    QString homeUrl = u"http://127.0.0.1:3000/"_s;
    QList<std::pair<QString, std::optional<QString>>> opened;
    int activity = 0;
    QStringList refusals;
    TabPages pages { tabs, FakeBrowserHandle::factory(false),
        { [this] { return homeUrl; },
            [this](const QString &url, const std::optional<QString> &title) { opened.append({ url, title }); },
            [this] { ++activity; }, [] { return CertificatePinLookup([](const QUrl &) { return u"pin"_s; }); },
            [this](const QString &tabId, const std::optional<PageCertificateRefusal> &refusal) {
                refusals.append(tabId + u':' + (refusal ? refusal->origin : u"none"_s));
            } },
        &owner };

    Fixture()
    {
        tabs.insert(0, tabOf(u"h"_s, homeUrl, true));
        tabs.insert(1, tabOf(u"s"_s, u"http://127.0.0.1:8989/"_s));
    }

    [[nodiscard]] FakeBrowserHandle *page(int row) const
    {
        return dynamic_cast<FakeBrowserHandle *>(tabs.list().paneAt(row));
    }
};

} // namespace

class TestTabPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each pane starts on its tab's address, knows the dashboard in use and the trusted
    // certificates, and belongs to the owner it was given; its tab has no handle until the page
    // hands it over.
    void panesStartOnTheirTab()
    {
        Fixture f;
        QCOMPARE(f.owner.children().size(), 2);
        for (int row = 0; row < 2; ++row) {
            const PlatformBrowserPane &made = f.page(row)->configuration;
            QCOMPARE(made.url, f.tabs.list().at(row).url);
            QCOMPARE(made.homeUrl, f.homeUrl);
            QCOMPARE(made.isHome, row == 0);
            QVERIFY(made.certificatePins);
            QCOMPARE(made.certificatePins(QUrl(u"https://127.0.0.1:8443"_s)), u"pin"_s);
        }
        QVERIFY(!f.tabs.handleFor(u"s"_s));
        f.page(1)->created();
        QCOMPARE(f.tabs.handleFor(u"s"_s), f.page(1));
    }

    // What a report changes in its tab, and whether the set is to be written for it: a new title
    // or address is kept across a restart; loading, history and errors are not.
    void reportsReachTheirTab_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("loaded");
        const QString url = u"http://127.0.0.1:8989/"_s;
        QTest::newRow("title, trimmed") << u"title"_s << u"  Sonarr \n"_s << u"Sonarr|"_s + url + u"|-|-|-|-"_s
                                        << true << false;
        QTest::newRow("blank title") << u"title"_s << u"  "_s << u"Tab|"_s + url + u"|-|-|-|-"_s << false << false;
        QTest::newRow("address") << u"url"_s << u"http://127.0.0.1:8989/queue"_s
                                 << u"Tab|http://127.0.0.1:8989/queue|-|-|-|-"_s << true << false;
        QTest::newRow("load starts") << u"loading"_s << u"1"_s << u"Tab|"_s + url + u"|loading|-|-|-"_s << false
                                     << false;
        QTest::newRow("load ends") << u"loading"_s << u"0"_s << u"Tab|"_s + url + u"|-|-|-|-"_s << false << true;
        QTest::newRow("history") << u"history"_s << u"10"_s << u"Tab|"_s + url + u"|-|back|-|-"_s << false << false;
        QTest::newRow("error") << u"error"_s << u"cannotConnect"_s << u"Tab|"_s + url + u"|-|-|-|cannotConnect"_s
                               << false << false;
    }
    void reportsReachTheirTab()
    {
        QFETCH(QString, report);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(bool, saved);
        QFETCH(bool, loaded);
        Fixture f;
        const QString homeBefore = shown(f.tabs.list().at(0));
        QSignalSpy saves(&f.tabs, &TabSet::saveRequested);
        QSignalSpy loads(&f.pages, &TabPages::pageLoaded);
        FakeBrowserHandle *page = f.page(1);
        if (report == u"title")
            page->title(value);
        else if (report == u"url")
            page->url(value);
        else if (report == u"loading")
            page->loading(value == u"1");
        else if (report == u"history")
            page->history(value.at(0) == u'1', value.at(1) == u'1');
        else
            page->error(value);
        QCOMPARE(shown(f.tabs.list().at(1)), expected);
        QCOMPARE(shown(f.tabs.list().at(0)), homeBefore);
        QCOMPARE(saves.count() > 0, saved);
        QCOMPARE(loads.count(), loaded ? 1 : 0);
        if (loaded)
            QCOMPARE(loads.first().first().toString(), u"s"_s);
    }

    // A login, a request for a tab, the user's activity and a refused certificate go on, each with
    // its tab where it has one; a page whose tab closed changes nothing and loads nothing.
    void reportsThatGoOn()
    {
        Fixture f;
        QSignalSpy logins(&f.pages, &TabPages::loginSubmitted);
        QSignalSpy loads(&f.pages, &TabPages::pageLoaded);
        FakeBrowserHandle *page = f.page(1);
        const LoginCandidate login { u"http://127.0.0.1:8989/login"_s, u"me"_s, u"pw"_s };
        page->login(login);
        page->openTab(u"http://127.0.0.1:9000/"_s, u"Grafana"_s);
        page->openTab(u"http://127.0.0.1:9001/"_s);
        page->activity();
        PageCertificateRefusal refusal;
        refusal.origin = u"https://127.0.0.1:8443"_s;
        page->configuration.onCertificateRefused(refusal);
        page->configuration.onCertificateRefused(std::nullopt);

        QCOMPARE(logins.count(), 1);
        QCOMPARE(logins.first().at(0).toString(), u"s"_s);
        QCOMPARE(logins.first().at(1).value<LoginCandidate>(), login);
        const QList<std::pair<QString, std::optional<QString>>> opened {
            { u"http://127.0.0.1:9000/"_s, u"Grafana"_s }, { u"http://127.0.0.1:9001/"_s, std::nullopt }
        };
        QCOMPARE(f.opened, opened);
        QCOMPARE(f.activity, 1);
        QCOMPARE(f.refusals, (QStringList { u"s:https://127.0.0.1:8443"_s, u"s:none"_s }));

        f.tabs.close(u"s"_s);
        page->title(u"Ghost"_s);
        page->loading(false);
        QCOMPARE(loads.count(), 0);
        QCOMPARE(f.tabs.list().count(), 1);
        QCOMPARE(f.tabs.list().at(0).title, u"Tab"_s);
    }
};

QTEST_GUILESS_MAIN(TestTabPages)
#include "tst_tab_pages.moc"
