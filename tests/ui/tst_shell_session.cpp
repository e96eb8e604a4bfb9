// The home shell as a person meets it, on the real web engine: a vault that opens by itself,
// stored tabs restored from loopback servers, a dashboard link that opens a tab, the keyboard
// shortcuts, the display profiles, an unavailable service and the wall display. Pictures of
// every state land in the gallery.
#include "app/app_scope.h"
#include "browser/address_rules.h"
#include "browser/web_engine_browser_profile.h"
#include "core/await_blocking.h"
#include "gallery.h"
#include "web_profile_folder.h"
#include "home/home_shell.h"
#include "qbittorrent/qbittorrent_mobile_page.h"
#include "services/app_storage.h"
#include "services/certificate_pin_store.h"
#include "platform/fake_external_browser.h"
#include "support/fixture_agent.h"
#include "support/paired_agent.h"
#include "support/fixture_qbittorrent.h"
#include "support/temp_settings.h"
#include "support/test_http_server.h"
#include "support/vault_gate_fixture.h"
#include "vault/device_unlock_services.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

OAK_GALLERY_IMPORT_PLUGINS()

using namespace Qt::StringLiterals;

namespace {

const QString password = u"a long master password"_s;

TestHttpReply page(const QString &title, const QString &body)
{
    TestHttpReply reply = TestHttpReply::text((u"<!doctype html><html><head><meta charset=utf-8><title>"_s
        + title
        + u"</title><style>body{margin:0;font:16px sans-serif;background:#0f172a;color:#e2e8f0}"
          "a.cover{position:absolute;inset:0;display:block;color:#38bdf8;padding:40px}</style></head><body>"_s
        + body + u"</body></html>"_s)
                                                  .toUtf8());
    reply.headers = { { "Content-Type", "text/html; charset=utf-8" } };
    return reply;
}

// A port that refuses connections: listened on once, then closed.
quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A vault that opens by itself at start, with `agent` as its access to the dashboard's agent and
// the given credentials.
void prepareVault(VaultGateFixture &vault, const std::optional<HomepageAgentConnection> &agent = {},
    const QList<VaultCredential> &credentials = {})
{
    VaultSession session = awaitBlocking(vault.repository.create(password));
    if (agent || !credentials.isEmpty()) {
        session.data.homepageAgent = agent;
        session.data.credentials = credentials;
        awaitBlocking(vault.repository.save(session));
    }
    awaitBlocking(AutomaticVaultService(vault.automaticStore).enable(session));
    AppStorage(vault.settings).saveAutomaticUnlockEnabled(true);
}

// Items of popups hang only in the item tree, out of findChild's reach.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The program's window over a prepared vault: the gate, the app's QML and, with `webEngine`, a
// web profile so that the tabs are real pages. The profile lives in a folder of the window's own,
// or in `profileFolder` when given: windows made one after the other on the same folder are
// restarts of the program. Torn down in the order the engine needs.
class ShellWindow
{
    // Before the window, which goes first.
    WebProfileFolder _profileFolder;
    const WebProfileFolder *_sharedFolder = nullptr;
    std::unique_ptr<WebEngineBrowserProfile> _profile;
    std::unique_ptr<VaultGate> _gate;

public:
    explicit ShellWindow(Gallery &gallery, VaultGateFixture &vault, bool webEngine = true,
        const WebProfileFolder *profileFolder = nullptr)
    {
        _sharedFolder = profileFolder;
        if (webEngine) {
            _profile = std::make_unique<WebEngineBrowserProfile>(
                (profileFolder ? *profileFolder : _profileFolder).filePath(u"browser"_s));
        }
        _gate = std::make_unique<VaultGate>(
            gallery.gateServices(vault, _profile ? _profile->paneFactory() : BrowserPaneFactory {}));
        window.resize(Gallery::wide);
        _root = gallery.showApp(window, _gate.get());
    }

    ~ShellWindow()
    {
        _root.reset();
        QTest::qWait(200);
        delete _gate->shell();
        _profile.reset();
        // The engine writes the profile's last files as the profile goes.
        if (_sharedFolder)
            _sharedFolder->waitUntilClosed();
        _profileFolder.release();
    }

    ShellWindow(const ShellWindow &) = delete;
    ShellWindow &operator=(const ShellWindow &) = delete;

    [[nodiscard]] QQuickItem *item() const { return qobject_cast<QQuickItem *>(_root.get()); }
    [[nodiscard]] VaultGate &gate() { return *_gate; }

    // Starts the gate and returns its shell once unlocked and, unless told otherwise, once the
    // tab set is restored; null (with the test failed) when either does not come.
    HomeShell *start(bool restored = true)
    {
        _gate->start();
        if (!QTest::qWaitFor([this] { return _gate->state() == VaultGate::State::Unlocked; }, 15000)) {
            QTest::qFail("the vault did not open", __FILE__, __LINE__);
            return nullptr;
        }
        auto *shell = qobject_cast<HomeShell *>(_gate->shell());
        if (shell && restored && !QTest::qWaitFor([shell] { return !shell->loading(); }, 15000)) {
            QTest::qFail("the tab set was not restored", __FILE__, __LINE__);
            return nullptr;
        }
        return shell;
    }

    QQuickWindow window;

private:
    std::unique_ptr<QObject> _root;
};

} // namespace

class TestShellSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void restoreOpenShortcutsProfiles();
    void keysWaitForTheRestore();
    void dashboardLinksAfterANetworkSwitch();
    void qbittorrentToggle();
    void backgroundTabsHibernate();
    void sleepingHomeTabFollowsTheDashboard();
    void selfSignedServiceTrusted();
    void mailLinkOpensAfterTheQuestion();
};

