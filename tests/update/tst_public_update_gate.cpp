// The update gate against a real HTTPS update site on loopback: when it asks, what it shows,
// what "Later" silences, and how a press of the check button joins a running check.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "manifest_server.h"
#include "platform/fake_external_browser.h"
#include "services/app_storage.h"
#include "support/manual_clock.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"
#include "update/public_update_gate.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr qint64 hour = 3'600'000;
constexpr qint64 minute = 60'000;

class FixedPackage : public PackageInfo
{
public:
    [[nodiscard]] QString version() const override { return u"1.4.0"_s; }
    [[nodiscard]] QString buildNumber() const override { return u"40"_s; }
    [[nodiscard]] QString operatingSystemVersion() const override { return u"glibc 2.36"_s; }
    [[nodiscard]] ReleasePlatform releasePlatform() const override { return { u"linux"_s, u"x64"_s, u".deb"_s }; }
};

struct Fixture
{
    TempProfile profile;
    ManualClock clock;
    ScriptedPromptService prompts;
    AppStrings strings { u"en"_s };
    FakeExternalBrowser browser;
    FixedPackage package;
    ManifestServer server;
    std::unique_ptr<PublicUpdateGate> gate;

    Fixture()
    {
        [this] { QVERIFY(server.start()); }();
        serveBuild(41);
        restart();
    }

    // The program starts again: a new gate on the same settings.
    PublicUpdateGate &restart()
    {
        gate.reset();
        PublicUpdateGate::Services services;
        services.preferences = &profile.settings();
        services.prompts = &prompts;
        services.strings = &strings;
        services.browser = &browser;
        services.clock = &clock;
        services.service.site = server.site();
        services.service.timeout = 2s;
        services.service.package = &package;
        gate = std::make_unique<PublicUpdateGate>(std::move(services));
        return *gate;
    }

    // The site offers this build of 1.4.x (1.4.0 with build 40 is what runs here).
    void serveBuild(qint64 build, qint64 minimumOs = 231)
    {
        OrderedJson manifest = sampleManifest(server.authority());
        manifest["releases"]["linux"]["build"] = build;
        manifest["releases"]["linux"]["version"] = build > 41 ? "1.4.1" : "1.4.0";
        manifest["releases"]["linux"]["minimumOs"] = minimumOs;
        server.serve(QByteArray::fromStdString(manifest.dump()));
    }

    void check(bool manual = false) { QCoro::waitFor(gate->check(manual)); }

    AppStorage storage() { return AppStorage(profile.settings()); }

    // The prompts asked so far, as "<title>: <first line>".
    QStringList asked() const
    {
        QStringList titles;
        for (const PromptRequest::Question &question : prompts.asked())
            titles.append(question.title + u": "_s + question.message.section(u'\n', 0, 0));
        return titles;
    }
};

} // namespace

class TestPublicUpdateGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void automaticChecksAtMostEveryTwelveHours();
    void announcesAndDownloads_data();
    void announcesAndDownloads();
    void laterSilencesThatBuild_data();
    void laterSilencesThatBuild();
    void resultMessages_data();
    void resultMessages();
    void pressJoinsTheRunningCheck();
    void buttonWithoutGate();
    void gateGoesDuringACheck();
};

// Starts within 12 hours of the last check ask nothing; a manual check always asks; a clock set
// back before the stored time does not hold the check back.
void TestPublicUpdateGate::automaticChecksAtMostEveryTwelveHours()
{
    Fixture f;
    f.serveBuild(40); // nothing newer: automatic checks stay silent
    f.check();
    QCOMPARE(f.server.requestCount(), 1);
    QCOMPARE(f.storage().loadUpdateLastCheck(), f.clock.nowMillis());
    const qint64 firstCheck = f.clock.nowMillis();

    f.clock.advanceMillis(11 * hour + 59 * minute);
    f.restart();
    f.check();
    QCOMPARE(f.server.requestCount(), 1);
    QCOMPARE(f.storage().loadUpdateLastCheck(), firstCheck);

    // Five minutes after the automatic check, the user asks: it asks again and tells.
    f.clock.setMicros(firstCheck * 1000 + 5 * minute * 1000);
    f.prompts.script(true);
    f.check(true);
    QCOMPARE(f.server.requestCount(), 2);
    QCOMPARE(f.asked(), QStringList { u"update_check: No newer public version is available."_s });
    const qint64 manualCheck = f.clock.nowMillis();
    QCOMPARE(f.storage().loadUpdateLastCheck(), manualCheck);

    // Twelve hours after the manual check.
    f.clock.advanceMillis(12 * hour);
    f.restart();
    f.check();
    QCOMPARE(f.server.requestCount(), 3);

    // The clock goes back a day, before the stored time: the check runs and stores the new now.
    f.clock.advanceMillis(-24 * hour);
    f.restart();
    f.check();
    QCOMPARE(f.server.requestCount(), 4);
    QCOMPARE(f.storage().loadUpdateLastCheck(), f.clock.nowMillis());
}

