// The web engine pane and its page scripts in the real engine, offscreen, on fixture pages served
// from 127.0.0.1. Keys and pointer presses go to the window as a person's would, so the page
// sees them as trusted events; whatever the page scripts report arrives through the real page
// channel.
#include "app/app_locale.h"
#include "app/app_scope.h"
#include "app/app_theme.h"
#include "browser/address_rules.h"
#include "browser/web_engine_browser_pane.h"
#include "browser/web_engine_browser_profile.h"
#include "core/await_blocking.h"
#include "core/errors.h"
#include "core/prompt_service.h"
#include "support/page_statements.h"
#include "support/test_http_server.h"

#include <QCoroTask>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <QtQml/qqmlextensionplugin.h>
#include <QtWebEngineQuick>

#include <functional>
#include <memory>

// The QML modules are linked statically. These lines refer to their plugin classes, so the linker
// keeps them and the types are registered when the view's QML is loaded.
Q_IMPORT_QML_PLUGIN(OakharborPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_AppPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_BrowserPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_CorePlugin)

using namespace Qt::StringLiterals;

namespace {

using OpenedTab = std::pair<QString, std::optional<QString>>;

// Runs the event loop freely until `condition` holds. QTest::qWait and the QTRY macros nap
// between rounds of events, which starves the engine: a page would take seconds to load.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // A condition that already holds returns without starting the loop, so no events are handled
    // in that case.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    // Two timers can end the loop: this one looks at the condition every 5 ms, and the single shot
    // below quits once the time is up.
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends the same way on success and on timeout, so the condition is asked once more to
    // tell them apart.
    return condition();
}

// Events go on being handled during the wait, which a plain sleep would prevent. The precise timer
// avoids the few percent of drift a coarse one may have, which matters where the gap between two
// inputs is under test.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The last entry, or a default one while there is none.
template<typename T>
T lastOf(const QList<T> &list)
{
    // For an empty list the index is -1, and value() answers an index out of range with a
    // default-constructed T. For a list of optionals that is nullopt, so "the last entry is
    // nullopt" also holds while nothing has been reported.
    return list.value(list.size() - 1);
}

// QTRY_COMPARE without the naps.
#define WAIT_COMPARE(actual, expected)                                                                       \
    do {                                                                                                     \
        waitUntil([&] { return (actual) == (expected); }, 5000);                                             \
        QCOMPARE(actual, expected);                                                                          \
    } while (false)

// The condition is evaluated again and again during the wait and once more by QVERIFY, so it must
// bear repetition. The wait's own result is dropped because the final check reports the failure at
// the caller's line.
#define WAIT_VERIFY(condition)                                                                               \
    do {                                                                                                     \
        waitUntil([&] { return bool(condition); }, 5000);                                                    \
        QVERIFY(condition);                                                                                  \
    } while (false)

// Long enough for a message the page would have sent to have arrived.
constexpr int settleMs = 700;
// Far longer than the 5 seconds of the WAIT macros, because a load also includes whatever the
// engine needs to start up.
constexpr int loadTimeoutMs = 15000;