void TestShellSession::restoreOpenShortcutsProfiles()
{
    QQuickStyle::setStyle(u"Material"_s);
    // Offscreen windows report no hover by default; a desktop does, and the tooltips need it.
    QGuiApplication::styleHints()->setUseHoverEffects(true);
    const auto noHover = qScopeGuard([] { QGuiApplication::styleHints()->setUseHoverEffects(false); });
    Gallery gallery;
    gallery.setDark(true);

    // Two services, and a dashboard whose left half links to the first and right half to the
    // second.
    TestHttpServer service;
    QVERIFY(service.start());
    service.route(u"/files"_s, [](const TestHttpRequest &) { return page(u"Files"_s, u"<h1>Files</h1>"_s); });
    service.route(
        u"/shared"_s, [](const TestHttpRequest &) { return page(u"Shared"_s, u"<h1>Shared</h1>"_s); });
    TestHttpServer media;
    QVERIFY(media.start());
    media.route(u"/app"_s, [](const TestHttpRequest &) { return page(u"Media"_s, u"<h1>Media</h1>"_s); });
    TestHttpServer dashboard;
    QVERIFY(dashboard.start());
    const QString serviceApp = media.url(u"/app"_s).toString();
    const QString shared = service.url(u"/shared"_s).toString();
    dashboard.route(u"/"_s, [serviceApp, shared](const TestHttpRequest &) {
        return page(u"Homepage"_s,
            u"<a class=cover style=\"right:50%\" href=\""_s + shared + u"\">Files</a>"_s
                + u"<a class=cover style=\"left:50%\" href=\""_s + serviceApp + u"\">Media</a>"_s);
    });
    const QString home = dashboard.url(u"/"_s).toString();
    const QString files = service.url(u"/files"_s).toString();

    // A vault that opens by itself, and two stored tabs with the service's selected.
    VaultGateFixture vault;
    prepareVault(vault);
    AppStorage storage(vault.settings);
    // A third stored tab whose service is down: set apart at restore.
    const QString down = u"http://127.0.0.1:%1/"_s.arg(refusedPort());
    QVERIFY(storage.save(home, u"t2"_s,
        { BrowserTab { u"t1"_s, u"Tab"_s, home, true }, BrowserTab { u"t2"_s, u"Files"_s, files, false },
            BrowserTab { u"t3"_s, u"Backup"_s, down, false } }));

    ShellWindow app(gallery, vault);
    QQuickWindow &window = app.window;
    QQuickItem *item = app.item();
    QVERIFY(item);

    // Restore: both tabs come back with the stored selection, and both pages load.
    HomeShell *shell = app.start();
    QVERIFY(shell);
    QCOMPARE(shell->tabList().count(), 2);
    QCOMPARE(shell->currentTabId(), u"t2"_s);
    QCOMPARE(shell->isolatedTabCount(), 1);
    auto visibleItem = [&](const char *name) {
        auto *found = item->findChild<QQuickItem *>(QString::fromLatin1(name));
        return found && found->isVisible();
    };
    QVERIFY(visibleItem("isolatedButton"));
    QCOMPARE(item->findChild<QQuickItem *>(u"isolatedButton"_s)->property("badge").toInt(), 1);
    QVERIFY(visibleItem("logo") && visibleItem("addressBox") && visibleItem("homepageManagerButton"));
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"Files"_s, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!shell->currentLoading(), 15000);
    auto snapshot = [&](const QString &variant) {
        QTest::qWait(400);
        gallery.save(u"shell"_s, variant, window.grabWindow());
    };
    snapshot(u"restored-wide-computer"_s);

    // Every tooltip of the shell shows after the brand's 350 ms.
    int tooltips = 0;
    for (QObject *object : item->findChildren<QObject *>()) {
        if (object->inherits("QQuickToolTip")) {
            ++tooltips;
            QCOMPARE(object->property("delay").toInt(), 350);
        }
    }
    QVERIFY(tooltips > 10);

    // The chrome follows the theme: the toolbar and the tab strip look otherwise in daylight.
    const QImage darkShot = window.grabWindow();
    gallery.setDark(false);
    snapshot(u"restored-wide-light"_s);
    const QImage lightShot = window.grabWindow();
    for (const QPoint at : { QPoint(640, 4), QPoint(640, 100) })
        QVERIFY2(darkShot.pixelColor(at) != lightShot.pixelColor(at), qPrintable(darkShot.pixelColor(at).name()));

    // A toolbar button's tooltip shows under the button, not over it, in both themes; pressing
    // the button or a question opening above it puts it away.
    auto *vaultButton = item->findChild<QQuickItem *>(u"vaultButton"_s);
    QVERIFY(vaultButton);
    QObject *vaultTip = nullptr;
    for (QObject *child : vaultButton->children()) {
        if (child->inherits("QQuickToolTip"))
            vaultTip = child;
    }
    QVERIFY(vaultTip);
    const QPoint overButton = vaultButton->mapToScene(vaultButton->boundingRect().center()).toPoint();
    const auto tipShown = [&] { return vaultTip->property("visible").toBool(); };
    const auto hoverButton = [&] {
        QTest::mouseMove(&window, QPoint(overButton.x() - 200, 400));
        if (!QTest::qWaitFor([&] { return !tipShown(); }, 5000))
            return false;
        QTest::mouseMove(&window, overButton);
        const bool shown = QTest::qWaitFor(tipShown, 5000);
        QTest::qWait(700); // the fade-in
        return shown;
    };
    for (const bool dark : { false, true }) {
        gallery.setDark(dark);
        QVERIFY(hoverButton());
        const auto *box = vaultTip->property("background").value<QQuickItem *>();
        QVERIFY(box);
        const QRectF tipRect = box->mapRectToScene(box->boundingRect());
        const QRectF buttonRect = vaultButton->mapRectToScene(vaultButton->boundingRect());
        QVERIFY2(!tipRect.intersects(buttonRect), qPrintable(u"tooltip at y %1, button to y %2"_s.arg(tipRect.top()).arg(buttonRect.bottom())));
        gallery.save(u"shell"_s, dark ? u"tooltip-wide-dark"_s : u"tooltip-wide-light"_s, window.grabWindow());
    }
    auto question = gallery.scope().prompts()->confirm({ .title = u"Sure?"_s });
    QTRY_VERIFY(!vaultTip->property("visible").toBool());
    gallery.scope().prompts()->dismissAll();
    // A question dismissed by the program (its screen went away) takes its box with it.
    const auto openDialogs = [&] {
        const auto all = item->window()->contentItem()->findChildren<QObject *>();
        return std::count_if(all.begin(), all.end(),
            [](QObject *o) { return o->inherits("QQuickDialog") && o->property("visible").toBool(); });
    };
    QTRY_COMPARE(openDialogs(), 0);
    // The question's box fades out before the toolbar sees the pointer again.
    bool shownAgain = false;
    for (int attempt = 0; attempt < 4 && !shownAgain; ++attempt) {
        QTest::qWait(500);
        shownAgain = hoverButton();
    }
    QVERIFY2(shownAgain, qPrintable(u"depth %1, hovered %2"_s.arg(gallery.scope().modalDepth()).arg(vaultButton->property("hovered").toBool())));
    QTest::mousePress(&window, Qt::LeftButton, {}, overButton);
    QTRY_VERIFY(!vaultTip->property("visible").toBool());
    QTest::mouseMove(&window, QPoint(overButton.x() - 200, 400));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(overButton.x() - 200, 400));
    QTRY_VERIFY(!tipShown());

    // A dashboard link to a service that has a tab selects that tab; a link to another service
    // opens it in a new, selected tab.
    auto *pageArea = item->findChild<QQuickItem *>(u"pageArea"_s);
    QVERIFY(pageArea);
    const QRectF area = pageArea->mapRectToScene(pageArea->boundingRect());
    auto showDashboard = [&] {
        shell->_selectTab(u"t1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"Homepage"_s, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!shell->currentLoading(), 15000);
        QTest::qWait(300);
    };
    showDashboard();
    QTest::mouseClick(
        &window, Qt::LeftButton, {}, QPointF(area.left() + area.width() / 4, area.center().y()).toPoint());
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTabId(), u"t2"_s, 10000);
    QCOMPARE(shell->tabList().count(), 2);
    showDashboard();
    QTest::mouseClick(
        &window, Qt::LeftButton, {}, QPointF(area.right() - area.width() / 4, area.center().y()).toPoint());
    QTRY_COMPARE_WITH_TIMEOUT(shell->tabList().count(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentUrl(), serviceApp, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"Media"_s, 15000);
    snapshot(u"link-opened-wide-computer"_s);

    // A tab closed while its page is still starting to load takes its page down cleanly.
    for (int round = 0; round < 12; ++round) {
        QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
        QTest::qWait(round * round * 2);
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    }
    QTest::qWait(500);
    QCOMPARE(shell->tabList().count(), 3);

    // Ctrl+T opens a home tab, Ctrl+W closes the current one, Ctrl+R reloads the page.
    QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
    QTRY_COMPARE(shell->tabList().count(), 4);
    QVERIFY(shell->_currentTab()->isHome);
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    QTRY_COMPARE(shell->tabList().count(), 3);
    shell->_selectTab(u"t2"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!shell->currentLoading(), 15000);
    const qsizetype filesLoads = std::count_if(service.requests().cbegin(), service.requests().cend(),
        [](const TestHttpRequest &r) { return r.path == u"/files"; });
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(service.requests().cbegin(), service.requests().cend(),
                                 [](const TestHttpRequest &r) { return r.path == u"/files"; })
            > filesLoads,
        10000);

    // The narrow toolbar below 600 pixels, in both profiles with toolbars; the tablet's wide
    // toolbar without logo, address and Homepage manager.
    window.resize(599, 800);
    QTRY_VERIFY(visibleItem("narrowToolbar"));
    QVERIFY(!visibleItem("wideToolbar"));
    window.resize(600, 800);
    QTRY_VERIFY(visibleItem("wideToolbar"));
    QVERIFY(!visibleItem("narrowToolbar"));
    window.resize(Gallery::narrow);
    QTRY_VERIFY(visibleItem("narrowToolbar"));
    snapshot(u"narrow-computer"_s);
    auto *menuButton = item->findChild<QQuickItem *>(u"menuButton"_s);
    QVERIFY(menuButton);
    QTest::mouseClick(
        &window, Qt::LeftButton, {}, menuButton->mapToScene(menuButton->boundingRect().center()).toPoint());
    snapshot(u"narrow-menu"_s);
    QTest::keyClick(&window, Qt::Key_Escape);
    shell->chooseDisplayProfile(u"tablet"_s);
    QTRY_COMPARE(shell->displayProfile(), DisplayProfile::tablet);
    QVERIFY(visibleItem("narrowToolbar"));
    snapshot(u"narrow-tablet"_s);
    window.resize(Gallery::wide);
    QTRY_VERIFY(visibleItem("wideToolbar"));
    QVERIFY(!visibleItem("logo") && !visibleItem("addressBox") && !visibleItem("homepageManagerButton"));
    snapshot(u"wide-tablet"_s);
    // Escape belongs to the page outside the wall display.
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(shell->displayProfile(), DisplayProfile::tablet);

    // F11 from tablet: the wall display, full screen, on the dashboard; Escape leaves to computer.
    QTest::keyClick(&window, Qt::Key_F11);
    QTRY_COMPARE(shell->displayProfile(), DisplayProfile::wall);
    QVERIFY(shell->fullScreen());
    QTRY_COMPARE(window.visibility(), QWindow::FullScreen);
    QTRY_VERIFY(shell->_currentTab()->isHome);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_COMPARE(shell->displayProfile(), DisplayProfile::computer);
    QVERIFY(!shell->fullScreen());
    QTRY_VERIFY(window.visibility() != QWindow::FullScreen);
    QCOMPARE(AppStorage(vault.settings).load().experience.displayProfile, DisplayProfile::computer);

    // A service that refuses connections: the panel covers its page.
    window.resize(Gallery::wide);
    shell->_openServiceTab(u"http://127.0.0.1:%1/"_s.arg(refusedPort()), u"Backup"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!shell->currentErrorMessage().isEmpty(), 15000);
    auto *overlay = item->findChild<QQuickItem *>(u"errorOverlay"_s);
    QVERIFY(overlay);
    QTRY_VERIFY(overlay->isVisible());
    snapshot(u"error-overlay"_s);

    // Its Address button opens the settings, and so does the toolbar's Server button; the
    // isolated-tabs button lists the tab set apart at start, which comes back on Retry once its
    // service answers.
    auto click = [&](const QString &name) {
        QQuickItem *target = nullptr;
        QTRY_VERIFY((target = findItem(window.contentItem(), name)) && target->isVisible());
        // Past the fade of whatever opened or closed before.
        QTest::qWait(400);
        QTest::mouseClick(
            &window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    };
    ServerSettings *settings = shell->serverSettings();
    for (const QString &opener : { u"addressButton"_s, u"serverButton"_s }) {
        click(opener);
        QTRY_VERIFY(settings->settingsDialog());
        QTRY_VERIFY(findItem(window.contentItem(), u"settingsSave"_s));
        click(u"settingsCancel"_s);
        QTRY_VERIFY(!settings->settingsDialog());
        QTRY_VERIFY(!findItem(window.contentItem(), u"settingsSave"_s));
    }
    click(u"isolatedButton"_s);
    QTRY_VERIFY(settings->isolatedTabsDialog());
    snapshot(u"isolated-dialog"_s);
    // Still down: the button comes back for another try.
    click(u"retry-t3"_s);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(window.contentItem(), u"retry-t3"_s)->isEnabled(), 10000);
    QCOMPARE(shell->isolatedTabCount(), 1);
    RawHttpServer backup(RawHttpServer::Mode::Stream);
    backup.setBody({ .length = 0 });
    QVERIFY(backup.start(QUrl(down).port()));
    const qsizetype before = shell->tabList().count();
    click(u"retry-t3"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!settings->isolatedTabsDialog(), 10000);
    QCOMPARE(shell->tabList().count(), before + 1);
    QCOMPARE(shell->currentTabId(), u"t3"_s);
    QCOMPARE(shell->isolatedTabCount(), 0);
    QTRY_VERIFY(!visibleItem("isolatedButton"));
    // Not over another tab.
    shell->_selectTab(u"t1"_s);
    QTRY_VERIFY(!overlay->isVisible());
    snapshot(u"wide-computer"_s);

    // The wall display: the banner after a swipe, and the tab overview at two widths.
    QTest::keyClick(&window, Qt::Key_F11);
    QTRY_COMPARE(shell->displayProfile(), DisplayProfile::wall);
    QTRY_VERIFY(!shell->currentLoading());
    // The offscreen screen is small: the pictures take the gallery's sizes in a plain window.
    window.setVisibility(QWindow::Windowed);
    window.resize(Gallery::wide);
    QTRY_COMPARE(int(item->width()), Gallery::wide.width());
    shell->_switchWallTab(-300);
    QTRY_VERIFY(!shell->wallBanner().isEmpty());
    snapshot(u"wall-banner"_s);
    // The wall's own controls (overview and exit) at the top right, in daylight too.
    gallery.setDark(false);
    snapshot(u"wall-controls-light"_s);
    gallery.setDark(true);
    shell->_showWallOverview();
    QTRY_VERIFY(shell->wallOverviewVisible());
    snapshot(u"wall-overview-1280"_s);
    window.resize(700, 800);
    QTRY_COMPARE(int(item->width()), 700);
    snapshot(u"wall-overview-700"_s);

    // Down to a single tab: no close button on it, and Ctrl+W does nothing.
    window.setVisibility(QWindow::Windowed);
    shell->chooseDisplayProfile(u"computer"_s);
    while (shell->tabList().count() > 1)
        shell->closeCurrentTab();
    QTRY_VERIFY(!visibleItem("closeTabButton"));
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(shell->tabList().count(), 1);
}