void TestPublicUpdateGate::announcesAndDownloads_data()
{
    QTest::addColumn<bool>("browserOpens");
    QTest::newRow("browser opens") << true;
    QTest::newRow("no browser") << false;
}

// The dialog of a newer build, and Download: the download page in the browser, or the
// message that names the site when no browser could be started.
void TestPublicUpdateGate::announcesAndDownloads()
{
    QFETCH(bool, browserOpens);
    Fixture f;
    f.browser.setSucceeds(browserOpens);
    f.prompts.script(true);
    if (!browserOpens)
        f.prompts.script(true);
    f.check();

    QCOMPARE(f.prompts.asked().size(), browserOpens ? 1 : 2);
    const PromptRequest::Question &dialog = f.prompts.asked().first();
    QCOMPARE(dialog.kind, PromptRequest::Kind::Confirm);
    QCOMPARE(dialog.title, u"update_available"_s);
    QCOMPARE(dialog.icon, u"update"_s);
    QCOMPARE(dialog.acceptText, u"download_update"_s);
    QCOMPARE(dialog.acceptIcon, u"download"_s);
    QCOMPARE(dialog.rejectText, u"later"_s);
    const QString site = f.server.authority();
    QCOMPARE(dialog.message,
        u"Oakharbor 1.4.0 is ready.\n\nFaster start.\nThe vault locks on time.\n\n"_s
            + f.strings.format(u"update_site_help"_s, { { u"host"_s, site } }));
    QVERIFY(dialog.message.contains(u"https://"_s + site + u"/download"_s));

    QCOMPARE(f.browser.opened(),
        QList<QUrl> { QUrl(u"https://"_s + site + u"/download?platform=linux&version=1.4.0#linux"_s) });
    if (!browserOpens) {
        const PromptRequest::Question &message = f.prompts.asked().at(1);
        QCOMPARE(message.kind, PromptRequest::Kind::Message);
        QCOMPARE(message.title, u"update_check"_s);
        QCOMPARE(message.message,
            u"The browser could not be opened. Visit https://"_s + site + u"/download to download the update."_s);
    }
    // Download is not "Later": nothing is put off.
    QVERIFY(!f.storage().loadUpdateDeferredBuild());
}

void TestPublicUpdateGate::laterSilencesThatBuild_data()
{
    QTest::addColumn<qint64>("after"); // milliseconds after "Later"
    QTest::addColumn<qint64>("build"); // offered then
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("announced");

    QTest::newRow("12 h later") << 12 * hour << qint64(41) << false << false;
    QTest::newRow("a minute short of a day") << 24 * hour - minute << qint64(41) << false << false;
    QTest::newRow("asked by the user") << 12 * hour << qint64(41) << true << true;
    QTest::newRow("a day later") << 24 * hour << qint64(41) << false << true;
    QTest::newRow("build 42 meanwhile") << 12 * hour << qint64(42) << false << true;
}

// "Later" on build 41 (or the dialog dismissed) keeps that build quiet for a day, except when
// the user asks; a newer build is announced at once.
void TestPublicUpdateGate::laterSilencesThatBuild()
{
    QFETCH(qint64, after);
    QFETCH(qint64, build);
    QFETCH(bool, manual);
    QFETCH(bool, announced);

    Fixture f;
    f.prompts.script(false);
    f.check();
    QCOMPARE(f.prompts.asked().size(), 1);
    QCOMPARE(f.storage().loadUpdateDeferredBuild(), std::optional<qint64>(41));
    QCOMPARE(f.storage().loadUpdateDeferUntil(), f.clock.nowMillis() + 24 * hour);
    QVERIFY(f.browser.opened().isEmpty());

    f.clock.advanceMillis(after);
    f.serveBuild(build);
    f.restart();
    if (announced)
        f.prompts.script(false);
    f.check(manual);
    QCOMPARE(f.server.requestCount(), 2);
    QCOMPARE(f.prompts.asked().size(), announced ? 2 : 1);
    if (announced) {
        QCOMPARE(f.prompts.asked().last().title, u"update_available"_s);
        QCOMPARE(f.storage().loadUpdateDeferredBuild(), std::optional<qint64>(build));
    }
}