// Each key in `fills` replaces its name in braces: with OTHER mapped to an origin, every {OTHER}
// in the page becomes that origin. A fixture that cannot be opened is answered with status 500 and
// a text that says so.
TestHttpReply page(const QString &name, const QHash<QString, QString> &fills = {})
{
    QFile file(u":/pages/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        return TestHttpReply::text("no such fixture page", 500);
    QString html = QString::fromUtf8(file.readAll());
    for (auto fill = fills.begin(); fill != fills.end(); ++fill)
        html.replace(u'{' + fill.key() + u'}', fill.value());
    return { 200, { { "Content-Type", "text/html; charset=utf-8" } }, html.toUtf8() };
}

// The title doubles as the mark by which a test recognises which page a pane ended up on. It goes
// into the HTML unescaped, so it has to be plain text.
TestHttpReply titled(const QString &title)
{
    return { 200, { { "Content-Type", "text/html; charset=utf-8" } },
        (u"<!doctype html><title>"_s + title + u"</title><body>"_s + title + u"</body>"_s).toUtf8() };
}

// The requests a server had for one path (the engine also asks for icons now and then).
QList<TestHttpRequest> requestsTo(const TestHttpServer &server, const QString &path)
{
    QList<TestHttpRequest> found;
    for (const TestHttpRequest &request : server.requests()) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

QString origin(const QUrl &url)
{
    return url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::StripTrailingSlash);
}

// What a pane reported, in order.
struct Reports
{
    int created = 0;
    int loadsStarted = 0;
    int loadsFinished = 0;
    QStringList titles;
    QStringList urls;
    QList<std::pair<bool, bool>> history;
    QList<std::optional<QString>> errors;
    QList<std::optional<PageCertificateRefusal>> certificates;
    QList<OpenedTab> tabs;
    QList<QUrl> externalLinks;
    QList<LoginCandidate> logins;
    int activity = 0;
    BrowserHandle *handle = nullptr;
    QElapsedTimer clock;
    // Both times are read from `clock` and stay at -1 until their event happens. Their difference
    // gives the delay between the end of a failed load and its error message.
    qint64 lastLoadEndMs = -1;
    qint64 lastErrorMs = -1;

    // Leaves out the clearing entries and keeps the order, so an empty result means that no error
    // text was ever reported, even if errors were cleared.
    [[nodiscard]] QStringList shownErrors() const
    {
        QStringList shown;
        for (const auto &error : errors) {
            if (error)
                shown.append(*error);
        }
        return shown;
    }
};

// Stands in for the desktop's handler of a scheme (QDesktopServices::setUrlHandler), so an
// address the engine hands to the desktop is seen here instead of starting a program.
class DesktopHandlerSpy : public QObject
{
    Q_OBJECT

public:
    explicit DesktopHandlerSpy(const QStringList &schemes)
        : _schemes(schemes)
    {
        for (const QString &scheme : _schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~DesktopHandlerSpy() override
    {
        for (const QString &scheme : _schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }

private:
    QStringList _schemes;
};

} // namespace

// One pane and its view in the test window; the view goes first, as in the shell.
class PaneUnderTest
{
public:
    PaneUnderTest(QQmlEngine &engine, QQuickWindow &window, WebEngineBrowserProfile &profile,
        const QString &url, const QString &homeUrl, bool isHome, CertificatePinLookup pins = {},
        bool inLoader = false)
        : _window(window)
    {
        reports.clock.start();
        PlatformBrowserPane configuration;
        configuration.url = url;
        configuration.homeUrl = homeUrl;
        configuration.isHome = isHome;
        Reports *r = &reports;
        configuration.onCreated = [r](BrowserHandle *handle) {
            ++r->created;
            r->handle = handle;
        };
        configuration.onTitleChanged = [r](const QString &title) { r->titles.append(title); };
        configuration.onUrlChanged = [r](const QString &address) { r->urls.append(address); };
        configuration.onLoadingChanged = [r](bool loading) {
            if (loading) {
                ++r->loadsStarted;
            } else {
                ++r->loadsFinished;
                r->lastLoadEndMs = r->clock.elapsed();
            }
        };
        configuration.onHistoryChanged = [r](bool back, bool forward) {
            r->history.append({ back, forward });
        };
        configuration.onError = [r](const std::optional<QString> &message) {
            r->errors.append(message);
            if (message)
                r->lastErrorMs = r->clock.elapsed();
        };
        configuration.onOpenTab = [r](const QString &address, const std::optional<QString> &title) {
            r->tabs.append({ address, title });
        };
        configuration.onExternalLink = [r](const QUrl &address) { r->externalLinks.append(address); };
        configuration.onLoginCandidate = [r](const LoginCandidate &login) { r->logins.append(login); };
        configuration.onActivity = [r] { ++r->activity; };
        configuration.certificatePins = std::move(pins);
        configuration.onCertificateRefused = [r](const std::optional<PageCertificateRefusal> &refusal) {
            r->certificates.append(refusal);
        };

        pane.reset(qobject_cast<WebEngineBrowserPane *>(profile.paneFactory()(configuration, nullptr)));
        QQmlComponent component(&engine);
        if (inLoader) {
            // As the shell shows a page: in a Loader, which drops the view's QML context at once
            // when it goes inactive and deletes the view itself later.
            component.setData("import QtQuick\n"
                              "Item {\n"
                              "    id: host\n"
                              "    property QtObject pane\n"
                              "    property bool shown: true\n"
                              "    Loader {\n"
                              "        objectName: 'loader'\n"
                              "        anchors.fill: parent\n"
                              "        active: host.shown\n"
                              "        Component.onCompleted: setSource("
                              "'qrc:/qt/qml/Oakharbor/browser/WebEngineBrowserPaneView.qml', { pane: host.pane })\n"
                              "    }\n"
                              "}\n",
                QUrl(u"qrc:/test/LoaderHost.qml"_s));
        } else {
            component.loadUrl(QUrl(u"qrc:/qt/qml/Oakharbor/browser/WebEngineBrowserPaneView.qml"_s));
        }
        view.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({ { u"pane"_s, QVariant::fromValue(pane.get()) } })));
        if (!view) {
            qWarning().noquote() << component.errorString();
            return;
        }
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
    }

    // The view refers to the pane and has to be gone before it. `reports` is destroyed after this
    // body has run, so a callback made during either reset still has somewhere to write.
    ~PaneUnderTest()
    {
        view.reset();
        pane.reset();
    }

    // Waits until `count` loads have ended since the pane was made and the page takes input.
    [[nodiscard]] bool waitForLoads(int count)
    {
        // The count is cumulative, not per call: a test that has already waited for load 1 waits
        // for 2 after its next navigation. Loads that failed are counted too.
        if (!waitUntil([&] { return reports.loadsFinished >= count; }, loadTimeoutMs))
            return false;
        return waitForInput();
    }

    // The engine drops key and button presses that come in the first moments of a page. A key
    // release (which reports no activity) goes through the same gate: it is sent until the
    // page sees one.
    bool waitForInput()
    {
        webView()->forceActiveFocus();
        const uint isolated = QWebEngineScript::ApplicationWorld;
        run(u"window.keySeen = false;"
            "document.addEventListener('keyup', () => { window.keySeen = true; }, { once: true });"_s,
            isolated);
        for (int attempt = 0; attempt < 200; ++attempt) {
            QTest::keyRelease(&_window, Qt::Key_Shift);
            if (run(u"window.keySeen"_s, isolated).toBool())
                return true;
            pause(20);
        }
        return false;
    }

    // The engine's view, also inside a Loader.
    [[nodiscard]] QQuickItem *webView() const
    {
        if (auto *web = view->findChild<QQuickItem *>(u"webView"_s))
            return web;
        auto *loader = view->findChild<QQuickItem *>(u"loader"_s);
        auto *item = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        return item ? item->findChild<QQuickItem *>(u"webView"_s) : nullptr;
    }

    // Runs a script in the page's own world (or the isolated one) and returns its value.
    QVariant run(const QString &script, uint world = QWebEngineScript::MainWorld)
    {
        try {
            return awaitBlocking(pane->runScript(pageStatements(script), world));
        } catch (const std::exception &error) {
            qWarning() << "script failed:" << error.what();
            return {};
        }
    }

    // The centre of an element of the page, in window coordinates.
    QPoint centreOf(const QString &selector)
    {
        const QVariantList centre
            = run(u"(function () { const box = document.querySelector("_s + jsonLiteral(selector)
                + u").getBoundingClientRect();"
                  " return [box.x + box.width / 2, box.y + box.height / 2]; })()"_s,
                // The layout is the same in every world; the isolated one is out of the page's reach.
                QWebEngineScript::ApplicationWorld)
                  .toList();
        if (centre.size() != 2)
            return {};
        return view->mapToScene(QPointF(centre[0].toDouble(), centre[1].toDouble())).toPoint();
    }

    void click(const QString &selector, Qt::KeyboardModifiers modifiers = {})
    {
        const QPoint point = centreOf(selector);
        // A failure here is recorded and leaves this helper only; the calling test goes on with
        // its next statement.
        QVERIFY2(!point.isNull(), qPrintable(selector));
        QTest::mouseClick(&_window, Qt::LeftButton, modifiers, point);
    }

    // Clicks into a field, selects what it holds and types `text` over it.
    void typeInto(const QString &selector, const QString &text)
    {
        click(selector);
        // Control and A selects the old content, so the first typed character replaces it. The
        // text is sent one key at a time and should be plain ASCII, as each character is narrowed
        // to a char.
        QTest::keyClick(&_window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(&_window, c.toLatin1());
    }

    void press(Qt::Key key) { QTest::keyClick(&_window, key); }

    static QString jsonLiteral(const QString &text)
    {
        // Backslashes are doubled before quotes are escaped; the other way round, the backslash
        // added for a quote would itself be doubled and the literal would end early. Line ends are
        // not escaped, so the text must be a single line.
        QString escaped = text;
        escaped.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
        return u'"' + escaped + u'"';
    }

    Reports reports;
    std::unique_ptr<WebEngineBrowserPane> pane;
    std::unique_ptr<QQuickItem> view;

private:
    QQuickWindow &_window;
};

class TestWebEnginePane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void startsAndNavigates();
    void dashboardRechecksWithoutAReload();
    void activityIsThrottled_data();
    void activityIsThrottled();
    void loginIsReportedOncePerDocument();
    void formsThatAreNoLogin();
    void linkRules_data();
    void linkRules();
    void windowOpenGivesTabs();
    void tabsNeedTheUsersActivation();
    void framesGetTabsForTheUsersClick();
    void schemesNeverReachTheDesktop();
    void fillAndFormCheck_data();
    void fillAndFormCheck();
    void hostilePageCannotPassForTheUser();
    void loadErrors_data();
    void loadErrors();
    void newLoadWithinTheDelayShowsNoError();
    void trustedCertificateOnItsOriginOnly();
    void pinCountsForItsOriginOnly();
    void certificateMemoryDecisions_data();
    void certificateMemoryDecisions();
    void closingTheTabDuringAFill_data();
    void closingTheTabDuringAFill();
    void permissionsAreDenied();
    void cookiesSurviveARestart();
    void profileFolderThatCannotBeMadeFailsTheStart();

private:
    // The home address is the dashboard's in every pane made here, also when `isHome` is false or
    // the page comes from the service. The two can therefore be varied independently.
    std::unique_ptr<PaneUnderTest> openPane(const QUrl &url, bool isHome = false, CertificatePinLookup pins = {})
    {
        return std::make_unique<PaneUnderTest>(
            *_engine, *_window, *_profile, url.toString(), _dashboard.url().toString(), isHome, std::move(pins));
    }

    // Declared first and so destroyed last, after the settings and the profile that keep their
    // files in it.
    QTemporaryDir _dir;
    std::unique_ptr<QSettings> _settings;
    std::unique_ptr<AppLocaleController> _locale;
    std::unique_ptr<AppThemeController> _theme;
    PromptService _prompts;
    MessageChannel _messages;
    std::unique_ptr<AppScope> _scope;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<WebEngineBrowserProfile> _profile;
    // Two origins: the dashboard and a service.
    TestHttpServer _dashboard;
    TestHttpServer _service;
    // Shared by the rows of fillAndFormCheck(), so the page is loaded once. It outlives a single
    // test function and is therefore released in cleanupTestCase().
    std::unique_ptr<PaneUnderTest> _fillPane;
};

void TestWebEnginePane::initTestCase()
{
    QVERIFY(_dir.isValid());
    _settings = std::make_unique<QSettings>(_dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    _locale = std::make_unique<AppLocaleController>(u"en"_s, _settings.get());
    _theme = std::make_unique<AppThemeController>(ThemeMode::light, _settings.get());
    _scope = std::make_unique<AppScope>(_locale.get(), _theme.get(), &_prompts, &_messages);
    AppScope::install(_scope.get());
    _engine = std::make_unique<QQmlEngine>();
    _engine->addImportPath(u"qrc:/qt/qml"_s);
    _window = std::make_unique<QQuickWindow>();
    _window->resize(1000, 700);
    _window->show();
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    _profile = std::make_unique<WebEngineBrowserProfile>(_dir.filePath(u"profile"_s));

    QVERIFY(_dashboard.start());
    QVERIFY(_service.start());
    for (TestHttpServer *server : { &_dashboard, &_service }) {
        TestHttpServer *other = server == &_dashboard ? &_service : &_dashboard;
        server->route(u"/activity"_s, [](const TestHttpRequest &) { return page(u"activity.html"_s); });
        server->route(u"/login"_s, [](const TestHttpRequest &) { return page(u"login.html"_s); });
        server->route(u"/forms"_s, [](const TestHttpRequest &) { return page(u"forms.html"_s); });
        server->route(u"/fill"_s, [](const TestHttpRequest &) { return page(u"fill.html"_s); });
        server->route(u"/hostile"_s, [](const TestHttpRequest &) { return page(u"hostile.html"_s); });
        server->route(u"/schemes"_s, [](const TestHttpRequest &) { return page(u"schemes.html"_s); });
        server->route(u"/opener"_s, [](const TestHttpRequest &) { return page(u"opener.html"_s); });
        server->route(u"/recheck"_s, [](const TestHttpRequest &) { return page(u"recheck.html"_s); });
        server->route(u"/links"_s, [other](const TestHttpRequest &) {
            return page(u"links.html"_s, { { u"OTHER"_s, origin(other->url()) } });
        });
        server->route(u"/landing"_s, [](const TestHttpRequest &) { return titled(u"Landing"_s); });
        server->route(u"/page"_s, [](const TestHttpRequest &) { return titled(u"Page"_s); });
        server->route(u"/a"_s, [](const TestHttpRequest &) { return titled(u"First"_s); });
        server->route(u"/b"_s, [](const TestHttpRequest &) { return titled(u"Second"_s); });
        server->route(u"/missing"_s, [](const TestHttpRequest &) {
            return TestHttpReply { 404, { { "Content-Type", "text/html; charset=utf-8" } },
                "<!doctype html><title>Not here</title><p>The service's own page.</p>" };
        });
    }
}

void TestWebEnginePane::cleanupTestCase()
{
    // Released from the user to the used: the pane needs its profile, and its view sits in the
    // window and was created by the QML engine.
    _fillPane.reset();
    _profile.reset();
    _window.reset();
    _engine.reset();
}

void TestWebEnginePane::startsAndNavigates()
{
    // Five loads are counted in this test: the first page, loadUrl(), back, forward and reload.
    // Each wait names the total reached so far.
    auto pane = openPane(_service.url(u"/a"_s));
    QVERIFY(pane->view);
    QVERIFY(pane->waitForLoads(1));
    QCOMPARE(pane->reports.created, 1);
    QCOMPARE(pane->reports.handle, static_cast<BrowserHandle *>(pane->pane.get()));
    QVERIFY(pane->pane->isReady());
    WAIT_COMPARE(lastOf(pane->reports.titles), u"First"_s);
    QCOMPARE(lastOf(pane->reports.urls), _service.url(u"/a"_s).toString());
    QCOMPARE(pane->view->findChild<QObject *>(u"webView"_s)->property("backgroundColor").value<QColor>(),
        QColor::fromRgba(0xFF080D19));

    BrowserHandle *handle = pane->reports.handle;
    handle->loadUrl(_service.url(u"/b"_s).toString());
    QVERIFY(pane->waitForLoads(2));
    // Waited for, not compared at once, because the history report need not have arrived when the
    // load ends. After the second page there is a way back but none forward.
    WAIT_COMPARE(lastOf(pane->reports.history), std::pair(true, false));
    QCOMPARE(lastOf(pane->reports.titles), u"Second"_s);

    handle->goBack();
    QVERIFY(pane->waitForLoads(3));
    // Going back turns the pair around: the first page is now the oldest entry, with the second
    // one ahead of it.
    WAIT_COMPARE(lastOf(pane->reports.history), std::pair(false, true));
    QCOMPARE(lastOf(pane->reports.urls), _service.url(u"/a"_s).toString());

    handle->goForward();
    QVERIFY(pane->waitForLoads(4));
    WAIT_COMPARE(lastOf(pane->reports.urls), _service.url(u"/b"_s).toString());

    // Going forward may or may not have asked the server for the page again, so the count is taken
    // just before the reload and exactly one more request is expected.
    const int requests = requestsTo(_service, u"/b"_s).size();
    handle->reload();
    QVERIFY(pane->waitForLoads(5));
    QCOMPARE(requestsTo(_service, u"/b"_s).size(), requests + 1);
    QCOMPARE(pane->reports.loadsStarted, 5);
    QVERIFY(pane->reports.shownErrors().isEmpty());
}

// After a change through the agent the dashboard checks its files itself, and is not reloaded
// from here as well: two reloads in a row hung Homepage's renderer on Qt WebEngine 6.4.
void TestWebEnginePane::dashboardRechecksWithoutAReload()
{
    auto pane = openPane(_dashboard.url(u"/recheck"_s));
    QVERIFY(pane->waitForLoads(1));
    WAIT_COMPARE(lastOf(pane->reports.titles), u"Checked 0"_s);
    const int requests = requestsTo(_dashboard, u"/recheck"_s).size();
    BrowserHandle *handle = pane->reports.handle;
    handle->recheckDashboard();
    WAIT_COMPARE(lastOf(pane->reports.titles), u"Checked 1"_s);
    handle->recheckDashboard();
    WAIT_COMPARE(lastOf(pane->reports.titles), u"Checked 2"_s);
    QCOMPARE(pane->reports.loadsStarted, 1);
    QCOMPARE(requestsTo(_dashboard, u"/recheck"_s).size(), requests);
}

// The two gaps lie on either side of the throttle: 400 ms after a report the second input is
// swallowed, after 1200 ms it is reported again. Keys and pointer must behave alike.
void TestWebEnginePane::activityIsThrottled_data()
{
    QTest::addColumn<bool>("pointer");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("expected");
    QTest::newRow("keys 400 ms apart") << false << 400 << 1;
    QTest::newRow("keys 1200 ms apart") << false << 1200 << 2;
    QTest::newRow("pointer 400 ms apart") << true << 400 << 1;
    QTest::newRow("pointer 1200 ms apart") << true << 1200 << 2;
}

void TestWebEnginePane::activityIsThrottled()
{
    QFETCH(bool, pointer);
    QFETCH(int, gapMs);
    QFETCH(int, expected);

    auto pane = openPane(_service.url(u"/activity"_s));
    QVERIFY(pane->waitForLoads(1));
    // The probe key releases of waitForInput() have reached the page by now, and they must not
    // have counted as activity.
    QCOMPARE(pane->reports.activity, 0);

    const QPoint blank(500, 400);
    const auto act = [&] {
        if (pointer)
            QTest::mouseClick(_window.get(), Qt::LeftButton, {}, blank);
        else
            QTest::keyClick(_window.get(), Qt::Key_B);
    };
    act();
    // The first input has to be reported before the gap begins; otherwise a slow start would
    // shorten the time between the two as the page sees it.
    WAIT_COMPARE(pane->reports.activity, 1);
    pause(gapMs);
    act();
    // A fixed pause and not a wait for the expected count, because the rows that expect 1 must
    // also prove that no second report follows.
    pause(settleMs);
    QCOMPARE(pane->reports.activity, expected);
}

void TestWebEnginePane::loginIsReportedOncePerDocument()
{
    // A page that logs in by script: the Enter key and the submit button both lead to a capture,
    // but the same login only once in the document.
    const QString scripted = _service.url(u"/login?script"_s).toString();
    auto pane = openPane(QUrl(scripted));
    QVERIFY(pane->waitForLoads(1));
    pane->typeInto(u"#user"_s, u"ann"_s);
    pane->typeInto(u"#pass"_s, u"s3cret"_s);
    pane->press(Qt::Key_Return);
    WAIT_COMPARE(pane->reports.logins.size(), 1);
    // The reported address keeps its query, here "?script", so it is compared with the full
    // address that was opened.
    QCOMPARE(pane->reports.logins[0], (LoginCandidate { scripted, u"ann"_s, u"s3cret"_s }));

    // The same values go in again and are sent by the button instead of the key. The capture has
    // to recognise the pair of username and password, not the way it was submitted.
    pane->typeInto(u"#pass"_s, u"s3cret"_s);
    pane->click(u"#go"_s);
    pause(settleMs);
    QCOMPARE(pane->reports.logins.size(), 1);

    // Another password: the click on the submit button captures it a moment later.
    pane->typeInto(u"#pass"_s, u"changed"_s);
    pane->click(u"#go"_s);
    WAIT_COMPARE(pane->reports.logins.size(), 2);
    QCOMPARE(pane->reports.logins[1], (LoginCandidate { scripted, u"ann"_s, u"changed"_s }));
    // No further load has begun, so all the attempts above took place in one document and the
    // missing report was not due to a page change.
    QCOMPARE(pane->reports.loadsStarted, 1);

    // A form that really submits: reported while the page goes, and again in the next document.
    const QString submitting = _service.url(u"/login"_s).toString();
    pane->reports.handle->loadUrl(submitting);
    QVERIFY(pane->waitForLoads(2));
    // Two loads and two logins precede the loop. Round 1 therefore waits for load 3 and login 3,
    // and round 2 for 4 and 4. The credentials are the same in both, which shows that the memory
    // of reported logins ends with the document.
    for (int round = 1; round <= 2; ++round) {
        pane->typeInto(u"#user"_s, u"ann"_s);
        pane->typeInto(u"#pass"_s, u"s3cret"_s);
        pane->click(u"#go"_s);
        QVERIFY(pane->waitForLoads(2 + round));
        WAIT_COMPARE(pane->reports.logins.size(), 2 + round);
        QCOMPARE(lastOf(pane->reports.logins), (LoginCandidate { submitting, u"ann"_s, u"s3cret"_s }));
        // The last request being a POST proves that the form was really submitted and the page not
        // merely reloaded.
        QCOMPARE(lastOf(requestsTo(_service, u"/login"_s)).method, QByteArray("POST"));
    }
    // Gives a late duplicate from the last document time to arrive before the total is checked.
    pause(settleMs);
    QCOMPARE(pane->reports.logins.size(), 4);
}

void TestWebEnginePane::formsThatAreNoLogin()
{
    auto pane = openPane(_service.url(u"/forms"_s));
    QVERIFY(pane->waitForLoads(1));

    // A password alone, with no username typed anywhere and no "current-password": nothing.
    pane->typeInto(u"#barepass"_s, u"first"_s);
    // Nothing is awaited here. If this password were captured, it would be the first report and
    // the comparison with "second" below would fail.
    pane->press(Qt::Key_Return);
    // The same with "current-password": a login without a username.
    pane->typeInto(u"#currentpass"_s, u"second"_s);
    pane->press(Qt::Key_Return);
    WAIT_COMPARE(pane->reports.logins.size(), 1);
    // The login arrives with an empty username, not with a guess taken from another field of the
    // page.
    QCOMPARE(pane->reports.logins[0].username, QString());
    QCOMPARE(pane->reports.logins[0].password, u"second"_s);

    // Sign-up forms are never captured, even with a username.
    pane->typeInto(u"#newuser"_s, u"neo"_s);
    pane->typeInto(u"#newpass"_s, u"third"_s);
    pane->press(Qt::Key_Return);
    // The count of 1 still includes the earlier login, so it has to stay unchanged after the
    // sign-up form was sent.
    pause(settleMs);
    QCOMPARE(pane->reports.logins.size(), 1);
}

void TestWebEnginePane::linkRules_data()
{
    QTest::addColumn<bool>("isHome");
    QTest::addColumn<bool>("onDashboard");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("control");
    QTest::addColumn<QString>("tabPath"); // empty: no tab
    QTest::addColumn<QVariant>("tabTitle"); // invalid: none
    QTest::addColumn<QString>("pathAfter"); // where the pane is afterwards

    // A tab opens only when the pane is the home tab, its page is the dashboard and the link
    // leaves that origin. The next three rows each change one of these and expect the pane itself
    // to navigate.
    QTest::newRow("home tab, dashboard link to a service")
        << true << true << u"#other"_s << false << u"/page"_s << QVariant(u"Service A"_s) << u"/links"_s;
    QTest::newRow("home tab, dashboard link to itself")
        << true << true << u"#same"_s << false << QString() << QVariant() << u"/landing"_s;
    QTest::newRow("home tab away from the dashboard")
        << true << false << u"#other"_s << false << QString() << QVariant() << u"/page"_s;
    QTest::newRow("service tab, link to another origin")
        << false << true << u"#other"_s << false << QString() << QVariant() << u"/page"_s;
    QTest::newRow("service tab, _blank link titled by its label")
        << false << false << u"#blank"_s << false << u"/page"_s << QVariant(u"Labelled"_s) << u"/links"_s;
    // A mail address gives neither a tab nor a navigation, although the link asks for a new
    // window. The row below expects the same in the home tab.
    QTest::newRow("_blank mail link")
        << false << false << u"#mail"_s << false << QString() << QVariant() << u"/links"_s;
    QTest::newRow("_blank mail link in the home tab")
        << true << true << u"#mail"_s << false << QString() << QVariant() << u"/links"_s;
    // The engine's own new-window request (a control-click) becomes a tab without a title.
    QTest::newRow("control-click in a service tab")
        << false << false << u"#same"_s << true << u"/landing"_s << QVariant() << u"/links"_s;
}

void TestWebEnginePane::linkRules()
{
    QFETCH(bool, isHome);
    QFETCH(bool, onDashboard);
    QFETCH(QString, link);
    QFETCH(bool, control);
    QFETCH(QString, tabPath);
    QFETCH(QVariant, tabTitle);
    QFETCH(QString, pathAfter);

    // `here` serves the page with the links and `other` is where #other and #blank lead, whichever
    // of the two servers that is in the row.
    TestHttpServer &here = onDashboard ? _dashboard : _service;
    TestHttpServer &other = onDashboard ? _service : _dashboard;
    auto pane = openPane(here.url(u"/links"_s), isHome);
    QVERIFY(pane->waitForLoads(1));

    pane->click(link, control ? Qt::ControlModifier : Qt::NoModifier);
    // A row whose pane ends on /links has not navigated, so there is no second load to wait for.
    const bool navigates = pathAfter != u"/links"_s;
    if (navigates)
        QVERIFY(pane->waitForLoads(2));
    // Also needed after a navigation, so that a tab wrongly opened in addition has time to be
    // reported.
    pause(settleMs);

    if (tabPath.isEmpty()) {
        QCOMPARE(pane->reports.tabs, QList<OpenedTab>());
    } else {
        // The tab column holds just a path. The control-clicked #same link stays on the page's own
        // server; the other links that open a tab lead to the second one.
        const QString expectedUrl = (link == u"#same"_s ? here : other).url(tabPath).toString();
        const std::optional<QString> expectedTitle
            = tabTitle.isValid() ? std::optional(tabTitle.toString()) : std::nullopt;
        QCOMPARE(pane->reports.tabs, (QList<OpenedTab> { { expectedUrl, expectedTitle } }));
    }
    // Of the links that navigate, only #other changes the server; #same ends on /landing of the
    // server it started from.
    const TestHttpServer &after = (navigates && link == u"#other"_s) ? other : here;
    QCOMPARE(lastOf(pane->reports.urls), after.url(pathAfter).toString());
    // One load for the page itself and one more if the link was followed in place. A tab must not
    // cause a load in this pane.
    QCOMPARE(pane->reports.loadsStarted, navigates ? 2 : 1);
    // The test window is the only one: a new-window request must not produce a window of its own.
    QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
}

void TestWebEnginePane::windowOpenGivesTabs()
{
    auto pane = openPane(_service.url(u"/activity"_s));
    QVERIFY(pane->waitForLoads(1));
    const QString other = origin(_dashboard.url());

    // The calls run from the page's handler of a click of the user's, as tabs need.
    pane->run(u"document.body.insertAdjacentHTML('afterbegin',"
              " '<button id=\"opener\" style=\"display: block; width: 200px; height: 40px\">Open</button>');"
              "document.getElementById('opener').onclick = function () {"
              // A blank window whose address comes later; it reads as open and empty until closed.
              "  window.blank = window.open();"
              "  window.blankState = [window.blank.closed, String(window.blank.location), window.blank.location.href];"
              "  window.blank.location = '/next'; window.blank.focus(); window.blank.postMessage('x', '*');"
              "  window.blank.close();"
              "  window.open('about:blank').location.href = "_s
        + PaneUnderTest::jsonLiteral(other + u"/page"_s)
        + u";"
          "  window.open('', 'named').location.assign('/assigned?x=1');"
          // A web address opens a tab at once, resolved against the page.
          "  window.open('/relative?q=1#part', '_blank');"
          // Anything else is left to the engine, which opens no window and the pane no tab.
          "  window.open('mailto:someone@example.invalid'); window.open('javascript:void 0');"
          "  window.open().location = 'ftp://files.example.invalid/';"
          "};"_s);
    pane->click(u"#opener"_s);
    WAIT_COMPARE(pane->reports.tabs.size(), 4);
    pause(settleMs);
    QCOMPARE(pane->run(u"window.blankState"_s), QVariant(QVariantList { false, u""_s, u""_s }));

    const QString host = _service.url().host();
    QCOMPARE(pane->reports.tabs,
        (QList<OpenedTab> {
            { _service.url(u"/next"_s).toString(), host },
            { other + u"/page"_s, host },
            { _service.url(u"/assigned?x=1"_s).toString(), host },
            { _service.url(u"/relative?q=1#part"_s).toString(), host },
        }));
    QCOMPARE(pane->run(u"window.blank.closed"_s), QVariant(true));
    QCOMPARE(pane->reports.loadsStarted, 1);
    QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
}

// A page that opens windows of itself (at load, on a timer, through a link it clicks, from a
// frame) gets no tab; the user's click gets a few, however many the page then asks for. The
// frame's hundreds of windows are refused in the page itself, and the page still runs the
// program's scripts afterwards.
void TestWebEnginePane::tabsNeedTheUsersActivation()
{
    auto pane = openPane(_service.url(u"/opener"_s));
    QVERIFY(pane->waitForLoads(1));
    WAIT_COMPARE(lastOf(pane->reports.titles), u"Opener done"_s);
    WAIT_COMPARE(pane->run(u"String(window.frameWindowsGiven)"_s).toString(), u"0"_s);
    pause(settleMs);
    QCOMPARE(pane->reports.tabs, QList<OpenedTab>());
    pane->run(u"window.openMany('script'); document.getElementById('blank').click()"_s);
    pause(settleMs);
    QCOMPARE(pane->reports.tabs, QList<OpenedTab>());

    pane->click(u"#many"_s);
    WAIT_COMPARE(pane->reports.tabs.size(), WebEngineBrowserPane::tabsPerMinute);
    pause(settleMs);
    QCOMPARE(pane->reports.tabs.size(), WebEngineBrowserPane::tabsPerMinute);
    for (int i = 0; i < WebEngineBrowserPane::tabsPerMinute; ++i)
        QCOMPARE(pane->reports.tabs[i].first, _service.url(u"/page?clicked=%1"_s.arg(i)).toString());
    // Within the same minute another click gets nothing more.
    pane->click(u"#blank"_s);
    pause(settleMs);
    QCOMPARE(pane->reports.tabs.size(), WebEngineBrowserPane::tabsPerMinute);
    QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
    QCOMPARE(pane->reports.loadsStarted, 1);
}

// A frame, where window.open is the engine's own, gets a tab for the user's click as the page
// does.
void TestWebEnginePane::framesGetTabsForTheUsersClick()
{
    auto pane = openPane(_service.url(u"/opener"_s));
    QVERIFY(pane->waitForLoads(1));
    WAIT_COMPARE(pane->run(u"String(window.frameWindowsGiven)"_s).toString(), u"0"_s);
    QCOMPARE(pane->reports.tabs, QList<OpenedTab>());
    pane->click(u"#frame"_s);
    WAIT_COMPARE(pane->reports.tabs,
        (QList<OpenedTab> { { _service.url(u"/page?frameClicked"_s).toString(), std::nullopt } }));
    pause(settleMs);
    QCOMPARE(pane->reports.tabs.size(), 1);
    QCOMPARE(pane->reports.loadsStarted, 1);
    QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
}

// No address of another scheme leaves the engine for the desktop: this program's transfer links
// and unknown schemes never, from a script or a click; a mail link the user clicks goes to the
// shell (which asks before anything opens it), one the page follows by itself nowhere.
void TestWebEnginePane::schemesNeverReachTheDesktop()
{
    DesktopHandlerSpy desktop({ u"velmora"_s, u"mailto"_s, u"oakprobe-unknown"_s });
    auto pane = openPane(_service.url(u"/schemes"_s));
    QVERIFY(pane->waitForLoads(1));
    WAIT_COMPARE(lastOf(pane->reports.titles), u"Schemes done"_s);
    pause(settleMs);
    QCOMPARE(desktop.opened, QList<QUrl>());
    QCOMPARE(pane->reports.externalLinks, QList<QUrl>());

    for (const QString &link : { u"#transfer"_s, u"#unknown"_s, u"#scripted"_s, u"#mailBlank"_s }) {
        pane->click(link);
        pause(settleMs);
        QVERIFY2(desktop.opened.isEmpty(), qPrintable(link));
        QVERIFY2(pane->reports.externalLinks.isEmpty(), qPrintable(link));
    }
    pane->click(u"#mail"_s);
    WAIT_COMPARE(pane->reports.externalLinks, QList<QUrl> { QUrl(u"mailto:someone@example.invalid"_s) });
    pause(settleMs);
    QCOMPARE(desktop.opened, QList<QUrl>());
    QCOMPARE(pane->reports.tabs, QList<OpenedTab>());
    QCOMPARE(lastOf(pane->reports.urls), _service.url(u"/schemes"_s).toString());
    QCOMPARE(pane->reports.shownErrors(), QStringList());
    QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
}

void TestWebEnginePane::fillAndFormCheck_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QStringList>("state");

    // Values that would break out of a badly made string literal.
    const QString user = u"a\"b\\c</script>'"_s;
    // The username's placeholder inside the password must stay text. U+2028 is a line separator,
    // which older JavaScript does not allow unescaped in a string literal.
    const QString password = u"__VELMORA_USERNAME__'\u2028x"_s;
    QTest::newRow("visible form") << u"visible"_s << true
                                  << QStringList { u"user="_s + user, u"pass="_s + password,
                                         u"focus=pass"_s };
    // Without a username field the form is still usable: the password is filled, and state() lists
    // no user entry.
    QTest::newRow("password field only")
        << u"passwordOnly"_s << true << QStringList { u"pass="_s + password, u"focus=pass"_s };
    // Forms a person could not fill in. They must keep the value "before" in both fields, and the
    // focus must not move.
    for (const char *variant : { "displayNone", "visibilityHidden", "disabled", "readOnly", "zeroSize" }) {
        QTest::newRow(variant) << QString::fromLatin1(variant) << false
                               << QStringList { u"user=before"_s, u"pass=before"_s, u"focus="_s };
    }
}

void TestWebEnginePane::fillAndFormCheck()
{
    QFETCH(QString, variant);
    QFETCH(bool, usable);
    QFETCH(QStringList, state);

    // The first row loads the page and the later ones reuse it. Each row relies on setup() to put
    // the form into its variant, so the rows do not depend on their order.
    if (!_fillPane) {
        _fillPane = openPane(_service.url(u"/fill"_s));
        QVERIFY(_fillPane->waitForLoads(1));
    }
    PaneUnderTest &pane = *_fillPane;
    QCOMPARE(pane.run(u"setup("_s + PaneUnderTest::jsonLiteral(variant) + u")"_s), QVariant(true));

    BrowserHandle *handle = pane.reports.handle;
    // The check and the fill have to agree: a form reported as unusable must also be refused by
    // fillLogin().
    QCOMPARE(QCoro::waitFor(handle->hasLoginForm()), usable);
    // These repeat the values in the data function, from which the expected states are built; a
    // change there has to be made here too.
    const QString user = u"a\"b\\c</script>'"_s;
    const QString password = u"__VELMORA_USERNAME__'\u2028x"_s;
    QCOMPARE(QCoro::waitFor(handle->fillLogin(user, password)), usable);

    QCOMPARE(pane.run(u"state()"_s).toStringList(), state);

    // The page's own listeners heard every value written, input then change.
    QStringList heard = pane.run(u"window.heard"_s).toStringList();
    if (!usable) {
        // A refused fill must be invisible to the page, so not even an event without a change of
        // value is allowed.
        QCOMPARE(heard, QStringList());
    } else if (variant == u"visible"_s) {
        QCOMPARE(heard,
            (QStringList { u"input:user:"_s + user, u"change:user:"_s + user, u"input:pass:"_s + password,
                u"change:pass:"_s + password }));
    } else {
        QCOMPARE(heard, (QStringList { u"input:pass:"_s + password, u"change:pass:"_s + password }));
    }
    // Values written by the program are not a login typed by a person. The pane is shared, so this
    // also covers the rows run before.
    QVERIFY(pane.reports.logins.isEmpty());
}

void TestWebEnginePane::hostilePageCannotPassForTheUser()
{
    auto pane = openPane(_service.url(u"/hostile"_s));
    QVERIFY(pane->waitForLoads(1));
    // The page sets this title when its script has run through. Checking the counts any earlier
    // could pass simply because nothing had been tried yet.
    WAIT_COMPARE(lastOf(pane->reports.titles), u"hostile done"_s);
    pause(settleMs);
    QCOMPARE(pane->reports.activity, 0);
    QCOMPARE(pane->reports.logins.size(), 0);
    QCOMPARE(pane->reports.tabs.size(), 0);

    // The person at the keyboard still counts, in the very page that replaced the globals.
    pane->typeInto(u"#user"_s, u"ann"_s);
    pane->typeInto(u"#pass"_s, u"s3cret"_s);
    pane->press(Qt::Key_Return);
    WAIT_COMPARE(pane->reports.logins.size(), 1);
    QCOMPARE(pane->reports.logins[0],
        (LoginCandidate { _service.url(u"/hostile"_s).toString(), u"ann"_s, u"s3cret"_s }));
    // Not an exact number: typing takes an unknown time, and the throttle lets through one report
    // or several depending on it.
    QVERIFY(pane->reports.activity >= 1);
}

void TestWebEnginePane::loadErrors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // empty: none shown
    // The pane reports its error text in French although the test runs with the English locale, so
    // the expected strings are the French ones.
    QTest::newRow("refused") << u"refused"_s << u"Impossible de charger cette page (cannotConnect)."_s;
    QTest::newRow("untrusted certificate")
        << u"certificate"_s << u"Impossible de charger cette page (certificateIsInvalid)."_s;
    QTest::newRow("the server's own 404 page") << u"404"_s << QString();
}

