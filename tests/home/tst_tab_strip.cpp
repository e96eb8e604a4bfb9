// The tab strip in a real Qt Quick window: a row of more tabs than fit scrolls sideways with the
// mouse wheel (vertical and horizontal) and a touchpad's pixel deltas, never past either end,
// and its chips still take clicks.
#include "app/app_locale.h"
#include "app/app_scope.h"
#include "app/app_strings.h"
#include "app/app_theme.h"
#include "core/prompt_service.h"
#include "home/home_shell.h"
#include "services/app_storage.h"
#include "support/temp_settings.h"
#include "vault/vault_repository.h"

#include <QGuiApplication>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(OakharborPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_AppPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_CorePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_HomePlugin)

using namespace Qt::StringLiterals;

namespace {

constexpr auto stripScene = R"(
import QtQuick
import Oakharbor
import Oakharbor.Home

Item {
    id: scene
    required property HomeShell shell
    width: 420
    height: 100
    TabStrip { width: parent.width; shell: scene.shell }
}
)";

// What the strip reaches through `App`, one QML engine, and a restored shell (without pages)
// holding `count` dashboard tabs "t0", "t1"..., the first selected.
struct Fixture
{
    TempProfile profile;
    AppLocaleController locale { u"en"_s, &profile.settings() };
    AppThemeController theme { ThemeMode::dark, &profile.settings() };
    PromptService prompts;
    MessageChannel messages;
    AppScope scope { &locale, &theme, &prompts, &messages };
    QQmlEngine engine;
    VaultRepository repository { [this] { return profile.dataDir(); } };
    VaultSession session;
    std::unique_ptr<HomeShell> shell;
    QQuickWindow window;
    std::unique_ptr<QObject> root;
    QQuickItem *chips = nullptr;

    explicit Fixture(int count)
    {
        AppScope::install(&scope);
        engine.addImportPath(u"qrc:/qt/qml"_s);
        const QString home = u"http://127.0.0.1:9/"_s;
        QList<BrowserTab> tabs;
        for (int index = 0; index < count; ++index)
            tabs.append(BrowserTab { u"t"_s + QString::number(index), u"Home"_s, home, true });
        AppStorage(profile.settings()).save(home, u"t0"_s, tabs);
        HomeShell::Configuration configuration;
        configuration.repository = &repository;
        configuration.session = &session;
        HomeShell::Services services;
        services.preferences = &profile.settings();
        services.strings = scope.strings();
        shell = std::make_unique<HomeShell>(std::move(configuration), std::move(services));
        shell->start();
    }

    ~Fixture()
    {
        root.reset();
        shell.reset();
    }

