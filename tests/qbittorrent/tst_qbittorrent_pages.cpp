// The torrent list and details pages against the fixture qBittorrent, with scripted prompts.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "qbittorrent/qbittorrent_details_page.h"
#include "qbittorrent/qbittorrent_format.h"
#include "qbittorrent/qbittorrent_mobile_page.h"
#include "support/fixture_qbittorrent.h"
#include "support/manual_clock.h"
#include "support/scripted_prompt_service.h"
#include "support/test_http_server.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Torrent = FixtureQbittorrent::Torrent;

namespace {

// Runs the torrent list page and the details page it opens against a fixture server, and checks
// both what the pages show and what the server was asked. The first tests feed the list model, the
// filters and the text functions directly; the others build a Harness, which starts the server
// before it makes the page. Answers to prompts have to be scripted before the action that asks for
// them. Actions that return at once are followed by polling through QTRY macros, while the methods
// with a leading underscore are run to their end through awaitBlocking. Counts of recorded
// requests show that a change was sent once, or not at all.
const QString a = QString(40, u'a');
// Forty hex digits, the length of a SHA-1 info hash. The fixture's sample list is expected to hold
// these four in this order, with b completed and c stopped; many tests below use row numbers that
// rest on it.
const QString b = QString(40, u'b');
const QString c = QString(40, u'c');
const QString d = QString(40, u'd');

// The torrent actions are checked as this prefix plus the action's name. Login and the list's sync
// request lie outside it, so those paths are written out in full.
const QString v2 = u"/api/v2/torrents/"_s;

QbittorrentCredential rightAccount()
{
    return { FixtureQbittorrent::username, FixtureQbittorrent::password };
}

// A list page on the fixture, its model watched for consistency and resets.
struct Harness
{
    // The order of these members matters, as they are destroyed from the bottom up: the tester,
    // then the page, then the counters, strings, prompts and server it works with. The page gets
    // plain pointers to prompts and strings, and callbacks that capture this harness, so the page
    // must go first and a harness must not be moved once built.
    FixtureQbittorrent qb;
    ScriptedPromptService prompts;
    AppStrings strings { u"en"_s };
    int openedWeb = 0;
    int activity = 0;
    int resets = 0;
    std::unique_ptr<QbittorrentMobilePage> page;
    // Watches the page's model, so a test that drops the page early resets this first, the same
    // order the destructor follows.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // With the default interval of an hour the timer does not tick within a test, so request
    // counts come from the test's own actions. A clock passed in is held by pointer and must
    // outlive the harness, which means declaring it before the harness.
    explicit Harness(std::optional<QbittorrentCredential> credential = rightAccount(),
        std::chrono::milliseconds interval = std::chrono::hours(1), const Clock *clock = &Clock::system())
    {
        qb.torrents() = FixtureQbittorrent::sample();
        if (!qb.start())
            qFatal("the fixture qBittorrent did not start");
        QbittorrentMobilePage::Services services;
        services.prompts = &prompts;
        services.strings = &strings;
        services.onOpenWeb = [this] { ++openedWeb; };
        services.onActivity = [this] { ++activity; };
        services.refreshInterval = interval;
        services.clock = clock;
        page = std::make_unique<QbittorrentMobilePage>(qb.url().toString(), credential, services);
        // Attached while the page has not been started, so the very first fill of the model is
        // checked too. A broken model signal is reported as a failure of the test that is running.
        tester = std::make_unique<QAbstractItemModelTester>(
            page->torrentModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Connected before the start as well, so a count of 0 at the end of a test covers the
        // first list and not just later refreshes.
        QObject::connect(page->torrentModel(), &QAbstractItemModel::modelAboutToBeReset, [this] { ++resets; });
    }

    // Starts the page and waits for its first list.
    bool connect()
    {
        // A true result says that loading ended, not that it went well: a refused login and a
        // missing credential also return true, and tests check hasError() for the rest. The
        // condition is tested at once, so the wait relies on loading() already being true when
        // start() returns with work to do.
        page->start();
        return QTest::qWaitFor([this] { return !page->loading(); }, 10000);
    }

    // The hashes in row order after search and filter, so one comparison checks both which
    // torrents are shown and where they stand.
    [[nodiscard]] QStringList shownHashes() const
    {
        QStringList hashes;
        for (const QbittorrentTorrent &torrent : page->torrentModel()->torrents())
            hashes.append(torrent.hash);
        return hashes;
    }

    // The number of requests recorded so far, not since the last call. Tests take the count before
    // an action and compare with it afterwards, or clear the server's record first.
    [[nodiscard]] qsizetype count(const QString &path) const { return qb.posts(path).size(); }
    [[nodiscard]] qsizetype gets(const QString &path) const { return qb.paths().count(path); }
    // The refreshes of the list.
    [[nodiscard]] qsizetype lists() const { return gets(u"/api/v2/sync/maindata"_s); }
};

// Builds a torrent without a server, for the tests of the model, the filters and the texts. Fields
// not set here keep their defaults, so two calls with the same arguments give equal torrents,
// which the list comparisons rely on.
QbittorrentTorrent torrent(const QString &hash, const QString &state = u"downloading"_s, double progress = 0.5)
{
    QbittorrentTorrent t;
    t.hash = hash;
    t.name = u"name of "_s + hash;
    t.state = state;
    t.progress = progress;
    return t;
}

// "a b* c": torrents by hash; a star marks a changed state.
QList<QbittorrentTorrent> torrents(const QString &hashes)
{
    QList<QbittorrentTorrent> list;
    // The word is taken by value because the star is cut off before the rest becomes the hash:
    // "b*" gives hash "b" with state "uploading", and "b" the same hash with "downloading".
    // Skipping empty parts makes "" an empty list rather than one torrent with an empty hash.
    for (QString word : hashes.split(u' ', Qt::SkipEmptyParts)) {
        const bool changed = word.endsWith(u'*');
        if (changed)
            word.chop(1);
        list.append(torrent(word, changed ? u"uploading"_s : u"downloading"_s));
    }
    return list;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after, which then runs once for each row. No state is kept in the
// class: each test builds its own model or harness, so tests can be run alone or in another order.
class TestQbittorrentPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modelUpdates_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("shown"); // what the rows hold after
        QTest::newRow("first list") << u""_s << u"a b c"_s << u"a b c"_s;
        QTest::newRow("emptied") << u"a b c"_s << u""_s << u""_s;
        QTest::newRow("insert in front") << u"a b c"_s << u"x a b c"_s << u"x a b c"_s;
        // Two separate runs, x y in the middle and z at the end, so row numbers for the second
        // must allow for the two rows already inserted.
        QTest::newRow("insert a run in the middle") << u"a b c"_s << u"a x y b c z"_s << u"a x y b c z"_s;
        QTest::newRow("remove runs") << u"a b c d e f"_s << u"a d"_s << u"a d"_s;
        QTest::newRow("reverse") << u"a b c d"_s << u"d c b a"_s << u"d c b a"_s;
        // Everything at once: rows move, x is inserted and b, a and d change state, so a row that
        // moves must also take over its new data.
        QTest::newRow("move with changes") << u"a b c d"_s << u"b* c a* x d*"_s << u"b* c a* x d*"_s;
        QTest::newRow("changes only") << u"a b c"_s << u"a* b c*"_s << u"a* b c*"_s;
        // A hash that comes twice is shown once, at its first place: "b a b c a" becomes "b a c".
        // This is the row where the shown list differs from the list passed in.
        QTest::newRow("duplicate hashes") << u"a"_s << u"b a b c a"_s << u"b a c"_s;
        // More rows out of place than single moves are made for: one layout change.
        QStringList forty;
        for (int n = 0; n < 40; ++n)
            forty.append(u"t"_s + QString::number(n));
        QStringList reversed(forty.crbegin(), forty.crend());
        QTest::newRow("reverse forty") << forty.join(u' ') << reversed.join(u' ') << reversed.join(u' ');
        QStringList reorderedWithChanges = reversed;
        // Reversed, row 3 is t36, which is taken out; "new" goes in at row 10, and the star lands
        // on t19 at row 20, leaving forty rows again. The test looks for removed hashes as
        // substrings of the list, so a removed one must not be the start of one that stays: t36
        // works, while t3 would be found inside t30.
        reorderedWithChanges.removeAt(3);
        reorderedWithChanges.insert(10, u"new"_s);
        reorderedWithChanges[20] += u'*';
        QTest::newRow("reverse forty, one gone, one new, one changed")
            << forty.join(u' ') << reorderedWithChanges.join(u' ') << reorderedWithChanges.join(u' ');
    }