void TestWebEnginePane::loadErrors()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);

    QUrl url;
    TestHttpServer tls;
    if (kind == u"refused"_s) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QUrl(u"http://127.0.0.1:%1/"_s.arg(closed.serverPort()));
        closed.close();
    } else if (kind == u"certificate"_s) {
        tls.useTls(selfSignedServerConfiguration());
        tls.setFallback([](const TestHttpRequest &) { return titled(u"Secret"_s); });
        QVERIFY(tls.start());
        url = tls.url(u"/"_s);
    } else {
        url = _service.url(u"/missing"_s);
    }

    auto pane = openPane(url);
    QVERIFY(pane->waitForLoads(1));
    if (error.isEmpty()) {
        pause(WebEngineBrowserPane::navigationErrorDelayMs + settleMs);
        QCOMPARE(pane->reports.shownErrors(), QStringList());
        QCOMPARE(lastOf(pane->reports.titles), u"Not here"_s);
        QVERIFY(!pane->pane->isPageHidden());
        QVERIFY(pane->webView()->isVisible());
        return;
    }
    // The engine's own error page is hidden from the moment the load fails, before the delay.
    QVERIFY(pane->pane->isPageHidden());
    QVERIFY(!pane->webView()->isVisible());
    WAIT_COMPARE(pane->reports.shownErrors(), QStringList { error });
    // Reported only after the delay, in which a new load could have cleared it.
    QVERIFY2(pane->reports.lastErrorMs - pane->reports.lastLoadEndMs
            >= WebEngineBrowserPane::navigationErrorDelayMs - 5,
        qPrintable(QString::number(pane->reports.lastErrorMs - pane->reports.lastLoadEndMs)));
    QCOMPARE(pane->reports.loadsFinished, 1);

    // A new load clears it, and its page shows.
    pane->reports.handle->loadUrl(_service.url(u"/a"_s).toString());
    QVERIFY(pane->waitForLoads(2));
    QVERIFY(lastOf(pane->reports.errors) == std::nullopt);
    QVERIFY(!pane->pane->isPageHidden());
    QVERIFY(pane->webView()->isVisible());
}