    // Restores the shell and shows the strip; false (and a failed test) when that fails.
    bool show()
    {
        if (!QTest::qWaitFor([this] { return !shell->loading(); }, 15000)) {
            QTest::qFail("the shell never restored its tabs", __FILE__, __LINE__);
            return false;
        }
        QQmlComponent component(&engine);
        component.setData(stripScene, QUrl(u"qrc:/tests/strip.qml"_s));
        root.reset(
            component.createWithInitialProperties({ { u"shell"_s, QVariant::fromValue(shell.get()) } }));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        if (!item) {
            QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
            return false;
        }
        window.resize(int(item->width()), int(item->height()));
        item->setParentItem(window.contentItem());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            QTest::qFail("the window was never exposed", __FILE__, __LINE__);
            return false;
        }
        chips = item->findChild<QQuickItem *>(u"tabChips"_s);
        if (!chips) {
            QTest::qFail("no tab chips", __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    [[nodiscard]] qreal scrolled() const
    {
        return chips->property("contentX").toReal() - chips->property("originX").toReal();
    }
    // How far the row scrolls at most.
    [[nodiscard]] qreal room() const { return chips->property("contentWidth").toReal() - chips->width(); }

    // One wheel event over the middle of the chips.
    bool wheel(QPoint angle, QPoint pixels, Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        const QPointF at = chips->mapToScene({ chips->width() / 2, chips->height() / 2 });
        QWheelEvent event(at, window.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false,
            phase == Qt::NoScrollPhase ? Qt::MouseEventNotSynthesized : Qt::MouseEventSynthesizedBySystem);
        QGuiApplication::sendEvent(&window, &event);
        return event.isAccepted();
    }
};

} // namespace

class TestTabStrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(u"Material"_s);
        // The distances below are those of the usual three lines per notch.
        QCOMPARE(QGuiApplication::styleHints()->wheelScrollLines(), 3);
    }

    // A notch (120) moves the row by three lines of 24 pixels; a touchpad moves it by its
    // pixels. Turning down or right goes towards the last tab; the larger of the two axes counts.
    void wheelScrollsTheRow_data()
    {
        QTest::addColumn<bool>("fromTheEnd");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<qreal>("moved");
        QTest::newRow("wheel down") << false << QPoint(0, -120) << QPoint() << 72.0;
        QTest::newRow("two notches at once") << false << QPoint(0, -240) << QPoint() << 144.0;
        QTest::newRow("fine wheel, an eighth notch") << false << QPoint(0, -15) << QPoint() << 9.0;
        QTest::newRow("tilted wheel right") << false << QPoint(-120, 0) << QPoint() << 72.0;
        QTest::newRow("touchpad down") << false << QPoint(0, -40) << QPoint(0, -35) << 35.0;
        QTest::newRow("touchpad sideways, a little down") << false << QPoint(-60, -10) << QPoint(-50, -8)
                                                          << 50.0;
        QTest::newRow("wheel up from the end") << true << QPoint(0, 120) << QPoint() << -72.0;
        QTest::newRow("tilted wheel left from the end") << true << QPoint(120, 0) << QPoint() << -72.0;
        QTest::newRow("touchpad up from the end") << true << QPoint(0, 30) << QPoint(0, 25) << -25.0;
    }
    void wheelScrollsTheRow()
    {
        QFETCH(bool, fromTheEnd);
        QFETCH(QPoint, angle);
        QFETCH(QPoint, pixels);
        QFETCH(qreal, moved);
        Fixture f(12);
        QVERIFY(f.show());
        QVERIFY(f.room() > 300);
        QCOMPARE(f.scrolled(), 0.0);
        if (fromTheEnd) {
            QVERIFY(f.wheel({ 0, -120 * 100 }, {}));
            QCOMPARE(f.scrolled(), f.room());
        }
        const qreal before = f.scrolled();
        QVERIFY(f.wheel(angle, pixels));
        QCOMPARE(f.scrolled() - before, moved);
        // The selection stays where it was.
        QCOMPARE(f.shell->currentTabId(), u"t0"_s);
    }

    // Neither end is passed, however far the wheel turns; a touchpad's strokes add up.
    void theRowStopsAtItsEnds()
    {
        Fixture f(12);
        QVERIFY(f.show());
        f.wheel({ 0, 120 }, {});
        QCOMPARE(f.scrolled(), 0.0);
        f.wheel({ 0, -120 * 100 }, {});
        QCOMPARE(f.scrolled(), f.room());
        f.wheel({ -120, 0 }, {});
        QCOMPARE(f.scrolled(), f.room());

        f.wheel({ 0, 120 * 100 }, {});
        QCOMPARE(f.scrolled(), 0.0);
        f.wheel({}, {}, Qt::ScrollBegin);
        for (int stroke = 0; stroke < 4; ++stroke)
            f.wheel({ 0, -24 }, { 0, -20 }, Qt::ScrollUpdate);
        f.wheel({}, {}, Qt::ScrollEnd);
        QCOMPARE(f.scrolled(), 80.0);
    }

    // A row that fits stays put, and leaves the wheel to others.
    void aRowThatFitsStaysPut()
    {
        Fixture f(2);
        QVERIFY(f.show());
        QVERIFY(f.room() <= 0);
        QVERIFY(!f.wheel({ 0, -120 }, {}));
        QCOMPARE(f.scrolled(), 0.0);
    }

    // Over a scrolled row, a click still selects the chip under the mouse.
    void chipsTakeClicksThroughTheWheelArea()
    {
        Fixture f(12);
        QVERIFY(f.show());
        f.wheel({ 0, -120 * 100 }, {});
        QCOMPARE(f.scrolled(), f.room());
        // The last chip ends at the row's right edge; its close button is the last 30 pixels.
        const QPointF lastChip = f.chips->mapToScene({ f.chips->width() - 50, f.chips->height() / 2 });
        QTest::mouseClick(&f.window, Qt::LeftButton, {}, lastChip.toPoint());
        QTRY_COMPARE(f.shell->currentTabId(), u"t11"_s);
        QCOMPARE(f.scrolled(), f.room());
    }
};

QTEST_MAIN(TestTabStrip)
#include "tst_tab_strip.moc"