    // Row by row, never a reset; each row that stays keeps its index (so the view keeps its
    // delegate and the scroll position).
    void modelUpdates()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        QbittorrentTorrentListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
        model.update(torrents(before));
        // Persistent indexes follow their row through inserts, removals, moves and layout changes,
        // as long as the model announces each of them properly. They stand in for a view here,
        // which holds on to its rows in the same way.
        QList<QPersistentModelIndex> kept;
        for (int row = 0; row < model.rowCount(); ++row)
            kept.append(model.index(row));
        // Kept as a copy, because the update below replaces the model's list while the check still
        // needs to know which hash each index started with.
        const QList<QbittorrentTorrent> old = model.torrents();

        model.update(torrents(after));
        QCOMPARE(model.torrents(), torrents(shown));
        QCOMPARE(model.count(), model.rowCount());
        QCOMPARE(resets.count(), 0);
        // Each index taken before the update must either still lead to the same torrent, wherever
        // it is now, or have become invalid because that torrent is gone. An index that is valid
        // but shows another hash means that rows were overwritten in place instead of moved.
        for (qsizetype n = 0; n < kept.size(); ++n) {
            if (kept.at(n).isValid())
                QCOMPARE(kept.at(n).data(QbittorrentTorrentListModel::HashRole).toString(), old.at(n).hash);
            else
                QVERIFY(!after.contains(old.at(n).hash));
        }
    }

    // Only the rows whose torrent changed are reported, neighbours together.
    void modelReportsChangedRowsOnly()
    {
        QbittorrentTorrentListModel model;
        model.update(torrents(u"a b c d e"_s));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Rows 1 and 2 change side by side and share one signal, while row 4 gets its own because
        // the unchanged d lies between: two signals for three changed rows.
        model.update(torrents(u"a b* c* d e*"_s));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 4);
        // The same list again must stay quiet, so the count is still 2. Otherwise each refresh
        // would make a view redraw rows that are the same as before.
        model.update(torrents(u"a b* c* d e*"_s));
        QCOMPARE(changed.count(), 2);