void TestWebEnginePane::newLoadWithinTheDelayShowsNoError()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl refused(u"http://127.0.0.1:%1/"_s.arg(closed.serverPort()));
    closed.close();
    auto pane = openPane(refused);
    QVERIFY(pane->waitForLoads(1));
    // The refused load has ended and its error is waiting for the delay to run out. Starting the
    // next load now has to cancel it.
    pane->reports.handle->loadUrl(_service.url(u"/a"_s).toString());
    QVERIFY(pane->waitForLoads(2));
    // Waits past the moment at which the first error would have been shown, so one that was merely
    // postponed is caught too.
    pause(WebEngineBrowserPane::navigationErrorDelayMs + settleMs);
    QCOMPARE(pane->reports.shownErrors(), QStringList());
    QCOMPARE(lastOf(pane->reports.titles), u"First"_s);
}

// A self-signed service: refused with its certificate until that exact certificate is trusted for
// its origin; then its page loads. The same certificate under another origin stays refused, and
// another certificate on the trusted origin is refused as a change.
void TestWebEnginePane::trustedCertificateOnItsOriginOnly()
{
    // Held by pointer because the test later destroys this server and starts another one on the
    // same port.
    auto tls = std::make_unique<TestHttpServer>();
    const QSslConfiguration first = selfSignedServerConfiguration();
    tls->useTls(first);
    tls->setFallback([](const TestHttpRequest &) { return titled(u"Secret"_s); });
    QVERIFY(tls->start());
    const quint16 port = tls->port();
    const QString origin = u"https://127.0.0.1:%1"_s.arg(port);
    const QString fingerprint = certificateFingerprint(first.localCertificate());
    QHash<QString, QString> trusted;
    // The map is captured by reference, so trusting a certificate later in the test takes effect
    // in the pane already open. An origin without an entry gives an empty string, which means no
    // pin.
    const CertificatePinLookup pins = [&trusted](const QUrl &address) {
        return trusted.value(normalizedOrigin(address.toString()));
    };

    auto pane = openPane(QUrl(origin + u"/"_s), false, pins);
    QVERIFY(pane->waitForLoads(1));
    WAIT_COMPARE(pane->reports.shownErrors().size(), 1);
    // The list must have an entry and that entry a value before it is dereferenced in the next
    // line.
    QVERIFY(!pane->reports.certificates.isEmpty() && lastOf(pane->reports.certificates));
    PageCertificateRefusal refusal = *lastOf(pane->reports.certificates);
    QCOMPARE(refusal.origin, origin);
    QCOMPARE(refusal.url, origin + u"/"_s);
    QCOMPARE(refusal.certificate.sha256, fingerprint);
    QCOMPARE(refusal.certificate.subject, u"127.0.0.1"_s);
    // Nothing was trusted for this origin yet, so the certificate is unknown and not changed.
    QVERIFY(!refusal.certificate.changed());
    // The refusal has to come during the handshake: no request, and so no address or cookie, may
    // reach a server that is not trusted.
    QCOMPARE(tls->requestCount(), 0);

    // Trusted: the page loads, and the refusal is taken back.
    trusted.insert(origin, fingerprint);
    // The same pane is used again, which shows that the pin is looked up for each attempt and not
    // once when the pane is made.
    pane->reports.handle->reload();
    WAIT_COMPARE(lastOf(pane->reports.titles), u"Secret"_s);
    QVERIFY(lastOf(pane->reports.certificates) == std::nullopt);
    QVERIFY(lastOf(pane->reports.errors) == std::nullopt);
    // At least one, since the engine may also ask this server for an icon.
    QVERIFY(tls->requestCount() >= 1);

    // The same server and certificate under another name is another origin.
    const QString elsewhere = u"https://localhost:%1/"_s.arg(port);
    pane->reports.handle->loadUrl(elsewhere);
    // The last certificate report was nullopt, so this wait cannot be met by the refusal from the
    // start of the test.
    WAIT_VERIFY(!pane->reports.certificates.isEmpty() && lastOf(pane->reports.certificates));
    refusal = *lastOf(pane->reports.certificates);
    QCOMPARE(refusal.origin, u"https://localhost:%1"_s.arg(port));
    QCOMPARE(refusal.certificate.sha256, fingerprint);
    QVERIFY(!refusal.certificate.changed());
    // The request count is no longer zero after the trusted load, so the Host header is used to
    // show that no request was sent under the refused name.
    for (const TestHttpRequest &request : tls->requests())
        QVERIFY2(!request.header("Host").startsWith("localhost"), request.path.toUtf8());

    // The service gets a new certificate on the same address: a change, both fingerprints known.
    tls.reset();
    tls = std::make_unique<TestHttpServer>();
    const QSslConfiguration second = selfSignedServerConfiguration();
    tls->useTls(second);
    tls->setFallback([](const TestHttpRequest &) { return titled(u"Impostor"_s); });
    QVERIFY(tls->start(port));
    pane->reports.handle->loadUrl(origin + u"/again"_s);
    // The refusal for localhost is still the last entry at first and would satisfy a plain check
    // for a value, so the origin is compared as well.
    WAIT_VERIFY(lastOf(pane->reports.certificates) && lastOf(pane->reports.certificates)->origin == origin);
    refusal = *lastOf(pane->reports.certificates);
    QVERIFY(refusal.certificate.changed());
    // The refusal carries both fingerprints: the trusted one as `pinned` and the one just
    // presented as `sha256`.
    QCOMPARE(refusal.certificate.pinned, fingerprint);
    QCOMPARE(refusal.certificate.sha256, certificateFingerprint(second.localCertificate()));
    // This counts for the new server alone, which must not have received a single request.
    QCOMPARE(tls->requestCount(), 0);
    QVERIFY(lastOf(pane->reports.titles) != u"Impostor"_s);
}

