// The wall's views in a real Qt Quick window: the pointer layer passes every pointer through
// to the page below while the shell's gestures see it too; the banner never takes a touch;
// the tab overview lays out its cards by width, and a card or the close button decide.
#include "app/app_locale.h"
#include "app/app_scope.h"
#include "app/app_strings.h"
#include "app/app_theme.h"
#include "core/prompt_service.h"
#include "home/home_shell.h"
#include "services/app_storage.h"
#include "support/contrast.h"
#include "support/temp_settings.h"
#include "support/test_http_server.h"
#include "vault/vault_repository.h"

#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(OakharborPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_AppPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_CorePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_HomePlugin)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The page stack stand-in, in four bands from the top: a tap target (under the banner), a
// vertically scrolling list, a mouse area, and nothing at all. The wall layers lie over it as
// the shell lays them over its pages.
constexpr auto pageScene = R"(
import QtQuick
import Oakharbor
import Oakharbor.Home

Item {
    id: scene
    required property HomeShell shell
    property int taps
    property int presses
    property int releases
    property int drags
    property bool wall: true
    readonly property real scrolled: list.contentY
    width: 800
    height: 800

    Item {
        anchors.fill: parent
        Rectangle {
            width: parent.width; height: 200
            TapHandler { onTapped: scene.taps++ }
        }
        Flickable {
            id: list
            y: 200; width: parent.width; height: 200
            contentHeight: 4000
            flickableDirection: Flickable.VerticalFlick
        }
        MouseArea {
            y: 400; width: parent.width; height: 200
            onPressed: scene.presses++
            onReleased: scene.releases++
            onPositionChanged: scene.drags++
        }
    }
    WallPointerLayer { anchors.fill: parent; visible: scene.wall; enabled: scene.wall; shell: scene.shell }
    WallBanner { anchors.fill: parent; shell: scene.shell }
}
)";

constexpr auto overviewScene = R"(
import QtQuick
import Oakharbor
import Oakharbor.Home

Item {
    id: scene
    required property HomeShell shell
    property int presses
    readonly property alias overview: overview
    width: 1000
    height: 800

    MouseArea { anchors.fill: parent; onPressed: scene.presses++ }
    WallTabOverview { id: overview; anchors.fill: parent; shell: scene.shell }
}
)";

// The wall's corner controls over a page of one colour.
constexpr auto controlsScene = R"(
import QtQuick
import Oakharbor
import Oakharbor.Home

Rectangle {
    id: scene
    required property HomeShell shell
    property color page: "white"
    color: page
    width: 400
    height: 200

    WallControls { objectName: "controls"; anchors.top: parent.top; anchors.right: parent.right; anchors.margins: 8; shell: scene.shell }
}
)";

// The lightest and the darkest pixel inside `area`, as WCAG's contrast ratio.
double inkContrast(const QImage &image, QRect area)
{
    double lightest = 0;
    double darkest = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const double l = relativeLuminance(image.pixelColor(x, y));
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    }
    return contrastRatio(lightest, darkest);
}

// What the views reach through `App`, one QML engine, and a restored shell with three tabs
// (Home, Alpha, Beta) on a loopback server, Home selected.
struct Fixture
{
    TempProfile profile;
    AppLocaleController locale { u"en"_s, &profile.settings() };
    AppThemeController theme { ThemeMode::dark, &profile.settings() };
    PromptService prompts;
    MessageChannel messages;
    AppScope scope { &locale, &theme, &prompts, &messages };
    QQmlEngine engine;
    TestHttpServer server;
    VaultRepository repository { [this] { return profile.dataDir(); } };
    VaultSession session;
    std::unique_ptr<HomeShell> shell;
    QQuickWindow window;
    std::unique_ptr<QObject> root;

    Fixture()
    {
        AppScope::install(&scope);
        engine.addImportPath(u"qrc:/qt/qml"_s);
    }

    ~Fixture()
    {
        root.reset();
        shell.reset();
    }