        // Selecting goes through the same signal and gives one more for row 2. The hash "zz" is
        // not in the list and is passed over without an error.
        model.setSelected({ u"c"_s, u"zz"_s });
        QCOMPARE(changed.count(), 3);
        QCOMPARE(model.data(model.index(2), QbittorrentTorrentListModel::SelectedRole).toBool(), true);
        QCOMPARE(model.data(model.index(1), QbittorrentTorrentListModel::SelectedRole).toBool(), false);
    }

    void filters_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("downloading") << 0.5 << u"downloading"_s << QStringList { u"all"_s, u"downloading"_s };
        // The limit for complete lies between 0.9998 and 0.99995 and decides before the state
        // does: this torrent's state is a downloading one, yet it passes "completed" and not
        // "downloading".
        QTest::newRow("complete at 0.9999") << 0.99995 << u"stalledDL"_s << QStringList { u"all"_s, u"completed"_s };
        QTest::newRow("just below") << 0.9998 << u"stalledDL"_s << QStringList { u"all"_s, u"downloading"_s };
        // Filters are not exclusive: a finished torrent that is paused passes both "completed" and
        // "stopped". An unfinished stopped one, two rows down, passes "stopped" but not
        // "downloading".
        QTest::newRow("complete and paused") << 1.0 << u"pausedUP"_s
                                             << QStringList { u"all"_s, u"completed"_s, u"stopped"_s };
        QTest::newRow("stopped") << 0.2 << u"stoppedDL"_s << QStringList { u"all"_s, u"stopped"_s };
        QTest::newRow("error") << 0.2 << u"error"_s << QStringList { u"all"_s, u"error"_s };
        QTest::newRow("missing files") << 0.2 << u"missingFiles"_s << QStringList { u"all"_s, u"downloading"_s };
    }

    void filters()
    {
        QFETCH(double, progress);
        QFETCH(QString, state);
        QFETCH(QStringList, filters);
        const QbittorrentTorrent t = torrent(a, state, progress);
        QStringList passed;
        const QStringList names = QbittorrentMobilePage::filterNames();
        // The position of a name is cast to the filter value, so filterNames() has to keep the
        // order of the enum. A name inserted in one and not in the other would show up here as
        // wrong names in the passed list.
        for (int n = 0; n < names.size(); ++n) {
            if (QbittorrentMobilePage::_passes(t, QbittorrentFilter(n)))
                passed.append(names.at(n));
        }
        QCOMPARE(passed, filters);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The functions are called while the table is built, and the test itself just compares two
        // strings. Both pages divide by 1024, but the list writes KB and MB where the details
        // write KiB and MiB.
        QTest::newRow("1023 B/s") << QbittorrentMobilePage::_rate(1023) << u"1023 B/s"_s;
        QTest::newRow("1024 B/s") << QbittorrentMobilePage::_rate(1024) << u"1.0 KB/s"_s;
        QTest::newRow("1 MB/s") << QbittorrentMobilePage::_rate(1048576) << u"1.0 MB/s"_s;
        QTest::newRow("details rate") << QbittorrentDetailsPage::_rate(1536) << u"1.5 KiB/s"_s;
        QTest::newRow("details fast rate") << QbittorrentDetailsPage::_rate(3 * 1048576) << u"3.0 MiB/s"_s;
        QTest::newRow("1 GiB") << QbittorrentDetailsPage::_bytes(1073741824) << u"1.00 GiB"_s;
        // The unit is chosen before rounding: 1048575 is one byte short of a MiB, so it stays in
        // KiB, and 1023.999 rounds to 1024.0. GiB has two decimals, the smaller units one, and
        // plain bytes none.
        QTest::newRow("just below 1 MiB") << QbittorrentDetailsPage::_bytes(1048575) << u"1024.0 KiB"_s;
        QTest::newRow("bytes") << QbittorrentDetailsPage::_bytes(1023) << u"1023 B"_s;
        const auto line = [](const QString &state, const AppStrings *strings) {
            QbittorrentTorrent t = torrent(a, state, 0.953);
            // 1258291 bytes divided by 1048576 is just about 1.2, which gives the "1.2 MB/s" in
            // the lines below, while 12 stays below 1024 and is shown in bytes.
            t.downloadSpeed = 1258291;
            t.uploadSpeed = 12;
            return QbittorrentTorrentListModel::statusText(t, strings);
        };
        static const AppStrings english(u"en"_s);
        static const AppStrings french(u"fr"_s);
        QTest::newRow("status line") << line(u"downloading"_s, &english)
                                     << u"95.3%  •  ↓ 1.2 MB/s  •  ↑ 12 B/s  •  Downloading"_s;
        // Without strings to look the words up in, the state is shown just as the server sent it,
        // and no null pointer is followed.
        QTest::newRow("without a catalogue") << line(u"stalledDL"_s, nullptr)
                                             << u"95.3%  •  ↓ 1.2 MB/s  •  ↑ 12 B/s  •  stalledDL"_s;
        // Each state in words, 4.5's names and 5.x's alike.
        const QList<std::pair<const char *, QString>> states {
            { "stalledDL", u"Stalled"_s }, { "pausedDL", u"Stopped"_s }, { "stoppedDL", u"Stopped"_s },
            { "pausedUP", u"Completed"_s }, { "stoppedUP", u"Completed"_s }, { "queuedUP", u"Queued"_s },
            { "checkingResumeData", u"Checking"_s }, { "stalledUP", u"Seeding"_s }, { "forcedUP", u"Seeding"_s },
            { "error", u"Error"_s }, { "missingFiles", u"Files missing"_s }, { "metaDL", u"Fetching metadata"_s },
            { "forcedMetaDL", u"Fetching metadata"_s }, { "moving", u"Moving"_s }, { "someday", u"Unknown"_s },
        };
        for (const auto &[state, words] : states)
            QTest::newRow(state) << line(QString::fromLatin1(state), &english).section(u"  •  "_s, -1) << words;
        QTest::newRow("in French") << line(u"metaDL"_s, &french).section(u"  •  "_s, -1)
                                   << u"Récupération des métadonnées"_s;
    }

    void texts()
    {
        QFETCH(QString, text);
        QTEST(text, "expected");
    }

    // No credential: the panel, and not a single request; the credential arriving connects.
    void withoutCredential()
    {
        // An explicit nullopt, as leaving the argument out would give the right account.
        Harness h(std::nullopt);
        QVERIFY(h.connect());
        QVERIFY(!h.page->hasCredential());
        QVERIFY(!h.page->hasError());
        QCOMPARE(h.qb.server().requestCount(), 0);
        h.page->openWeb();
        QCOMPARE(h.openedWeb, 1);

        // No second start() is needed: new inputs on a page that is already started make it
        // connect by itself. That runs through the event loop, hence the polling.
        h.page->setInputs(h.qb.url().toString(), rightAccount());
        QTRY_COMPARE(h.page->torrentModel()->count(), 4);
        QVERIFY(h.page->hasCredential());
        QVERIFY(h.page->refreshTimerRunning());
    }

    // A wrong password: the banner, no timer, an empty list until a connect succeeds.
    void wrongCredential()
    {
        Harness h(QbittorrentCredential { u"admin"_s, u"wrong"_s });
        QVERIFY(h.connect());
        QCOMPARE(h.page->error(), std::optional(u"authentication_failed"_s));
        QVERIFY(!h.page->refreshTimerRunning());
        QCOMPARE(h.page->torrentModel()->count(), 0);
        // After a refused login no request for the list may follow.
        QCOMPARE(h.qb.paths(), QStringList {});

        // Neither a refresh nor another connect with the same wrong password may hide the error or
        // start the timer, which would send the refused password again at every tick.
        awaitBlocking(h.page->_refresh());
        QVERIFY(h.page->hasError());
        awaitBlocking(h.page->_connect());
        QVERIFY(h.page->hasError());
        QVERIFY(!h.page->refreshTimerRunning());

        // The same inputs again change nothing; a new credential connects.
        const qsizetype before = h.qb.server().requestCount();
        h.page->setInputs(h.qb.url().toString(), QbittorrentCredential { u"admin"_s, u"wrong"_s });
        QTest::qWait(50);
        QCOMPARE(h.qb.server().requestCount(), before);
        h.page->setInputs(h.qb.url().toString(), rightAccount());
        QTRY_COMPARE(h.page->torrentModel()->count(), 4);
        QVERIFY(!h.page->hasError());
        QVERIFY(h.page->refreshTimerRunning());
    }

    // The timer refreshes silently; a failed tick shows the banner and keeps the list, the next
    // good one clears it and asks again from the last rid it applied. Changes arrive row by row,
    // a new torrent at the end.
    void refreshesEveryInterval()
    {
        // Short enough for several ticks within the polling below, so this test never calls
        // refresh itself.
        Harness h(rightAccount(), 40ms);
        QVERIFY(h.connect());
        QCOMPARE(h.shownHashes(), (QStringList { a, b, c, d }));

        // The number of the last answer the page applied. The server is asked for what changed
        // since that number, so if a failed tick moved it on, the changes in between would be
        // lost.
        const qint64 rid = h.page->syncState().rid();
        h.qb.fail(u"/api/v2/sync/maindata"_s, 500);
        QTRY_VERIFY(h.page->hasError());
        QCOMPARE(h.page->torrentModel()->count(), 4);
        QVERIFY(h.page->refreshTimerRunning());
        QCOMPARE(h.page->syncState().rid(), rid);
        QCOMPARE(h.qb.server().lastRequest().query.queryItemValue(u"rid"_s).toLongLong(), rid);

        h.qb.clearFailures();
        // One change of each kind between two good answers: a gets new progress, b is removed, and
        // a new torrent is put first on the server. The page still shows it last, since the rows
        // it already has keep their places.
        h.qb.torrent(a)->progress = 0.99;
        h.qb.torrents().removeAt(1);
        Torrent added;
        added.hash = QString(40, u'e');
        added.name = u"new one"_s;
        h.qb.torrents().prepend(added);
        QTRY_VERIFY(!h.page->hasError());
        QTRY_COMPARE(h.shownHashes(), (QStringList { a, c, d, added.hash }));
        QCOMPARE(h.page->torrentModel()->torrents().at(0).progress, 0.99);
        QVERIFY(h.page->syncState().rid() > rid);
        QCOMPARE(h.resets, 0);
        QVERIFY(!h.page->loading());
    }

    // A large first answer is read on a worker thread and handed back; a page that goes while
    // it is read is not touched by it.
    void largeListReadOffTheUiThread()
    {
        for (const bool closeEarly : { false, true }) {
            Harness h;
            h.qb.torrents().clear();
            // Names of well over 100 characters make 2000 torrents an answer of more than 200 KB.
            // The number padded with zeros to 40 digits gives each torrent its own hash of the
            // usual length.
            for (int n = 0; n < 2000; ++n) {
                Torrent torrent;
                torrent.hash = u"%1"_s.arg(n, 40, 10, QLatin1Char('0'));
                torrent.name = u"A rather long torrent name, number "_s + QString::number(n) + QString(100, u'x');
                h.qb.torrents().append(torrent);
            }
            h.page->start();
            if (closeEarly) {
                // Waits until the request has reached the server, so the page is destroyed with
                // its answer still to come. The tester goes first because it watches the page's
                // model, and the wait afterwards leaves time for a late result to arrive; touching
                // the destroyed page would most likely crash here.
                QTRY_VERIFY(h.gets(u"/api/v2/sync/maindata"_s) == 1);
                h.tester.reset();
                h.page.reset();
                QTest::qWait(300);
                continue;
            }
            QTRY_VERIFY_WITH_TIMEOUT(!h.page->loading(), 20000);
            QVERIFY(h.qb.server().lastRequest().path == u"/api/v2/sync/maindata"_s);
            QCOMPARE(h.page->torrentModel()->count(), 2000);
            // The last row has to match as well as the count, as a list put together in another
            // order would still have 2000 rows.
            QCOMPARE(h.page->torrentModel()->torrents().at(1999).hash, h.qb.torrents().at(1999).hash);
        }
    }

    // Each refresh adds the server's global speeds; samples older than ten minutes go.
    void speedHistory()
    {
        // Declared before the harness so that it outlives the page, which keeps a pointer to it.
        ManualClock clock;
        Harness h(rightAccount(), std::chrono::hours(1), &clock);
        QVERIFY(h.connect());
        QbittorrentMobilePage &page = *h.page;
        QCOMPARE(page.speedSamples().size(), 1);
        QCOMPARE(page.speedSamples().first().speeds, (QbittorrentServerState { 1258291, 12 + 24576 }));
        QCOMPARE(page.downloadRate(), u"1.2 MB/s"_s);

        for (int minute = 1; minute <= 12; ++minute) {
            // The clock moves before the refresh, so the samples lie exactly a minute apart. With
            // the one from connecting there are 13, for minutes 0 to 12; at minute 12 the limit is
            // minute 2, which drops two of them and leaves 11.
            clock.advanceMillis(60000);
            h.qb.torrents()[0].downloadSpeed = minute * 1024;
            awaitBlocking(page._refresh(true));
        }
        // Minutes 2 to 12: ten minutes back from the last, both ends included.
        QCOMPARE(page.speedSamples().size(), 11);
        QCOMPARE(page.speedSamples().first().speeds.downloadSpeed, 2 * 1024);
        const QVariantList history = page.speedHistory();
        // Ages are in seconds, counted back from the present: 600 for the oldest sample and 0 for
        // the one just taken. The list therefore runs from old to new.
        QCOMPARE(history.first().toMap().value(u"age"_s).toDouble(), 600.0);
        QCOMPARE(history.last().toMap().value(u"age"_s).toDouble(), 0.0);
        QCOMPARE(history.last().toMap().value(u"down"_s).toDouble(), 12.0 * 1024);
        QCOMPARE(page.downloadRate(), u"12.0 KB/s"_s);
    }

    void searchAndFilter()
    {
        Harness h;
        QVERIFY(h.connect());
        // Case makes no difference, and a new search replaces the one before. Search and filter
        // apply together: "iso" leaves a, b and d, and "completed" then leaves b alone.
        h.page->setSearch(u"UBUNTU"_s);
        QCOMPARE(h.shownHashes(), QStringList { a });
        h.page->setSearch(u"iso"_s);
        QCOMPARE(h.shownHashes(), (QStringList { a, b, d }));
        h.page->setFilter(u"completed"_s);
        QCOMPARE(h.page->filterName(), u"completed"_s);
        QCOMPARE(h.shownHashes(), QStringList { b });
        h.page->setSearch(QString());
        h.page->setFilter(u"stopped"_s);
        QCOMPARE(h.shownHashes(), QStringList { c });
        // A name that is not a filter is ignored and the current filter stays, instead of falling
        // back to showing all torrents.
        h.page->setFilter(u"nonsense"_s);
        QCOMPARE(h.page->filterName(), u"stopped"_s);
        QCOMPARE(h.resets, 0);
    }

    // With a selection, taps select; without, a tap opens the details.
    void selection()
    {
        Harness h;
        QVERIFY(h.connect());
        // The selection keeps the order in which torrents were picked, not the order of the rows:
        // b, a, c here. That order is later used for the hashes in bulk requests.
        h.page->longPress(b);
        h.page->longPress(a);
        h.page->tap(c);
        QCOMPARE(h.page->selection(), (QStringList { b, a, c }));
        QVERIFY(!h.page->details());
        QCOMPARE(h.strings.format(u"qb_selected_count"_s, { { u"count"_s, h.page->selectedCount() } }),
            u"3 selected"_s);
        const QModelIndex row = h.page->torrentModel()->index(2);
        QVERIFY(row.data(QbittorrentTorrentListModel::SelectedRole).toBool());
        // A second tap takes a torrent out again, and the others keep their order.
        h.page->tap(c);
        QCOMPARE(h.page->selection(), (QStringList { b, a }));

        // Filtered out, the selection stays.
        h.page->setFilter(u"error"_s);
        QCOMPARE(h.page->selectedCount(), 2);
        h.page->clearSelection();
        QCOMPARE(h.page->selectedCount(), 0);
        h.page->tap(d);
        QVERIFY(h.page->details());
        QCOMPARE(h.page->details()->torrent().hash, d);
    }

    void bulkDelete_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("deleteFiles"); // "" when nothing is sent
        // The type of the answer carries the checkbox: the number 1 is yes with the box ticked,
        // the boolean true is yes without it, and false is no. QVariant(1) and QVariant(true) are
        // therefore not interchangeable in these rows.
        QTest::newRow("with files") << 200 << QVariant(1) << u"true"_s;
        QTest::newRow("without files") << 200 << QVariant(true) << u"false"_s;
        QTest::newRow("cancelled") << 200 << QVariant(false) << QString();
        QTest::newRow("refused") << 500 << QVariant(true) << u"false"_s;
    }

    // One request for the whole selection, in the order it was made; a failure keeps it.
    void bulkDelete()
    {
        QFETCH(int, status);
        QFETCH(QVariant, answer);
        QFETCH(QString, deleteFiles);
        Harness h;
        QVERIFY(h.connect());
        // Set after connecting, so the delete is refused by a server the page is already signed in
        // to.
        if (status != 200)
            h.qb.fail(v2 + u"delete"_s, status);
        h.page->longPress(c);
        h.page->longPress(a);
        h.prompts.script(answer);
        awaitBlocking(h.page->_bulkDelete());
        QCOMPARE(h.prompts.asked().size(), 1);
        QCOMPARE(h.prompts.asked().first().title, u"qb_delete_selected"_s);
        QCOMPARE(h.prompts.asked().first().message, u"2 selected"_s);
        QCOMPARE(h.prompts.asked().first().checkLabel, u"qb_delete_files"_s);

        const QList<QUrlQuery> posts = h.qb.posts(v2 + u"delete"_s);
        QCOMPARE(posts.size(), deleteFiles.isEmpty() ? 0 : 1);
        if (deleteFiles.isEmpty()) {
            QCOMPARE(h.page->selectedCount(), 2);
            return;
        }
        // One request with the hashes joined by a bar, c before a as they were picked, although a
        // stands first in the list.
        QCOMPARE(posts.first().queryItemValue(u"hashes"_s), c + u'|' + a);
        QCOMPARE(posts.first().queryItemValue(u"deleteFiles"_s), deleteFiles);
        if (status == 200) {
            QCOMPARE(h.page->selectedCount(), 0);
            QCOMPARE(h.shownHashes(), (QStringList { b, d }));
            QVERIFY(!h.page->hasError());
        } else {
            // After a refusal the selection and the four rows are left as they were, so the user
            // can try again without picking anew.
            QCOMPARE(h.page->selection(), (QStringList { c, a }));
            QVERIFY(h.page->hasError());
            QCOMPARE(h.page->torrentModel()->count(), 4);
        }
    }

    void errorMessages_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorKey"); // empty: connected
        const QString login = u"/api/v2/auth/login"_s;
        // An empty path with status 0 means that no failure is set and the fixture judges the
        // credential itself. The rows with a path make the login fail even though the account is
        // right.
        QTest::newRow("wrong password") << FixtureQbittorrent::username << u"wrong"_s << QString() << 0
                                        << u"qb_login_refused"_s;
        QTest::newRow("banned") << FixtureQbittorrent::username << FixtureQbittorrent::password << login << 403
                                << u"qb_banned"_s;
        QTest::newRow("server error") << FixtureQbittorrent::username << FixtureQbittorrent::password << login << 500
                                      << u"qb_connection_failed"_s;
        // The empty username is what makes the password count as an API key. The same key with a
        // username is sent as an ordinary password and refused, as the last row checks.
        QTest::newRow("API key") << QString() << FixtureQbittorrent::apiKey << QString() << 0 << QString();
        QTest::newRow("API key refused") << QString() << u"qbt_rotatedrotatedrotatedrotated"_s << QString() << 0
                                         << u"qb_login_refused"_s;
        QTest::newRow("a key with a username is a password")
            << FixtureQbittorrent::username << FixtureQbittorrent::apiKey << QString() << 0 << u"qb_login_refused"_s;
    }

    // Each failure of the connection says what failed; an API key signs in without a login.
    void errorMessages()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, failingPath);
        QFETCH(int, status);
        Harness h(QbittorrentCredential { username, password });
        // Has to come before connecting, since the login is the request that is meant to fail.
        if (!failingPath.isEmpty())
            h.qb.fail(failingPath, status);
        QVERIFY(h.connect());
        QTEST(h.page->errorKey(), "errorKey");
        QCOMPARE(h.page->torrentModel()->count(), h.page->hasError() ? 0 : 4);
    }

    // An add qBittorrent took nothing of says the link is invalid.
    void invalidLinkSaysSo()
    {
        Harness h;
        QVERIFY(h.connect());
        h.qb.fail(v2 + u"add"_s, 409);
        // _addUrl goes straight to the text prompt, so one answer is enough; _chooseAdd asks with
        // a sheet first and needs two.
        h.prompts.script(u"not a link"_s);
        awaitBlocking(h.page->_addUrl());
        QCOMPARE(h.page->errorKey(), u"qb_link_invalid"_s);
    }

    // Pausing a selection on a server of the older names uses them straight away.
    void bulkPauseOnOlderServers()
    {
        Harness h;
        // Set before connecting, so the page can find out which names the server uses before the
        // first action. No "stop" request may be sent and refused first, which the count of 0
        // below checks.
        h.qb.setOldNames(true);
        QVERIFY(h.connect());
        h.page->longPress(a);
        h.page->longPress(b);
        // Taken after connecting, so the comparison below sees the bulk action alone: one report
        // of activity for the whole selection, not one for each torrent.
        const int activity = h.activity;
        awaitBlocking(h.page->_bulkRunning(false));
        QCOMPARE(h.count(v2 + u"stop"_s), 0);
        QCOMPARE(h.qb.posts(v2 + u"pause"_s).first().queryItemValue(u"hashes"_s), a + u'|' + b);
        QCOMPARE(h.page->selectedCount(), 0);
        QCOMPARE(h.activity, activity + 1);
        QCOMPARE(h.page->torrentModel()->torrents().at(0).state, u"pausedDL"_s);
        QVERIFY(h.page->torrentModel()->data(h.page->torrentModel()->index(0), QbittorrentTorrentListModel::StoppedRole).toBool());
    }

    // Start a stopped torrent, stop any other; delete one after the question.
    void toggleAndDeleteOne()
    {
        Harness h;
        QVERIFY(h.connect());
        h.page->toggleRunning(c); // stopped
        QTRY_COMPARE(h.count(v2 + u"start"_s), 1);
        h.page->toggleRunning(a); // downloading
        QTRY_COMPARE(h.count(v2 + u"stop"_s), 1);
        QCOMPARE(h.qb.posts(v2 + u"stop"_s).first().queryItemValue(u"hashes"_s), a);
        // The new state comes from the list being fetched again after the request, so it has to be
        // waited for separately from the request itself.
        QTRY_COMPARE(h.page->torrentModel()->torrents().at(2).state, u"downloading"_s);

        // The refused question is about a, whose name is the message; nothing is sent. The
        // accepted one is about row 1, which is b, and a plain yes leaves its files in place.
        h.prompts.script(false);
        awaitBlocking(h.page->_delete(*h.page->torrentModel()->torrents().begin()));
        QCOMPARE(h.count(v2 + u"delete"_s), 0);
        QCOMPARE(h.prompts.asked().last().message, u"ubuntu-24.04-desktop-amd64.iso"_s);
        h.prompts.script(true);
        awaitBlocking(h.page->_delete(h.page->torrentModel()->torrents().at(1)));
        QCOMPARE(h.qb.posts(v2 + u"delete"_s).first().queryItemValue(u"deleteFiles"_s), u"false"_s);
        QCOMPARE(h.shownHashes(), (QStringList { a, c, d }));

        // Both actions fail, so the result does not depend on whether a counts as running or
        // stopped by now.
        h.qb.fail(v2 + u"start"_s, 403);
        h.qb.fail(v2 + u"stop"_s, 403);
        awaitBlocking(h.page->_toggle(h.page->torrentModel()->torrents().at(0)));
        QCOMPARE(h.page->error(), std::optional(u"authentication_failed"_s));
    }

    // qBittorrent shows a start or stop a moment after it answered: the list looks once more.
    void changeLooksAgainOnce()
    {
        Harness h;
        QVERIFY(h.connect());
        // The first extra refresh is part of the awaited toggle, so it can be compared at once;
        // the second comes later on its own and is polled for. The wait of a second then shows
        // that the second look does not lead to a third.
        const qsizetype before = h.lists();
        awaitBlocking(h.page->_toggle(h.page->torrentModel()->torrents().at(0)));
        QCOMPARE(h.lists(), before + 1);
        QTRY_COMPARE(h.lists(), before + 2);
        QTest::qWait(1000);
        QCOMPARE(h.lists(), before + 2);
        // A failed change is not looked at again.
        h.qb.fail(v2 + u"stop"_s, 500);
        // Whichever action the toggle picks is refused. The count staying at two shows that a
        // failure brings neither the immediate refresh nor the later one.
        h.qb.fail(v2 + u"start"_s, 500);
        awaitBlocking(h.page->_toggle(h.page->torrentModel()->torrents().at(0)));
        QTest::qWait(1000);
        QCOMPARE(h.lists(), before + 2);
    }

    void addLinks_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("sent"); // "" when nothing is sent
        // Spaces and line ends around the whole text are cut, while the line end between the two
        // links stays, since it separates them for the server.
        QTest::newRow("two links") << QVariant(u"  magnet:?xt=urn:btih:abc\nhttp://t/x.torrent \n"_s)
                                   << u"magnet:?xt=urn:btih:abc\nhttp://t/x.torrent"_s;
        QTest::newRow("blank") << QVariant(u" \n\t "_s) << QString();
        // An empty text that was confirmed and an invalid variant for a dismissed prompt are
        // different answers, and both must send nothing.
        QTest::newRow("empty") << QVariant(QString()) << QString();
        QTest::newRow("dismissed") << QVariant() << QString();
    }

    void addLinks()
    {
        QFETCH(QVariant, answer);
        QFETCH(QString, sent);
        Harness h;
        QVERIFY(h.connect());
        // Two answers in the order they are asked for: 0 picks the link entry of the sheet, the
        // next fills the text prompt. That prompt is therefore number 1 in the list of questions.
        h.prompts.script(0); // the sheet: link
        h.prompts.script(answer);
        awaitBlocking(h.page->_chooseAdd());
        QCOMPARE(h.prompts.asked().at(1).title, u"qb_add_torrent"_s);
        QVERIFY(h.prompts.asked().at(1).multiline);
        const QList<QUrlQuery> posts = h.qb.posts(v2 + u"add"_s);
        QCOMPARE(posts.size(), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty()) {
            // Decoded fully, because the default decoding of QUrlQuery leaves some characters,
            // such as a line end, in their percent form and the comparison would fail.
            QCOMPARE(posts.first().queryItemValue(u"urls"_s, QUrl::FullyDecoded), sent);
            QCOMPARE(h.page->torrentModel()->count(), 5);
        }
    }

    // The file entry asks the view for a file; the file goes up with its name.
    void addFile()
    {
        Harness h;
        QVERIFY(h.connect());
        // The page does not open a file dialog itself: it emits a signal, and whoever shows the
        // page answers later through addFile().
        QSignalSpy requested(h.page.get(), &QbittorrentMobilePage::fileRequested);
        h.prompts.script(1);
        awaitBlocking(h.page->_chooseAdd());
        QCOMPARE(requested.count(), 1);

        QTemporaryDir dir;
        // The space in the name checks that the name survives the upload. The new row takes this
        // file name, not the name "a" inside the content below, and the file is closed first so
        // that its bytes are on disk when the page reads it.
        QFile file(dir.filePath(u"small data.torrent"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("d4:infod4:name1:aee");
        file.close();
        h.page->addFile(QUrl::fromLocalFile(file.fileName()));
        QTRY_COMPARE(h.page->torrentModel()->count(), 5);
        QCOMPARE(h.page->torrentModel()->torrents().last().name, u"small data.torrent"_s);

        awaitBlocking(h.page->_addFile(dir.filePath(u"gone.torrent"_s)));
        QVERIFY(h.page->hasError());
        // The last request is still the refresh that followed the good upload, so a file that
        // cannot be read is reported without asking the server for anything.
        QCOMPARE(h.qb.server().requests().last().path, u"/api/v2/sync/maindata"_s);
    }

    // The details: three loads at once, the texts, and the list refreshed after each change.
    void details()
    {
        Harness h;
        QVERIFY(h.connect());
        h.page->tap(a);
        // The list page gives up this object in closeDetails(), so the pointer must not be used
        // after that call near the end of the test.
        QbittorrentDetailsPage *details = h.page->details();
        QVERIFY(details);
        QTRY_VERIFY(!details->loading());
        QVERIFY(!details->hasError());
        QCOMPARE(details->progressText(), u"95.3%"_s);
        QCOMPARE(details->downloadSpeedText(), u"1.2 MiB/s"_s);
        QStringList overview;
        // Just the values of the cards, compared in order, so a card that moves to another place
        // fails as well.
        for (const QVariant &card : details->overview())
            overview.append(card.toMap().value(u"value"_s).toString());
        QCOMPARE(overview, (QStringList { u"/downloads"_s, u"5.47 GiB"_s, u"700.0 MiB"_s, u"0.12"_s, u"linux"_s, u"iso, lts"_s }));
        QCOMPARE(details->fileModel()->count(), 2);
        QCOMPARE(details->fileModel()->index(0).data(QbittorrentFileListModel::DetailRole).toString(),
            u"95.3% • 5.69 GiB"_s);
        // Priority 4 is not in the drop-down: it shows "Normal".
        QCOMPARE(details->fileModel()->index(1).data(QbittorrentFileListModel::PriorityChoiceRole).toInt(), 1);
        QCOMPARE(details->trackers().size(), 2);
        QCOMPARE(details->trackerList().at(0).toMap().value(u"working"_s).toBool(), true);
        QCOMPARE(details->trackerList().at(1).toMap().value(u"working"_s).toBool(), true);

        // Choosing "Normal" for it still sends 1.
        const qsizetype lists = h.lists();
        details->setPriority(1, 1);
        QTRY_COMPARE(h.count(v2 + u"filePrio"_s), 1);
        const QUrlQuery sent = h.qb.posts(v2 + u"filePrio"_s).first();
        QCOMPARE(sent.queryItemValue(u"hash"_s), a);
        QCOMPARE(sent.queryItemValue(u"id"_s), u"1"_s);
        QCOMPARE(sent.queryItemValue(u"priority"_s), u"1"_s);
        QTRY_COMPARE(details->fileModel()->index(1).data(QbittorrentFileListModel::PriorityChoiceRole).toInt(), 1);
        QTRY_COMPARE(h.lists(), lists + 1);

        // A failed change shows the banner and tells nobody.
        h.qb.fail(v2 + u"filePrio"_s, 409);
        awaitBlocking(details->_setPriority(details->fileModel()->files().at(0), 0));
        QVERIFY(details->hasError());
        // Gives a refresh that should not happen time to reach the server, as an immediate
        // comparison would pass either way.
        QTest::qWait(50);
        QCOMPARE(h.lists(), lists + 1);
        // A good load clears the banner that the failed change left.
        awaitBlocking(details->_load());
        QVERIFY(!details->hasError());

        // Leaving refreshes the list.
        h.page->closeDetails();
        QVERIFY(!h.page->details());
        QTRY_COMPARE(h.lists(), lists + 2);
    }

    void trackerStatus()
    {
        Harness h;
        QVERIFY(h.connect());
        // Set before the tap, because the details page loads its trackers when it opens.
        h.qb.torrent(a)->trackers = { { u"udp://t0"_s, 0 }, { u"udp://t1"_s, 1 }, { u"udp://t2"_s, 2 }, { u"udp://t4"_s, 4 } };
        h.page->tap(a);
        QTRY_VERIFY(!h.page->details()->loading());
        QStringList working;
        for (const QVariant &tracker : h.page->details()->trackerList())
            working.append(tracker.toMap().value(u"working"_s).toString());
        QCOMPARE(working, (QStringList { u"false"_s, u"false"_s, u"true"_s, u"true"_s }));
    }

    void options_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QStringList>("requests"); // path:values
        // The fields as shown: the torrent's category, the loaded tags, 1536 B/s as 1 KiB/s, 0 as empty.
        const QStringList untouched { u"linux"_s, u"iso, lts"_s, u"1"_s, QString() };
        // The five requests go out in a fixed order: category, old tags off, new tags on, then the
        // download and upload limits. Saving without an edit still sends all five, and the limit
        // goes out as it was shown: 1 times 1024.
        QTest::newRow("untouched") << QVariant(untouched)
                                   << QStringList { u"setCategory:linux"_s, u"removeTags:iso, lts"_s, u"addTags:iso, lts"_s,
                                          u"setDownloadLimit:1024"_s, u"setUploadLimit:0"_s };
        // Texts are trimmed and limits turned from KiB into bytes: " 20 " becomes 20 × 1024 =
        // 20480, while "abc" is no number and becomes 0.
        QTest::newRow("changed") << QVariant(QStringList { u" films "_s, u"c"_s, u"abc"_s, u" 20 "_s })
                                 << QStringList { u"setCategory:films"_s, u"removeTags:iso, lts"_s, u"addTags:c"_s,
                                        u"setDownloadLimit:0"_s, u"setUploadLimit:20480"_s };
        // Tags of nothing but spaces count as none: the old ones are removed, and the request to
        // add is left out instead of being sent empty. An empty category is still sent.
        QTest::newRow("tags emptied") << QVariant(QStringList { QString(), u"  "_s, QString(), QString() })
                                      << QStringList { u"setCategory:"_s, u"removeTags:iso, lts"_s,
                                             u"setDownloadLimit:0"_s, u"setUploadLimit:0"_s };
        QTest::newRow("cancelled") << QVariant(false) << QStringList {};
    }

    void options()
    {
        QFETCH(QVariant, answer);
        QFETCH(QStringList, requests);
        Harness h;
        QVERIFY(h.connect());
        h.page->tap(a);
        QbittorrentDetailsPage *details = h.page->details();
        QTRY_VERIFY(details->detailsLoaded());
        // Drops the requests made by connecting and opening, so the list built below holds just
        // what the dialog caused.
        h.qb.server().clearRequests();
        h.prompts.script(answer);
        awaitBlocking(details->_editOptions());
        const PromptRequest::Question &asked = h.prompts.asked().first();
        QCOMPARE(asked.title, u"qb_torrent_options"_s);
        QStringList shown;
        for (const PromptField &field : asked.fields)
            shown.append(field.text);
        QCOMPARE(shown, (QStringList { u"linux"_s, u"iso, lts"_s, u"1"_s, QString() }));
        QCOMPARE(asked.fields.at(2).suffix, u"KiB/s"_s);
        QVERIFY(asked.fields.at(3).numeric);

        QStringList sent;
        for (const TestHttpRequest &request : h.qb.server().requests()) {
            // The page may load again after the changes, and those reads are not part of what is
            // checked.
            if (request.method != "POST")
                continue;
            const QUrlQuery form(QString::fromUtf8(request.body));
            const QString name = request.path.section(u'/', -1);
            // Picks the form field by the action's name: "category" for setCategory, "tags" for
            // both addTags and removeTags, and "limit" for the two speed limits. Texts with spaces
            // or commas are decoded fully; limits are plain digits.
            const QString value = name == u"setCategory"_s ? form.queryItemValue(u"category"_s, QUrl::FullyDecoded)
                : name.endsWith(u"Tags"_s)                  ? form.queryItemValue(u"tags"_s, QUrl::FullyDecoded)
                                                            : form.queryItemValue(u"limit"_s);
            sent.append(name + u':' + value);
        }
        QCOMPARE(sent, requests);
    }

    void advanced_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariant>("answer"); // the text dialog's, when there is one
        QTest::addColumn<QString>("path"); // "" when nothing is sent
        QTest::addColumn<QString>("value");
        // A name confirmed without a change is still sent. A blank one and a cancelled dialog send
        // nothing, and the empty path stands for that.
        QTest::newRow("rename unchanged") << u"rename"_s << QVariant(u"ubuntu-24.04-desktop-amd64.iso"_s)
                                         << u"rename"_s << u"ubuntu-24.04-desktop-amd64.iso"_s;
        QTest::newRow("rename trimmed") << u"rename"_s << QVariant(u" new name "_s) << u"rename"_s << u"new name"_s;
        QTest::newRow("rename blank") << u"rename"_s << QVariant(u"   "_s) << QString() << QString();
        QTest::newRow("rename cancelled") << u"rename"_s << QVariant() << QString() << QString();
        QTest::newRow("move") << u"location"_s << QVariant(u"/data/iso"_s) << u"setLocation"_s << u"/data/iso"_s;
        // These actions ask no question, so their answer is left invalid and never scripted; the
        // value to expect is the torrent's hash.
        QTest::newRow("recheck") << u"recheck"_s << QVariant() << u"recheck"_s << a;
        QTest::newRow("reannounce") << u"reannounce"_s << QVariant() << u"reannounce"_s << a;
        QTest::newRow("top") << u"topPrio"_s << QVariant() << u"topPrio"_s << a;
        QTest::newRow("up") << u"increasePrio"_s << QVariant() << u"increasePrio"_s << a;
        QTest::newRow("down") << u"decreasePrio"_s << QVariant() << u"decreasePrio"_s << a;
        QTest::newRow("bottom") << u"bottomPrio"_s << QVariant() << u"bottomPrio"_s << a;
    }

    void advanced()
    {
        QFETCH(QString, action);
        QFETCH(QVariant, answer);
        QFETCH(QString, path);
        QFETCH(QString, value);
        Harness h;
        QVERIFY(h.connect());
        h.page->tap(a);
        QbittorrentDetailsPage *details = h.page->details();
        QTRY_VERIFY(details->detailsLoaded());
        if (action == u"rename"_s || action == u"location"_s)
            h.prompts.script(answer);
        // Leaves out the requests made so far, so exactly one POST, or none, may be recorded after
        // the action.
        h.qb.server().clearRequests();
        awaitBlocking(details->_advancedAction(action));
        if (action == u"location"_s)
            QCOMPARE(h.prompts.asked().first().text, u"/downloads"_s);
        QStringList posted;
        for (const TestHttpRequest &request : h.qb.server().requests()) {
            if (request.method == "POST")
                posted.append(request.path.section(u'/', -1));
        }
        QCOMPARE(posted, path.isEmpty() ? QStringList {} : QStringList { path });
        if (path.isEmpty())
            return;
        const QUrlQuery form = h.qb.posts(v2 + path).first();
        // Renaming and moving carry a text of their own in the form; for the other actions the
        // hash is the thing to check.
        const QString sent = path == u"rename"_s ? form.queryItemValue(u"name"_s, QUrl::FullyDecoded)
            : path == u"setLocation"_s           ? form.queryItemValue(u"location"_s, QUrl::FullyDecoded)
                                                 : form.queryItemValue(u"hashes"_s);
        QCOMPARE(sent, value);
        // The page reloaded; the header keeps the name the list had.
        QVERIFY(h.gets(v2 + u"properties"_s) >= 1);
        QCOMPARE(details->name(), u"ubuntu-24.04-desktop-amd64.iso"_s);
        QTRY_VERIFY(h.lists() >= 1);
    }

    // Work that ends after the page went is dropped.
    void pageGoesAwayMidway()
    {
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        QVERIFY(silent.start());
        ScriptedPromptService prompts;
        AppStrings strings(u"en"_s);
        // Prompts and strings are declared before the page and so outlive it. The services not
        // named here keep their defaults.
        auto page = std::make_unique<QbittorrentMobilePage>(
            silent.url().toString(), rightAccount(), QbittorrentMobilePage::Services { &prompts, &strings });
        page->start();
        // Once the connection is counted, the page's request is under way, so the reset below
        // destroys the page in the middle of it.
        QTRY_COMPARE(silent.connectionCount(), 1);
        page.reset();
        QTest::qWait(20);

        Harness h;
        QVERIFY(h.connect());
        h.page->tap(a);
        // A QPointer becomes null when its object is destroyed. The details are closed right after
        // the tap, with their loads barely begun, and must still be deleted in the end; polling
        // runs the event loop, which also covers a deletion that was put off.
        QPointer<QbittorrentDetailsPage> details = h.page->details();
        h.page->closeDetails();
        h.tester.reset();
        h.page.reset();
        QTRY_VERIFY(!details);
    }
};

// Creates a QCoreApplication, so no display is needed, yet there is an event loop for network,
// timers and polling. The include below is required because a class with Q_OBJECT is defined in
// this source file rather than in a header.
QTEST_GUILESS_MAIN(TestQbittorrentPages)
#include "tst_qbittorrent_pages.moc"