// The engine remembers an accepted certificate for the whole host, for as long as the profile
// lives. A pin still lets through only its own certificate on its own origin: another port of
// the host, with the same or another certificate, is refused, and so is the origin once its pin
// is removed, until it is trusted again.
void TestWebEnginePane::pinCountsForItsOriginOnly()
{
    const QSslConfiguration certificate = selfSignedServerConfiguration();
    const QSslConfiguration another = selfSignedServerConfiguration();
    TestHttpServer trustedServer;
    TestHttpServer sameCertificate;
    TestHttpServer otherCertificate;
    const std::pair<TestHttpServer *, std::pair<QSslConfiguration, QString>> servers[] = {
        { &trustedServer, { certificate, u"Trusted"_s } },
        { &sameCertificate, { certificate, u"Same certificate"_s } },
        { &otherCertificate, { another, u"Other certificate"_s } },
    };
    for (const auto &[server, setup] : servers) {
        server->useTls(setup.first);
        const QString title = setup.second;
        server->setFallback([title](const TestHttpRequest &) { return titled(title); });
        QVERIFY(server->start());
    }
    const auto originOf = [](const TestHttpServer &server) { return u"https://127.0.0.1:%1"_s.arg(server.port()); };
    const QString fingerprint = certificateFingerprint(certificate.localCertificate());
    QHash<QString, QString> trusted { { originOf(trustedServer), fingerprint } };
    const CertificatePinLookup pins = [&trusted](const QUrl &address) {
        return trusted.value(normalizedOrigin(address.toString()));
    };

    auto pane = openPane(QUrl(originOf(trustedServer) + u"/"_s), false, pins);
    WAIT_COMPARE(lastOf(pane->reports.titles), u"Trusted"_s);

    const auto expectRefused = [&](const TestHttpServer &server, const QString &path, const QString &sha256) {
        const int requests = server.requestCount();
        const QString url = originOf(server) + path;
        pane->reports.handle->loadUrl(url);
        WAIT_VERIFY(!pane->reports.certificates.isEmpty() && lastOf(pane->reports.certificates)
            && lastOf(pane->reports.certificates)->url == url);
        QCOMPARE(lastOf(pane->reports.certificates)->origin, originOf(server));
        QCOMPARE(lastOf(pane->reports.certificates)->certificate.sha256, sha256);
        WAIT_VERIFY(!pane->reports.shownErrors().isEmpty());
        QCOMPARE(lastOf(pane->reports.shownErrors()), u"Impossible de charger cette page (certificateIsInvalid)."_s);
        QCOMPARE(server.requestCount(), requests);
        // The page before stays loaded but never shows around the panel.
        QVERIFY(pane->pane->isPageHidden());
    };
    expectRefused(sameCertificate, u"/"_s, fingerprint);
    expectRefused(otherCertificate, u"/"_s, certificateFingerprint(another.localCertificate()));
    QVERIFY(!pane->reports.titles.contains(u"Same certificate"_s));
    QVERIFY(!pane->reports.titles.contains(u"Other certificate"_s));

    // The pin goes: the origin that loaded a moment ago is refused.
    trusted.remove(originOf(trustedServer));
    expectRefused(trustedServer, u"/again"_s, fingerprint);
    QVERIFY(!lastOf(pane->reports.certificates)->certificate.changed());

    // Trusted again (as the shell does it: the pin, then a reload of the refused page).
    trusted.insert(originOf(trustedServer), fingerprint);
    pane->reports.handle->reload();
    WAIT_COMPARE(lastOf(pane->reports.urls), originOf(trustedServer) + u"/again"_s);
    WAIT_VERIFY(lastOf(pane->reports.certificates) == std::nullopt);
    QCOMPARE(lastOf(pane->reports.titles), u"Trusted"_s);
}

