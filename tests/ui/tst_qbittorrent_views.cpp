// The torrent pages' views in a real Qt Quick window, clicked as a person would, on the fixture
// qBittorrent: filters, search, run and stop, long press and the selection bar, details and
// back, and the add button asking for a file.
#include "app/app_locale.h"
#include "app/app_scope.h"
#include "app/app_theme.h"
#include "core/prompt_service.h"
#include "qbittorrent/qbittorrent_mobile_page.h"
#include "support/fixture_qbittorrent.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(OakharborPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_AppPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_CorePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_QbittorrentPlugin)

using namespace Qt::StringLiterals;

namespace {

// Delegates hang only in the item tree, out of findChild's reach.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (item->objectName() == name && item->isVisible())
        found.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collect(child, name, found);
}

QList<QQuickItem *> items(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    collect(root, name, found);
    return found;
}

QPoint centre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class TestQbittorrentViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(u"Material"_s); }

    void walkThroughTheList()
    {
        TempProfile profile;
        AppLocaleController locale { u"en"_s, &profile.settings() };
        AppThemeController theme { ThemeMode::light, &profile.settings() };
        PromptService appPrompts;
        MessageChannel messages;
        AppScope scope { &locale, &theme, &appPrompts, &messages };
        AppScope::install(&scope);
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);

        FixtureQbittorrent qb;
        qb.torrents() = FixtureQbittorrent::sample();
        QVERIFY(qb.start());
        ScriptedPromptService prompts;
        QbittorrentMobilePage::Services services;
        services.prompts = &prompts;
        services.strings = scope.strings();
        QbittorrentMobilePage page(qb.url().toString(),
            QbittorrentCredential { FixtureQbittorrent::username, FixtureQbittorrent::password }, services);

        QQmlComponent component(&engine, QUrl(u"qrc:/qt/qml/Oakharbor/qbittorrent/QbittorrentMobilePageView.qml"_s));
        std::unique_ptr<QObject> root(component.createWithInitialProperties({ { u"page"_s, QVariant::fromValue(&page) } }));
        auto *view = qobject_cast<QQuickItem *>(root.get());
        QVERIFY2(view, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(420, 800);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(420, 800));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The view starts the page; four cards arrive.
        QTRY_COMPARE(items(view, u"torrentCard"_s).size(), 4);
        const auto click = [&window](QQuickItem *item) {
            QVERIFY(item);
            QTest::mouseClick(&window, Qt::LeftButton, {}, centre(item));
        };

        // A filter chip, then back to all.
        click(items(view, u"filter-completed"_s).value(0));
        QTRY_COMPARE(page.filterName(), u"completed"_s);
        QTRY_COMPARE(items(view, u"torrentCard"_s).size(), 1);
        click(items(view, u"filter-all"_s).value(0));
        QTRY_COMPARE(items(view, u"torrentCard"_s).size(), 4);

        // Typing in the search field.
        click(items(view, u"searchField"_s).value(0));
        for (const char key : { 'U', 'B', 'U', 'N', 'T', 'U' })
            QTest::keyClick(&window, key);
        QTRY_COMPARE(page.search(), u"UBUNTU"_s);
        QTRY_COMPARE(items(view, u"torrentCard"_s).size(), 1);
        page.setSearch(QString());
        QTRY_COMPARE(items(view, u"torrentCard"_s).size(), 4);

        // The first card's pause button.
        click(items(items(view, u"torrentCard"_s).first(), u"toggleButton"_s).value(0));
        QTRY_COMPARE(qb.posts(u"/api/v2/torrents/stop"_s).size(), 1);

        // A long press selects; the bar's pause acts on the selection.
        const QPoint second = centre(items(view, u"torrentCard"_s).at(1));
        QTest::mousePress(&window, Qt::LeftButton, {}, second);
        QTest::qWait(1200);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, second);
        QTRY_COMPARE(page.selectedCount(), 1);
        QTRY_COMPARE(items(view, u"selectionBar"_s).size(), 1);
        // With a selection a click selects too; Ctrl and a click as well.
        click(items(view, u"torrentCard"_s).at(2));
        QTRY_COMPARE(page.selectedCount(), 2);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::ControlModifier, centre(items(view, u"torrentCard"_s).at(2)));
        QTRY_COMPARE(page.selectedCount(), 1);
        QVERIFY(!page.details());
        click(items(view, u"bulkPause"_s).value(0));
        QTRY_COMPARE(qb.posts(u"/api/v2/torrents/stop"_s).size(), 2);
        QTRY_COMPARE(page.selectedCount(), 0);

        // A tap opens the details; back closes them and the list refreshes.
        click(items(view, u"torrentCard"_s).first());
        QTRY_VERIFY(page.details());
        QTRY_VERIFY(page.details()->detailsLoaded());
        QTRY_COMPARE(items(view, u"hero"_s).size(), 1);
        const qsizetype before = qb.paths().size();
        click(items(view, u"backButton"_s).value(0));
        QTRY_VERIFY(!page.details());
        QTRY_VERIFY(qb.paths().size() > before);
        QTRY_COMPARE(items(view, u"torrentCard"_s).size(), 4);

        // Add: the sheet's second entry asks the view for a file.
        prompts.script(1);
        click(items(view, u"addButton"_s).value(0));
        QTRY_COMPARE(prompts.remaining(), 0);
        auto *dialog = root->findChild<QObject *>(u"fileDialog"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QTest::qWait(300);
        QDir().mkpath(QStringLiteral(OAK_GALLERY_DIR));
        QVERIFY(window.grabWindow().save(QStringLiteral(OAK_GALLERY_DIR "/qbittorrent-file-dialog-narrow-light.png")));
        QMetaObject::invokeMethod(dialog, "reject");
        QCOMPARE(prompts.remaining(), 0);
        QCOMPARE(qb.posts(u"/api/v2/torrents/add"_s).size(), 0);
    }
};

QTEST_MAIN(TestQbittorrentViews)
#include "tst_qbittorrent_views.moc"