// While the shell restores its tabs (its agent keeps it waiting) only the progress indicator
// shows and the keys do nothing; a lock then leaves every stored setting as it was.
void TestShellSession::keysWaitForTheRestore()
{
    QQuickStyle::setStyle(u"Material"_s);
    Gallery gallery;
    FixtureAgent agent; // its slow address never answers
    PairedAgent paired(agent);
    QVERIFY(paired.start());
    TestHttpServer dashboard;
    dashboard.route(u"/"_s, [](const TestHttpRequest &) { return page(u"Homepage"_s, QString()); });
    QVERIFY(dashboard.start());
    const QString home = dashboard.url(u"/"_s).toString();
    const QString remoteHome = u"http://127.0.0.1:%1/"_s.arg(refusedPort());

    VaultGateFixture vault;
    prepareVault(vault,
        HomepageAgentConnection { u"https://127.0.0.1:%1/"_s.arg(refusedPort()), agent.slowUrl().toString(),
            QString::fromLatin1(agent.token()) });
    AppStorage storage(vault.settings);
    ExperienceSettings experience;
    experience.localHomeUrl = home;
    experience.automaticNetwork = true;
    experience.serviceMappings = { { u"m1"_s, u"Files"_s, u"http://127.0.0.1:9/"_s, u"https://files.tail.ts.net/"_s } };
    QVERIFY(storage.save(remoteHome, u"t2"_s,
        { BrowserTab { u"t1"_s, u"Home"_s, remoteHome, true },
            BrowserTab { u"t2"_s, u"Files"_s, u"http://127.0.0.1:9/files"_s, false } }));
    QVERIFY(storage.saveExperienceSettings(experience));
    const QMap<QString, QVariant> before = storedSettings(vault.settings);

    ShellWindow app(gallery, vault, false);
    QQuickWindow &window = app.window;
    QVERIFY(app.item());
    const QPointer<HomeShell> shell = app.start(false);
    QVERIFY(shell);
    QVERIFY(shell->loading());

    QTest::keyClick(&window, Qt::Key_F11);
    QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
    QTest::qWait(300);
    QVERIFY(shell->loading());
    QCOMPARE(shell->displayProfile(), DisplayProfile::computer);
    QVERIFY(window.visibility() != QWindow::FullScreen);
    QCOMPARE(shell->tabList().count(), 0);
    gallery.save(u"shell"_s, u"restoring-wide"_s, window.grabWindow());

    app.gate()._lock();
    QTRY_VERIFY(!shell);
    QCOMPARE(storedSettings(vault.settings), before);
}