// Which loads need the origin's own check, by what the engine remembers on the host.
void TestWebEnginePane::certificateMemoryDecisions_data()
{
    QTest::addColumn<QStringList>("accepted"); // "url fingerprint"
    QTest::addColumn<QStringList>("checked"); // "url pin"
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("needsCheck");

    const QStringList acceptedA { u"https://10.0.0.2:8443/ aaaa"_s };
    QTest::newRow("nothing remembered") << QStringList() << QStringList() << u"https://10.0.0.2:9443/"_s << QString() << false;
    QTest::newRow("plain http") << acceptedA << QStringList() << u"http://10.0.0.2:8080/"_s << QString() << false;
    QTest::newRow("another host") << acceptedA << QStringList() << u"https://10.0.0.3:8443/"_s << QString() << false;
    QTest::newRow("the pinned origin") << acceptedA << QStringList() << u"https://10.0.0.2:8443/x"_s << u"aaaa"_s << false;
    QTest::newRow("another port with the same pin") << acceptedA << QStringList() << u"https://10.0.0.2:9443/"_s << u"aaaa"_s << false;
    QTest::newRow("another port without a pin") << acceptedA << QStringList() << u"https://10.0.0.2:9443/"_s << QString() << true;
    QTest::newRow("another port with another pin") << acceptedA << QStringList() << u"https://10.0.0.2:9443/"_s << u"bbbb"_s << true;
    QTest::newRow("the pin removed") << acceptedA << QStringList() << u"https://10.0.0.2:8443/"_s << QString() << true;
    QTest::newRow("two remembered, one pinned")
        << QStringList { u"https://10.0.0.2:8443/ aaaa"_s, u"https://10.0.0.2:9443/ bbbb"_s } << QStringList()
        << u"https://10.0.0.2:8443/"_s << u"aaaa"_s << true;
    QTest::newRow("checked under this pin")
        << acceptedA << QStringList { u"https://10.0.0.2:9443/ "_s } << u"https://10.0.0.2:9443/"_s << QString() << false;
    QTest::newRow("checked under another pin")
        << acceptedA << QStringList { u"https://10.0.0.2:8443/ aaaa"_s } << u"https://10.0.0.2:8443/"_s << QString() << true;
    QTest::newRow("checked before another certificate was remembered")
        << QStringList { u"https://10.0.0.2:8443/ aaaa"_s, u"https://10.0.0.2:7443/ cccc"_s }
        << QStringList { u"https://10.0.0.2:9443/ "_s } << u"https://10.0.0.2:9443/"_s << QString() << true;
}