    HomeShell &startShell(std::chrono::milliseconds bannerDuration = 1600ms)
    {
        if (!server.start())
            qFatal("the loopback server did not start");
        const QString home = server.url(u"/"_s).toString();
        AppStorage(profile.settings())
            .save(home, u"h"_s,
                { BrowserTab { u"h"_s, u"Home"_s, home, true },
                    BrowserTab { u"a"_s, u"Alpha"_s, server.url(u"/a"_s).toString() },
                    BrowserTab { u"b"_s, u"Beta"_s, server.url(u"/b"_s).toString() } });
        HomeShell::Configuration configuration;
        configuration.repository = &repository;
        configuration.session = &session;
        HomeShell::Services services;
        services.preferences = &profile.settings();
        services.strings = scope.strings();
        services.wallBannerDuration = bannerDuration;
        shell = std::make_unique<HomeShell>(std::move(configuration), std::move(services));
        shell->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shell->loading(), 15000); }();
        return *shell;
    }

    // The scene in a shown window; null (and a failed test) when it does not load.
    QQuickItem *show(const char *qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(u"qrc:/tests/scene.qml"_s));
        root.reset(
            component.createWithInitialProperties({ { u"shell"_s, QVariant::fromValue(shell.get()) } }));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        if (!item) {
            QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
            return nullptr;
        }
        window.resize(int(item->width()), int(item->height()));
        item->setParentItem(window.contentItem());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            QTest::qFail("the window was never exposed", __FILE__, __LINE__);
            return nullptr;
        }
        return item;
    }

    [[nodiscard]] int pointersDown() const { return int(shell->wallGesture()->pointers().size()); }
};

// Grid delegates hang only in the item tree, out of findChild's reach.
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

QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// A finger or the mouse drawn along `path`; `whileDown` runs after the press.
void drag(
    QQuickWindow &window, bool touch, const QList<QPoint> &path, const std::function<void()> &whileDown = {})
{
    if (touch) {
        QTest::touchEvent(&window, touchScreen()).press(0, path.first(), &window);
        if (whileDown)
            whileDown();
        for (const QPoint &point : path.mid(1))
            QTest::touchEvent(&window, touchScreen()).move(0, point, &window);
        QTest::touchEvent(&window, touchScreen()).release(0, path.last(), &window);
    } else {
        QTest::mousePress(&window, Qt::LeftButton, {}, path.first());
        if (whileDown)
            whileDown();
        for (const QPoint &point : path.mid(1))
            QTest::mouseMove(&window, point);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, path.last());
    }
}

// A horizontal path from x 600 to 400 (the next tab) at height y, in 20-pixel steps.
QList<QPoint> swipeLeftAt(int y)
{
    QList<QPoint> path;
    for (int x = 600; x >= 400; x -= 20)
        path.append({ x, y });
    return path;
}

} // namespace

class TestWallViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(u"Material"_s); }

    // A tap goes to the page and the gestures see the pointer down, then up; a tap is no swipe.
    void tapsReachThePage_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("mouse") << false;
        QTest::newRow("touch") << true;
    }
    void tapsReachThePage()
    {
        QFETCH(bool, touch);
        Fixture f;
        f.startShell();
        QQuickItem *scene = f.show(pageScene);
        QVERIFY(scene);
        int downDuringTap = -1;
        drag(f.window, touch, { { 300, 100 } }, [&] { downDuringTap = f.pointersDown(); });
        QCOMPARE(downDuringTap, 1);
        QCOMPARE(f.pointersDown(), 0);
        QTRY_COMPARE(scene->property("taps").toInt(), 1);
        QCOMPARE(f.shell->currentTabId(), u"h"_s);
    }

    // A one-finger swipe switches tabs wherever it runs, and the page below it gets it all
    // the same: the mouse area its press, moves and release, the list its pointer.
    void swipesReachThePageAndTheGestures_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<int>("y");
        QTest::newRow("mouse over a mouse area") << false << 500;
        QTest::newRow("finger over a mouse area") << true << 500;
        QTest::newRow("finger over a list") << true << 300;
        QTest::newRow("finger over nothing") << true << 700;
        QTest::newRow("mouse over nothing") << false << 700;
    }
    void swipesReachThePageAndTheGestures()
    {
        QFETCH(bool, touch);
        QFETCH(int, y);
        Fixture f;
        f.startShell();
        QQuickItem *scene = f.show(pageScene);
        QVERIFY(scene);
        int downDuringSwipe = -1;
        drag(f.window, touch, swipeLeftAt(y), [&] { downDuringSwipe = f.pointersDown(); });
        QCOMPARE(downDuringSwipe, 1);
        QCOMPARE(f.pointersDown(), 0);
        QVERIFY(!f.shell->wallGesture()->multiTouch());
        QCOMPARE(f.shell->currentTabId(), u"a"_s);
        QCOMPARE(f.shell->wallBanner(), u"Alpha  •  2/3"_s);
        const bool overMouseArea = y >= 400 && y < 600;
        QCOMPARE(scene->property("presses").toInt(), overMouseArea ? 1 : 0);
        QCOMPARE(scene->property("releases").toInt(), overMouseArea ? 1 : 0);
        // Qt Quick folds the moves of a finger between two frames into one.
        if (overMouseArea)
            QVERIFY(scene->property("drags").toInt() > 0);
    }

    // A finger scrolling the list scrolls it; the gestures follow it without switching tabs.
    void scrollsReachThePage()
    {
        Fixture f;
        f.startShell();
        QQuickItem *scene = f.show(pageScene);
        QVERIFY(scene);
        QList<QPoint> path;
        for (int y = 390; y >= 210; y -= 15)
            path.append({ 400, y });
        drag(f.window, true, path);
        QTRY_VERIFY(scene->property("scrolled").toReal() > 100);
        QCOMPARE(f.pointersDown(), 0);
        QCOMPARE(f.shell->currentTabId(), u"h"_s);
    }

    // Two fingers pulled down over the page open the overview; the page got the first finger.
    void twoFingersOverThePage()
    {
        Fixture f;
        f.startShell();
        QQuickItem *scene = f.show(pageScene);
        QVERIFY(scene);
        QTest::touchEvent(&f.window, touchScreen()).press(0, { 300, 420 }, &f.window);
        QTest::touchEvent(&f.window, touchScreen()).stationary(0).press(1, { 500, 420 }, &f.window);
        QCOMPARE(f.pointersDown(), 2);
        for (int step = 1; step <= 6; ++step)
            QTest::touchEvent(&f.window, touchScreen())
                .move(0, { 300, 420 + 20 * step }, &f.window)
                .move(1, { 500, 420 + 20 * step }, &f.window);
        QVERIFY(f.shell->wallOverviewVisible());
        QTest::touchEvent(&f.window, touchScreen()).release(0, { 300, 540 }, &f.window).stationary(1);
        QTest::touchEvent(&f.window, touchScreen()).release(1, { 500, 540 }, &f.window);
        QCOMPARE(f.pointersDown(), 0);
        QCOMPARE(scene->property("presses").toInt(), 1);
        QCOMPARE(f.shell->currentTabId(), u"h"_s);
    }

    // The banner shows after a swipe, lets a tap on it through to the page, and fades away.
    void bannerShowsAndLetsTouchesThrough()
    {
        Fixture f;
        f.startShell(1000ms);
        QQuickItem *scene = f.show(pageScene);
        QVERIFY(scene);
        auto *box = scene->findChild<QQuickItem *>(u"wallBannerBox"_s);
        QVERIFY(box);
        QVERIFY(!box->isVisible());

        drag(f.window, true, swipeLeftAt(500));
        QCOMPARE(f.shell->wallBanner(), u"Alpha  •  2/3"_s);
        QTRY_COMPARE(box->opacity(), 1.0);
        QCOMPARE(box->y(), 12.0);
        QVERIFY(qAbs(box->x() + box->width() / 2 - 400) <= 1);
        QVERIFY(box->x() >= 72);
        const QPoint onTheBanner = box->mapToScene({ box->width() / 2, box->height() / 2 }).toPoint();
        QTest::mouseClick(&f.window, Qt::LeftButton, {}, onTheBanner);
        QTRY_COMPARE(scene->property("taps").toInt(), 1);

        QTRY_VERIFY(!box->isVisible());
        QCOMPARE(f.shell->wallBanner(), QString());
    }

    // Leaving the wall with a finger down, the layer destroyed or hidden: the gestures still
    // learn that the finger is gone, so the next touch on the wall is not taken for a second
    // finger and swipes again.
    void layerGoneWithAFingerDown_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("destroyed") << true;
        QTest::newRow("hidden and disabled") << false;
    }
    void layerGoneWithAFingerDown()
    {
        QFETCH(bool, destroyed);
        Fixture f;
        f.startShell();
        QQuickItem *scene = f.show(pageScene);
        QVERIFY(scene);
        QTest::touchEvent(&f.window, touchScreen()).press(0, { 300, 500 }, &f.window);
        QCOMPARE(f.pointersDown(), 1);
        if (destroyed)
            f.root.reset();
        else
            scene->setProperty("wall", false);
        QTest::touchEvent(&f.window, touchScreen()).release(0, { 300, 500 }, &f.window);
        QCOMPARE(f.pointersDown(), 0);
        QVERIFY(!f.shell->wallGesture()->multiTouch());
        if (destroyed)
            return;
        scene->setProperty("wall", true);
        drag(f.window, true, swipeLeftAt(500));
        QCOMPARE(f.shell->currentTabId(), u"a"_s);
    }

    // 4 columns from 900 pixels of room, 3 from 600, 2 below; 12 pixels between cards, each
    // 1.7 times as wide as high; the current tab's card stands out.
    void overviewColumnsByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1280") << 1280 << 4;
        QTest::newRow("900 of room") << 948 << 4;
        QTest::newRow("899 of room") << 947 << 3;
        QTest::newRow("600 of room") << 648 << 3;
        QTest::newRow("599 of room") << 647 << 2;
        QTest::newRow("phone") << 420 << 2;
    }
    void overviewColumnsByWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        Fixture f;
        f.startShell();
        QQuickItem *scene = f.show(overviewScene);
        QVERIFY(scene);
        scene->setWidth(width);
        f.window.resize(width, 800);
        auto *overview = scene->property("overview").value<QQuickItem *>();
        QVERIFY(overview);
        QTRY_COMPARE(overview->property("columns").toInt(), columns);

        const qreal room = width - 2 * 24;
        const qreal cardWidth = (room - (columns - 1) * 12) / columns;
        QQuickItem *home = nullptr;
        QQuickItem *alpha = nullptr;
        QTRY_VERIFY(
            (home = findItem(overview, u"wallCard-h"_s)) && (alpha = findItem(overview, u"wallCard-a"_s)));
        QTRY_COMPARE(home->width(), cardWidth);
        QVERIFY(qAbs(home->height() * 1.7 - cardWidth) < 0.01);
        // The grid lays its cells out again at the next frame.
        QTRY_COMPARE(home->mapToItem(overview, { 0, 0 }).x(), 24.0);
        QTRY_COMPARE(alpha->mapToItem(overview, { 0, 0 }).x(), 24.0 + cardWidth + 12);
        QCOMPARE(home->property("color").value<QColor>(), QColor(0x1E, 0x3A, 0x5F));
        QCOMPARE(alpha->property("color").value<QColor>(), QColor(0x11, 0x18, 0x27));
    }

    // Tapping a card selects its tab and closes the overview; nothing reaches the page below.
    void overviewCardPicksItsTab_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("mouse") << false;
        QTest::newRow("touch") << true;
    }
    void overviewCardPicksItsTab()
    {
        QFETCH(bool, touch);
        Fixture f;
        f.startShell();
        f.shell->_showWallOverview();
        QQuickItem *scene = f.show(overviewScene);
        QVERIFY(scene);
        auto *overview = scene->property("overview").value<QQuickItem *>();
        QQuickItem *beta = nullptr;
        QTRY_VERIFY((beta = findItem(overview, u"wallCard-b"_s)));
        const QPoint centre = beta->mapToScene({ beta->width() / 2, beta->height() / 2 }).toPoint();
        drag(f.window, touch, { centre });
        QTRY_COMPARE(f.shell->currentTabId(), u"b"_s);
        QVERIFY(!f.shell->wallOverviewVisible());
        // An empty spot of the overview keeps its touch too.
        drag(f.window, touch, { { 500, 790 } });
        QCOMPARE(scene->property("presses").toInt(), 0);
    }

    // The close button closes the overview and leaves the selection.
    // A mouse and a keyboard reach the overview too: its button and Ctrl+Shift+A; the other
    // button leaves the wall.
    void controlsOpenTheOverview()
    {
        Fixture f;
        f.startShell();
        f.shell->chooseDisplayProfile(u"wall"_s);
        QVERIFY(f.shell->wallMode());
        QQuickItem *scene = f.show(controlsScene);
        QVERIFY(scene);
        auto *overview = scene->findChild<QQuickItem *>(u"wallOverviewButton"_s);
        auto *exit = scene->findChild<QQuickItem *>(u"exitWallButton"_s);
        QVERIFY(overview && exit);

        QTest::mouseClick(&f.window, Qt::LeftButton, {}, overview->mapToScene(overview->boundingRect().center()).toPoint());
        QTRY_VERIFY(f.shell->wallOverviewVisible());
        f.shell->closeWallOverview();

        f.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTest::keyClick(&f.window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(f.shell->wallOverviewVisible());
        f.shell->closeWallOverview();

        QTest::mouseClick(&f.window, Qt::LeftButton, {}, exit->mapToScene(exit->boundingRect().center()).toPoint());
        QTRY_VERIFY(!f.shell->wallMode());
    }

    // The controls stand out over light and dark pages, in both themes: their icons against
    // their discs at 3:1 at least, as resting on the page.
    void controlsVisibleOverAnyPage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("page");
        for (const bool dark : { false, true }) {
            for (const char *page : { "white", "black", "#3b82f6" })
                QTest::addRow("%s theme, %s page", dark ? "dark" : "light", page) << dark << QString::fromLatin1(page);
        }
    }

    void controlsVisibleOverAnyPage()
    {
        QFETCH(bool, dark);
        QFETCH(QString, page);
        Fixture f;
        f.theme.change(dark ? ThemeMode::dark : ThemeMode::light);
        f.startShell();
        QQuickItem *scene = f.show(controlsScene);
        QVERIFY(scene);
        scene->setProperty("page", QColor(page));
        for (const char *name : { "wallOverviewButton", "exitWallButton" }) {
            auto *button = scene->findChild<QQuickItem *>(QString::fromLatin1(name));
            QVERIFY(button);
            QTRY_COMPARE(button->opacity(), 0.8);
            const QImage shot = f.window.grabWindow();
            // The disc's middle, where the icon is drawn, inside its border.
            const QRect middle = button->mapRectToScene(button->boundingRect()).toRect().adjusted(12, 12, -12, -12);
            const double ratio = inkContrast(shot, middle);
            QVERIFY2(ratio >= 3, qPrintable(u"%1: %2:1"_s.arg(QString::fromLatin1(name)).arg(ratio, 0, 'f', 2)));
        }
    }

    void overviewCloses()
    {
        Fixture f;
        f.startShell();
        f.shell->_showWallOverview();
        QQuickItem *scene = f.show(overviewScene);
        QVERIFY(scene);
        auto *close = scene->findChild<QQuickItem *>(u"wallOverviewClose"_s);
        QVERIFY(close);
        QTest::mouseClick(&f.window, Qt::LeftButton, {},
            close->mapToScene({ close->width() / 2, close->height() / 2 }).toPoint());
        QTRY_VERIFY(!f.shell->wallOverviewVisible());
        QCOMPARE(f.shell->currentTabId(), u"h"_s);
    }
};

QTEST_MAIN(TestWallViews)
#include "tst_wall_views.moc"