// A service with a self-signed certificate: the panel shows the certificate and the trust action,
// the user trusts it through the question, the page shows; after a restart it still does, and a
// new certificate on the same address gets the warning that it changed.
void TestShellSession::selfSignedServiceTrusted()
{
    QQuickStyle::setStyle(u"Material"_s);
    Gallery gallery;
    gallery.setDark(true);
    TestHttpServer dashboard;
    dashboard.route(u"/"_s, [](const TestHttpRequest &) { return page(u"Homepage"_s, QString()); });
    QVERIFY(dashboard.start());
    auto console = std::make_unique<TestHttpServer>();
    QSslConfiguration tls = selfSignedServerConfiguration();
    console->useTls(tls);
    console->setFallback([](const TestHttpRequest &) { return page(u"Console"_s, u"<h1>Console</h1>"_s); });
    QVERIFY(console->start());
    const quint16 port = console->port();
    const QString consoleUrl = u"https://127.0.0.1:%1/"_s.arg(port);

    VaultGateFixture vault;
    prepareVault(vault);
    QVERIFY(AppStorage(vault.settings).save(dashboard.url().toString(), u"t2"_s,
        { BrowserTab { u"t1"_s, u"Home"_s, dashboard.url().toString(), true },
            BrowserTab { u"t2"_s, u"Console"_s, consoleUrl, false } }));
    CertificatePinStore pins(vault.settings);
    CertificatePinStore::install(&pins);
    const auto uninstall = qScopeGuard([] { CertificatePinStore::install(nullptr); });
    // Removed once the last run's engine let go of it.
    WebProfileFolder profileDir;

    auto click = [](QQuickWindow &window, const QString &name) {
        QQuickItem *target = nullptr;
        QTRY_VERIFY((target = findItem(window.contentItem(), name)) && target->isVisible());
        QTest::qWait(400);
        QTest::mouseClick(&window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    };
    // One run of the program on the same profile: the console tab is selected at start.
    auto session = [&](const std::function<void(QQuickWindow &, HomeShell &)> &use) {
        ShellWindow run(gallery, vault, true, &profileDir);
        HomeShell *shell = run.start();
        QVERIFY(shell);
        shell->_selectTab(u"t2"_s);
        use(run.window, *shell);
    };

    session([&](QQuickWindow &window, HomeShell &shell) {
        // The tab set apart at start (the probe refused it too) comes back to be looked at.
        if (shell.currentTabId() != u"t2"_s)
            QVERIFY(shell._restoreIsolatedTab(u"t2"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shell.certificates()->refused(), 15000);
        QVERIFY(shell.certificates()->canTrust());
        QCOMPARE(shell.certificates()->origin(), consoleUrl.chopped(1));
        QCOMPARE(shell.certificates()->fingerprint(), displayedFingerprint(certificateFingerprint(tls.localCertificate())));
        QTest::qWait(400);
        gallery.save(u"shell"_s, u"certificate-untrusted-wide"_s, window.grabWindow());
        window.resize(Gallery::narrow);
        QTest::qWait(400);
        gallery.save(u"shell"_s, u"certificate-untrusted-narrow"_s, window.grabWindow());
        window.resize(Gallery::wide);

        click(window, u"trustCertificateButton"_s);
        QTest::qWait(400);
        gallery.save(u"shell"_s, u"certificate-trust-question-wide"_s, window.grabWindow());
        click(window, u"promptAccept"_s);
        QTRY_COMPARE_WITH_TIMEOUT(shell.currentTitle(), u"Console"_s, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shell.currentErrorMessage().isEmpty(), 5000);
        QVERIFY(!shell.certificates()->refused());
        QCOMPARE(pins.pinFor(consoleUrl), certificateFingerprint(tls.localCertificate()));
    });

    // After a restart the trusted console is reachable at once and shows.
    session([&](QQuickWindow &, HomeShell &shell) {
        QCOMPARE(shell.isolatedTabCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(shell.currentTitle(), u"Console"_s, 15000);
        QVERIFY(!shell.certificates()->refused());
    });

    // A new certificate on the same address.
    const QString trusted = pins.pinFor(consoleUrl);
    console.reset();
    console = std::make_unique<TestHttpServer>();
    tls = selfSignedServerConfiguration();
    console->useTls(tls);
    console->setFallback([](const TestHttpRequest &) { return page(u"Console"_s, u"<h1>Console</h1>"_s); });
    QVERIFY(console->start(port));
    session([&](QQuickWindow &window, HomeShell &shell) {
        if (shell.currentTabId() != u"t2"_s)
            QVERIFY(shell._restoreIsolatedTab(u"t2"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shell.certificates()->refused(), 15000);
        QVERIFY(shell.certificates()->changed());
        QCOMPARE(shell.certificates()->previousFingerprint(), displayedFingerprint(trusted));
        QTest::qWait(400);
        gallery.save(u"shell"_s, u"certificate-changed-wide"_s, window.grabWindow());
        window.resize(Gallery::narrow);
        QTest::qWait(400);
        gallery.save(u"shell"_s, u"certificate-changed-narrow"_s, window.grabWindow());
    });
    QCOMPARE(pins.pinFor(consoleUrl), trusted);
    QCOMPARE(console->requestCount(), 0);
}

// The dashboard moves from its local to its remote address (the local one stopped answering):
// its links to services still open tabs in the home tab that followed it.
void TestShellSession::dashboardLinksAfterANetworkSwitch()
{
    QQuickStyle::setStyle(u"Material"_s);
    Gallery gallery;
    TestHttpServer media;
    QVERIFY(media.start());
    media.route(u"/app"_s, [](const TestHttpRequest &) { return page(u"Media"_s, u"<h1>Media</h1>"_s); });
    const QString serviceApp = media.url(u"/app"_s).toString();
    const auto dashboardPage = [serviceApp](const QString &title) {
        return [serviceApp, title](const TestHttpRequest &) {
            return page(title, u"<a class=cover href=\""_s + serviceApp + u"\">Media</a>"_s);
        };
    };
    auto local = std::make_unique<TestHttpServer>();
    local->route(u"/"_s, dashboardPage(u"Local"_s));
    QVERIFY(local->start());
    TestHttpServer remote;
    remote.route(u"/"_s, dashboardPage(u"Remote"_s));
    QVERIFY(remote.start());
    const QString remoteHome = remote.url(u"/"_s).toString();

    VaultGateFixture vault;
    prepareVault(vault);
    AppStorage storage(vault.settings);
    ExperienceSettings experience;
    experience.localHomeUrl = local->url(u"/"_s).toString();
    experience.automaticNetwork = true;
    QVERIFY(storage.save(remoteHome, u"t1"_s, { BrowserTab { u"t1"_s, u"Home"_s, remoteHome, true } }));
    QVERIFY(storage.saveExperienceSettings(experience));

    ShellWindow app(gallery, vault);
    QQuickWindow &window = app.window;
    QQuickItem *item = app.item();
    QVERIFY(item);
    HomeShell *shell = app.start();
    QVERIFY(shell);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"Local"_s, 15000);

    local.reset();
    awaitBlocking(shell->_refreshNetworkEndpoint());
    QCOMPARE(shell->activeHomeUrl(), remoteHome);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"Remote"_s, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!shell->currentLoading(), 15000);
    QTest::qWait(300);

    auto *pageArea = item->findChild<QQuickItem *>(u"pageArea"_s);
    QVERIFY(pageArea);
    QTest::mouseClick(&window, Qt::LeftButton, {},
        pageArea->mapToScene(pageArea->boundingRect().center()).toPoint());
    QTRY_COMPARE_WITH_TIMEOUT(shell->tabList().count(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentUrl(), serviceApp, 10000);
    QCOMPARE(shell->tabList().at(0).url, remoteHome);
}

// A tab on the fixture qBittorrent, whose page calls itself qBittorrent: the wide toolbar offers
// the native list, which logs in with the vault's credential and covers the web page; back on
// the web the page is as it was, not loaded again. A narrow window shows the native list first.
void TestShellSession::qbittorrentToggle()
{
    QQuickStyle::setStyle(u"Material"_s);
    Gallery gallery;
    gallery.setDark(true);
    FixtureQbittorrent qb;
    qb.torrents() = FixtureQbittorrent::sample();
    qb.server().route(u"/"_s, [](const TestHttpRequest &) {
        return page(u"qBittorrent Web UI"_s, u"<h1>qBittorrent web interface</h1>"_s);
    });
    QVERIFY(qb.start());
    const QString qbUrl = qb.url(u"/"_s).toString();
    TestHttpServer dashboard;
    dashboard.route(u"/"_s, [](const TestHttpRequest &) { return page(u"Homepage"_s, u"<h1>Home</h1>"_s); });
    QVERIFY(dashboard.start());
    const QString home = dashboard.url(u"/"_s).toString();

    VaultGateFixture vault;
    prepareVault(vault, {},
        { { u"c1"_s, u"qBittorrent"_s, normalizedOrigin(qbUrl), FixtureQbittorrent::username,
            FixtureQbittorrent::password, {} } });
    QVERIFY(AppStorage(vault.settings).save(home, u"q"_s,
        { BrowserTab { u"h"_s, u"Home"_s, home, true }, BrowserTab { u"q"_s, u"Torrents"_s, qbUrl, false } }));

    ShellWindow app(gallery, vault);
    QQuickWindow &window = app.window;
    QQuickItem *item = app.item();
    QVERIFY(item);
    HomeShell *shell = app.start();
    QVERIFY(shell);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"qBittorrent Web UI"_s, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!shell->currentLoading(), 15000);
    // The loads of the web page (the engine may fetch its icon later).
    const auto webRequests = [&qb] {
        const QList<TestHttpRequest> &requests = qb.server().requests();
        return std::count_if(requests.cbegin(), requests.cend(),
            [](const TestHttpRequest &request) { return request.path == u"/"; });
    };
    const auto pageLoads = webRequests();

    // The page stack's delegates are no QObject children of the view: search the item tree.
    const auto find = [&](const QString &name) { return findItem(item, name); };
    QQuickItem *button = find(u"qbittorrentButton"_s);
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->property("tooltip").toString(), u"Show the torrent list (native view)"_s);
    QMetaObject::invokeMethod(button, "clicked");
    QbittorrentTabs *tabs = shell->qbittorrent();
    QVERIFY(tabs->currentNative());
    QbittorrentMobilePage *native = tabs->page(u"q"_s);
    QVERIFY(native);
    QTRY_COMPARE_WITH_TIMEOUT(native->allTorrents().size(), 4, 10000);
    QTRY_VERIFY(find(u"qbittorrent-q"_s) && find(u"qbittorrent-q"_s)->property("status").toInt() == 1);
    auto *view = find(u"qbittorrent-q"_s)->property("item").value<QQuickItem *>();
    QVERIFY(view && view->isVisible());
    QCOMPARE(view->property("page").value<QObject *>(), native);
    QCOMPARE(button->property("tooltip").toString(), u"Open web interface"_s);
    QTest::qWait(400);
    gallery.save(u"shell"_s, u"qbittorrent-native-wide"_s, window.grabWindow());

    QMetaObject::invokeMethod(button, "clicked");
    QVERIFY(!tabs->currentNative());
    QTRY_VERIFY(!find(u"qbittorrent-q"_s) || find(u"qbittorrent-q"_s)->property("status").toInt() == 0);
    QTest::qWait(400);
    QCOMPARE(shell->currentTitle(), u"qBittorrent Web UI"_s);
    // The web page was not fetched again.
    QCOMPARE(webRequests(), pageLoads);
    gallery.save(u"shell"_s, u"qbittorrent-web-wide"_s, window.grabWindow());

    // Narrow: the native list by default.
    window.resize(Gallery::narrow);
    QTRY_VERIFY(shell->narrowToolbar());
    QVERIFY(tabs->currentNative());
    QTRY_VERIFY(tabs->page(u"q"_s) && tabs->page(u"q"_s)->allTorrents().size() == 4);
    QTest::qWait(400);
    gallery.save(u"shell"_s, u"qbittorrent-native-narrow"_s, window.grabWindow());
}

// Background tabs on the real engine, with a delay of a second and a half: one goes frozen and
// then discarded, and selecting it loads it again on the same address and title; a page with a
// beforeunload handler stays frozen; the current tab, and in the wall profile the home tab, stay
// active. The shell then goes away with sleeping pages in it, as on a lock.
void TestShellSession::backgroundTabsHibernate()
{
    QQuickStyle::setStyle(u"Material"_s);
    Gallery gallery;
    gallery.setDark(true);
    gallery.hibernationDelay = std::chrono::milliseconds(1500);
    TestHttpServer server;
    QVERIFY(server.start());
    int bLoads = 0;
    server.route(u"/"_s, [](const TestHttpRequest &) { return page(u"Dashboard"_s, u"<h1>Dashboard</h1>"_s); });
    server.route(u"/a"_s, [](const TestHttpRequest &) { return page(u"Alpha"_s, u"<h1>Alpha</h1>"_s); });
    server.route(u"/b"_s, [&bLoads](const TestHttpRequest &) {
        ++bLoads;
        return page(u"Bravo"_s, u"<h1>Bravo</h1>"_s);
    });
    server.route(u"/leave"_s, [](const TestHttpRequest &) {
        return page(u"Draft"_s,
            u"<h1>Draft</h1><script>addEventListener('beforeunload', e => e.preventDefault());</script>"_s);
    });
    const QString home = server.url(u"/"_s).toString();
    const QString bravo = server.url(u"/b"_s).toString();

    VaultGateFixture vault;
    prepareVault(vault);
    QVERIFY(AppStorage(vault.settings).save(home, u"a"_s,
        { BrowserTab { u"h"_s, u"Home"_s, home, true }, BrowserTab { u"a"_s, u"Alpha"_s, server.url(u"/a"_s).toString() },
            BrowserTab { u"b"_s, u"Bravo"_s, bravo }, BrowserTab { u"l"_s, u"Draft"_s, server.url(u"/leave"_s).toString() } }));

    ShellWindow app(gallery, vault);
    QQuickWindow &window = app.window;
    QVERIFY(app.item());
    HomeShell *shell = app.start();
    QVERIFY(shell);
    QCOMPARE(shell->currentTabId(), u"a"_s);
    const auto state = [shell](const QString &id) {
        BrowserHandle *handle = shell->handleFor(id);
        return handle ? handle->lifecycleState() : PageLifecycle::active;
    };

    // Frozen first, then discarded; the page that asks before it is left only frozen.
    QTRY_COMPARE_WITH_TIMEOUT(state(u"b"_s), PageLifecycle::frozen, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(state(u"b"_s), PageLifecycle::discarded, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(state(u"h"_s), PageLifecycle::discarded, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(state(u"l"_s), PageLifecycle::frozen, 15000);
    QTest::qWait(2000);
    QCOMPARE(state(u"l"_s), PageLifecycle::frozen);
    QCOMPARE(state(u"a"_s), PageLifecycle::active);
    QStringList hibernated = shell->hibernation()->hibernatedTabs();
    hibernated.sort();
    QCOMPARE(hibernated, (QStringList { u"b"_s, u"h"_s, u"l"_s }));
    // The chips of sleeping tabs are dimmed, the stored tab set untouched.
    QTest::qWait(300);
    gallery.save(u"shell"_s, u"hibernated-wide"_s, window.grabWindow());
    QCOMPARE(shell->tabList().at(2).url, bravo);
    QCOMPARE(shell->tabList().at(2).title, u"Bravo"_s);

    // Shown again: loaded anew on its address, with its title, and no error of its own.
    const int loadsBefore = bLoads;
    shell->_selectTab(u"b"_s);
    QTRY_COMPARE_WITH_TIMEOUT(state(u"b"_s), PageLifecycle::active, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(bLoads, loadsBefore + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!shell->currentLoading(), 10000);
    QCOMPARE(shell->currentUrl(), bravo);
    QCOMPARE(shell->currentTitle(), u"Bravo"_s);
    QCOMPARE(shell->currentErrorMessage(), QString());
    QVERIFY(!shell->hibernation()->hibernatedTabs().contains(u"b"_s));
    // The page of a woken tab answers the program again.
    BrowserHandle *woken = shell->handleFor(u"b"_s);
    QVERIFY(woken);
    QVERIFY(!awaitBlocking(woken->hasLoginForm()));

    // The wall starts on its home tab, awake again; swiped on to another tab, the home tab stays
    // awake, hidden as it is, and so does the tab now shown.
    shell->chooseDisplayProfile(u"wall"_s);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTabId(), u"h"_s, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(state(u"h"_s), PageLifecycle::active, 10000);
    shell->_selectTab(u"l"_s);
    QTRY_COMPARE_WITH_TIMEOUT(state(u"l"_s), PageLifecycle::active, 10000);
    QTest::qWait(2500);
    QCOMPARE(state(u"h"_s), PageLifecycle::active);
    QCOMPARE(state(u"l"_s), PageLifecycle::active);
    QCOMPARE(state(u"a"_s), PageLifecycle::discarded);
    // Going, the shell takes its sleeping tabs down with the others.
}

// A page's links of other programs: a transfer link clicked does nothing, a mail link clicked
// asks which program will open it, and opens there only after yes.
void TestShellSession::mailLinkOpensAfterTheQuestion()
{
    QQuickStyle::setStyle(u"Material"_s);
    Gallery gallery;
    gallery.setDark(true);
    FakeExternalBrowser desktop;
    desktop.setProgram(u"mailto"_s, u"Mail Reader"_s);
    gallery.externalBrowser = &desktop;
    TestHttpServer dashboard;
    dashboard.route(u"/"_s, [](const TestHttpRequest &) {
        return page(u"Homepage"_s,
            u"<a class=cover style=\"right:50%\" href=\"velmora://vault-transfer?v=1&amp;m=push\">Transfer</a>"
            "<a class=cover style=\"left:50%\" href=\"mailto:admin@example.invalid\">Mail</a>"_s);
    });
    QVERIFY(dashboard.start());
    VaultGateFixture vault;
    prepareVault(vault);
    const QString home = dashboard.url(u"/"_s).toString();
    QVERIFY(AppStorage(vault.settings).save(home, u"t1"_s, { BrowserTab { u"t1"_s, u"Home"_s, home, true } }));

    ShellWindow app(gallery, vault);
    QQuickWindow &window = app.window;
    HomeShell *shell = app.start();
    QVERIFY(shell);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"Homepage"_s, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!shell->currentLoading(), 15000);
    QTest::qWait(500);
    auto *pageArea = app.item()->findChild<QQuickItem *>(u"pageArea"_s);
    QVERIFY(pageArea);
    const QRectF area = pageArea->mapRectToScene(pageArea->boundingRect());
    const auto asking = [&window] {
        QQuickItem *accept = findItem(window.contentItem(), u"promptAccept"_s);
        return accept && accept->isVisible() ? accept : nullptr;
    };

    QTest::mouseClick(&window, Qt::LeftButton, {}, QPointF(area.left() + area.width() / 4, area.center().y()).toPoint());
    QTest::qWait(800);
    QVERIFY(!asking());
    QCOMPARE(desktop.openedLinks(), QList<QUrl>());

    QTest::mouseClick(&window, Qt::LeftButton, {}, QPointF(area.right() - area.width() / 4, area.center().y()).toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(asking(), 10000);
    QCOMPARE(desktop.openedLinks(), QList<QUrl>());
    QTest::qWait(400);
    gallery.save(u"shell"_s, u"external-link-question-wide"_s, window.grabWindow());
    QQuickItem *accept = asking();
    QTest::mouseClick(&window, Qt::LeftButton, {}, accept->mapToScene(accept->boundingRect().center()).toPoint());
    QTRY_COMPARE(desktop.openedLinks(), QList<QUrl> { QUrl(u"mailto:admin@example.invalid"_s) });
    QCOMPARE(desktop.opened(), QList<QUrl>());
    QCOMPARE(shell->tabList().count(), 1);
}

// The dashboard's address changes while a second home tab sleeps in the background: woken, it
// shows the dashboard at its new address, as every home tab does.
void TestShellSession::sleepingHomeTabFollowsTheDashboard()
{
    QQuickStyle::setStyle(u"Material"_s);
    Gallery gallery;
    gallery.hibernationDelay = std::chrono::milliseconds(1000);
    TestHttpServer before;
    before.route(u"/"_s, [](const TestHttpRequest &) { return page(u"Old dashboard"_s, QString()); });
    QVERIFY(before.start());
    TestHttpServer after;
    after.route(u"/"_s, [](const TestHttpRequest &) { return page(u"New dashboard"_s, QString()); });
    QVERIFY(after.start());
    TestHttpServer service;
    service.route(u"/"_s, [](const TestHttpRequest &) { return page(u"Files"_s, QString()); });
    QVERIFY(service.start());
    const QString oldHome = before.url(u"/"_s).toString();
    const QString newHome = after.url(u"/"_s).toString();

    VaultGateFixture vault;
    prepareVault(vault);
    QVERIFY(AppStorage(vault.settings).save(oldHome, u"s"_s,
        { BrowserTab { u"h"_s, u"Home"_s, oldHome, true }, BrowserTab { u"h2"_s, u"Home"_s, oldHome, true },
            BrowserTab { u"s"_s, u"Files"_s, service.url(u"/"_s).toString() } }));
    ShellWindow app(gallery, vault);
    QVERIFY(app.item());
    HomeShell *shell = app.start();
    QVERIFY(shell);
    QCOMPARE(shell->currentTabId(), u"s"_s);
    const auto state = [shell](const QString &id) {
        BrowserHandle *handle = shell->handleFor(id);
        return handle ? handle->lifecycleState() : PageLifecycle::active;
    };
    // The second home tab is shown once, then goes to sleep in the background.
    shell->_selectTab(u"h2"_s);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"Old dashboard"_s, 15000);
    shell->_selectTab(u"s"_s);
    QTRY_COMPARE_WITH_TIMEOUT(state(u"h2"_s), PageLifecycle::discarded, 15000);

    ExperienceSettings experience;
    experience.displayProfile = shell->displayProfile();
    shell->_adoptServerSettings(newHome, experience, newHome);
    const qsizetype oldLoads = before.requestCount();
    shell->_selectTab(u"h2"_s);
    QTRY_COMPARE_WITH_TIMEOUT(state(u"h2"_s), PageLifecycle::active, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"New dashboard"_s, 15000);
    QCOMPARE(shell->currentUrl(), newHome);
    QCOMPARE(shell->currentErrorMessage(), QString());
    shell->_selectTab(u"h"_s);
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"New dashboard"_s, 15000);
    QCOMPARE(before.requestCount(), oldLoads);
}

OAK_GALLERY_MAIN(TestShellSession)
#include "tst_shell_session.moc"