void TestWebEnginePane::certificateMemoryDecisions()
{
    QFETCH(QStringList, accepted);
    QFETCH(QStringList, checked);
    QFETCH(QString, url);
    QFETCH(QString, pin);
    QFETCH(bool, needsCheck);

    EngineCertificateMemory memory;
    // A second remembered certificate comes after the checks: it makes them stale.
    const qsizetype checksFirst = accepted.size() > 1 ? 1 : accepted.size();
    for (qsizetype i = 0; i < checksFirst; ++i)
        memory.noteAccepted(QUrl(accepted[i].section(u' ', 0, 0)), accepted[i].section(u' ', 1));
    for (const QString &entry : checked)
        memory.noteChecked(QUrl(entry.section(u' ', 0, 0)), entry.section(u' ', 1));
    for (qsizetype i = checksFirst; i < accepted.size(); ++i)
        memory.noteAccepted(QUrl(accepted[i].section(u' ', 0, 0)), accepted[i].section(u' ', 1));
    const QUrl address(url);
    QCOMPARE(memory.remembersHostOf(address) && !memory.allowsWithoutCheck(address, pin), needsCheck);
}

void TestWebEnginePane::closingTheTabDuringAFill_data()
{
    QTest::addColumn<bool>("engineGoes");
    // As the shell closes or discards a tab: its Loader drops the view.
    QTest::newRow("the view's Loader goes inactive") << false;
    // As at the program's end, or a lock that takes the views' scene with it.
    QTest::newRow("the view's QML engine goes away") << true;
}