void TestPublicUpdateGate::resultMessages_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("message"); // empty: silent

    QTest::newRow("current") << u"build 40"_s << true << u"No newer public version is available."_s;
    QTest::newRow("incompatible") << u"needs glibc 2.40"_s << true << u"This update cannot be offered for your system."_s;
    QTest::newRow("server error") << u"500"_s << true << u"Unable to check for updates. Try again later."_s;
    QTest::newRow("no network") << u"gone"_s << true << u"Unable to check for updates. Try again later."_s;
    QTest::newRow("automatic, current") << u"build 40"_s << false << QString();
    QTest::newRow("automatic, incompatible") << u"needs glibc 2.40"_s << false << QString();
    QTest::newRow("automatic, no network") << u"gone"_s << false << QString();
}

// A manual check always ends with a message (or the update dialog); an automatic one says
// nothing unless there is an update.
void TestPublicUpdateGate::resultMessages()
{
    QFETCH(QString, site);
    QFETCH(bool, manual);
    QFETCH(QString, message);

    Fixture f;
    if (site == u"build 40")
        f.serveBuild(40);
    else if (site == u"needs glibc 2.40")
        f.serveBuild(41, 240);
    else if (site == u"500")
        f.server.setResponder([](const QByteArray &) { return ManifestServer::answer(500, "{}"); });
    if (site == u"gone") {
        // Nobody listens on the site's port any more.
        f.server.close();
    }
    if (!message.isEmpty())
        f.prompts.script(true);
    f.check(manual);
    QCOMPARE(f.asked(), message.isEmpty() ? QStringList {} : QStringList { u"update_check: "_s + message });
    if (!message.isEmpty())
        QCOMPARE(f.prompts.asked().first().kind, PromptRequest::Kind::Message);
    QVERIFY(!f.gate->running());
}

// The button pressed while the start-up check still waits for the site: no second request,
// and the start-up check now reports its result.
void TestPublicUpdateGate::pressJoinsTheRunningCheck()
{
    Fixture f;
    f.server.setResponder([&f](const QByteArray &) {
        OrderedJson manifest = sampleManifest(f.server.authority());
        manifest["releases"]["linux"]["build"] = 40;
        ManifestServer::Answer answer = ManifestServer::answer(200, QByteArray::fromStdString(manifest.dump()));
        answer.headDelayMs = 300;
        return answer;
    });
    QObject window;
    f.gate->attach(&window);
    QObject dialog(&window); // the settings dialog, shown in that window

    f.gate->start();
    QVERIFY(f.gate->started());
    QVERIFY(f.gate->running());
    PublicUpdateCheckButton button;
    button.setContext(&dialog);
    f.prompts.script(true);
    button.press();
    QVERIFY(button.checking());
    f.gate->start(); // a later start does nothing
    QTRY_VERIFY(!button.checking());

    QVERIFY(!f.gate->running());
    QCOMPARE(f.server.requestCount(), 1);
    QCOMPARE(f.asked(), QStringList { u"update_check: No newer public version is available."_s });

    // Pressed again, when nothing runs: its own check.
    f.prompts.script(true);
    QCoro::waitFor(button._press());
    QCOMPARE(f.server.requestCount(), 2);
    QCOMPARE(f.prompts.asked().size(), 2);
}

// Without a gate above it the button's check returns at once; a failing action still clears
// the checking state and is passed on.
void TestPublicUpdateGate::buttonWithoutGate()
{
    QObject orphan;
    PublicUpdateCheckButton button;
    button.setContext(&orphan);
    QCoro::waitFor(button._press());
    QVERIFY(!button.checking());

    PublicUpdateCheckButton failing([]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(10ms);
        throw std::runtime_error("no network stack");
    });
    bool thrown = false;
    try {
        awaitBlocking(failing._press());
    } catch (const std::runtime_error &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QVERIFY(!failing.checking());
}

// The program quits while a check waits for the site: the request is closed, a joined press
// returns, nothing is touched afterwards.
void TestPublicUpdateGate::gateGoesDuringACheck()
{
    Fixture f;
    f.server.setResponder([&f](const QByteArray &) {
        ManifestServer::Answer answer = ManifestServer::answer(200, QByteArray::fromStdString(sampleManifest(f.server.authority()).dump()));
        answer.headDelayMs = 1500;
        return answer;
    });
    QObject window;
    f.gate->attach(&window);
    f.gate->start();
    PublicUpdateCheckButton button;
    button.setContext(&window);
    button.press();
    QTRY_COMPARE(f.server.requestCount(), 1);
    f.gate.reset();
    QTRY_VERIFY(!button.checking());
    QVERIFY(!window.property("_oakharborPublicUpdateGate").isValid());
    QTest::qWait(1700);
    QVERIFY(f.prompts.asked().isEmpty());
}

QTEST_GUILESS_MAIN(TestPublicUpdateGate)
#include "tst_public_update_gate.moc"