// A tab that closes while a fill or a form check waits for the page: the engine's answer, if it
// still comes, reaches no view (the view's own answer form crashed the engine here).
void TestWebEnginePane::closingTheTabDuringAFill()
{
    QFETCH(bool, engineGoes);
    for (int round = 0; round < 3; ++round) {
        auto engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_s);
        auto pane = std::make_unique<PaneUnderTest>(*engine, *_window, *_profile, _service.url(u"/fill"_s).toString(),
            _dashboard.url().toString(), false, CertificatePinLookup(), true);
        QVERIFY(pane->view);
        QVERIFY(pane->waitForLoads(1));
        QCOMPARE(pane->run(u"setup('visible')"_s), QVariant(true));
        BrowserHandle *handle = pane->reports.handle;
        QCoro::Task<bool> fill = handle->fillLogin(u"ann"_s, u"s3cret"_s);
        QCoro::Task<bool> check = handle->hasLoginForm();
        if (engineGoes)
            engine.reset();
        else
            pane->view->setProperty("shown", false);
        if (engineGoes) {
            // The pane learns of it only when the view goes; the answers still come meanwhile.
            pause(settleMs);
            pane->view.reset();
        }
        // Once the view is gone, the waits end in an error; with the engine gone first, the
        // page's answer may have come through before. Either way nothing crashes.
        for (QCoro::Task<bool> *wait : { &fill, &check }) {
            bool failed = false;
            try {
                awaitBlocking(std::move(*wait));
            } catch (const AppException &) {
                failed = true;
            }
            QVERIFY(failed || engineGoes);
        }
        // Whatever the engine still had to say arrives meanwhile.
        pause(settleMs);
    }
}

void TestWebEnginePane::permissionsAreDenied()
{
    auto pane = openPane(_service.url(u"/activity"_s));
    QVERIFY(pane->waitForLoads(1));
    // Both questions are answered asynchronously, so the answers are gathered in a global array
    // that later scripts can read.
    pane->run(u"window.answers = [];"
              "navigator.geolocation.getCurrentPosition(() => answers.push('location granted'),"
              "                                         error => answers.push('location ' + error.code));"
              "Notification.requestPermission().then(answer => answers.push('notifications ' + answer));"_s);
    // The answers may come in either order, so a sorted copy is compared. Error code 1 is
    // "permission denied" in the geolocation interface; a position that was merely unavailable
    // would give 2.
    WAIT_COMPARE(pane->run(u"window.answers.slice().sort()"_s).toStringList(),
        (QStringList { u"location 1"_s, u"notifications denied"_s }));
}

void TestWebEnginePane::cookiesSurviveARestart()
{
    QTemporaryDir dir;
    TestHttpServer server;
    server.route(u"/set"_s, [](const TestHttpRequest &) {
        TestHttpReply reply = titled(u"Set"_s);
        // Max-Age makes this cookie a lasting one, kept for an hour. The second has neither
        // Max-Age nor Expires and ends with the session.
        reply.headers.append({ QByteArray("Set-Cookie"), QByteArray("kept=1; Max-Age=3600; Path=/") });
        reply.headers.append({ QByteArray("Set-Cookie"), QByteArray("session=1; Path=/") });
        return reply;
    });
    server.route(u"/check"_s, [](const TestHttpRequest &) { return titled(u"Check"_s); });
    QVERIFY(server.start());

    const QString storage = WebEngineBrowserProfile::storagePathIn(dir.path());
    // An older run left the folder readable by every user of the machine.
    QVERIFY(QDir().mkpath(storage));
    // The folder exists with access for everyone before the profile sees it, so the check below
    // shows that a profile also tightens a folder it did not create.
    QVERIFY(QFile::setPermissions(storage,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther));
    // Each round is one run of the program: a new profile on the same folder, one page, and then
    // the end of both. The first sets the cookies and the second shows which are left.
    for (const QString &path : { u"/set"_s, u"/check"_s }) {
        {
            WebEngineBrowserProfile profile(storage);
            QCOMPARE(profile.startFailure(), QString());
            // The cookies are as good as passwords: the folder is this user's alone.
            QCOMPARE(QFile::permissions(storage) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // Declared after the profile in the same block, so the pane is destroyed first, while
            // the profile it uses still exists.
            PaneUnderTest pane(*_engine, *_window, profile, server.url(path).toString(), QString(), false);
            QVERIFY(pane.waitForLoads(1));
        }
        // The engine closes the profile's stores once the profile is gone, as at the end of the
        // program.
        pause(1000);
    }
    // The lasting cookie came back from disk; the session one ended with the "program".
    QCOMPARE(requestsTo(server, u"/check"_s).size(), 1);
    // The whole header is compared, so a surviving session cookie would fail this just as a lost
    // lasting one would.
    QCOMPARE(requestsTo(server, u"/check"_s).first().header("Cookie"), QByteArray("kept=1"));
    QVERIFY(QFile::exists(storage + u"/Cookies"_s));
}

void TestWebEnginePane::profileFolderThatCannotBeMadeFailsTheStart()
{
    QTemporaryDir dir;
    // An ordinary file stands where the path needs a folder, so the profile folder below it cannot
    // be created, whatever rights the user has.
    QFile blocker(dir.filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WebEngineBrowserProfile profile(dir.filePath(u"file/profile"_s));
    QCOMPARE(profile.startFailure(), u"profile_unavailable"_s);

    // A pane and its view can still be made from a profile that failed to start; the view is
    // needed to show the message.
    PaneUnderTest pane(*_engine, *_window, profile, _service.url(u"/a"_s).toString(), QString(), false);
    QVERIFY(pane.view);
    const QString message = u"WebView2 ne peut pas démarrer (profile_unavailable)."_s;
    QCOMPARE(pane.pane->startError(), message);
    // The error is there as soon as the pane has been made, without the delay used for load
    // errors, and it is reported once. No handle is handed out, as there is nothing to control.
    QCOMPARE(pane.reports.errors, QList<std::optional<QString>> { message });
    QCOMPARE(pane.reports.created, 0);
    QVERIFY(!pane.pane->isReady());
    // What the person reads names the engine in use, not the Windows component.
    QCOMPARE(pane.view->findChild<QObject *>(u"startError"_s)->property("text").toString(),
        u"The web engine could not start (profile_unavailable)."_s);
    pause(settleMs);
    // Even after some time the address given to the pane has not been loaded.
    QCOMPARE(pane.reports.loadsStarted, 0);
    QVERIFY(!QFile::exists(dir.filePath(u"file/profile"_s)));
}

int main(int argc, char *argv[])
{
    // The engine must be set up before the application object exists.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    // Made after the application and so destroyed before it, together with the window and the QML
    // objects it may still hold.
    TestWebEnginePane test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_web_engine_pane.moc"
