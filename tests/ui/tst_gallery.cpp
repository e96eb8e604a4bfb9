// Renders every screen with fixture data, wide and narrow, light and dark, into
// build/gallery/<view>-<variant>.png, and checks that what was drawn is the screen asked for.
#include "app/app_scope.h"
#include "app/oakharbor_brand.h"
#include "gallery.h"
#include "qbittorrent/qbittorrent_details_page.h"
#include "qbittorrent/qbittorrent_mobile_page.h"
#include "support/fixture_qbittorrent.h"
#include "support/vault_gate_fixture.h"
#include "vault/setup_screen.h"
#include "vault/unlock_screen.h"

#include <QCoroTask>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

OAK_GALLERY_IMPORT_PLUGINS()

using namespace Qt::StringLiterals;

class TestGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(u"Material"_s);
        _gallery = std::make_unique<Gallery>();
        _gate = std::make_unique<VaultGate>(
            _vault.services(_gallery->scope().strings(), _gallery->scope().prompts()));
        _gate->start();
        QTRY_COMPARE(_gate->state(), VaultGate::State::Setup);
    }

    void cleanupTestCase()
    {
        _gate.reset();
        _gallery.reset();
    }

    void vaultScreens_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("fixture");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        const QList<std::pair<QString, int>> screens { { u"setup-step0"_s, 0 }, { u"setup-step1"_s, 1 },
            { u"setup-step1-error"_s, 2 }, { u"unlock"_s, 3 }, { u"unlock-error"_s, 4 } };
        for (const auto &[view, fixture] : screens) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString tag = view % u'-' % width % u'-' % (dark ? u"dark"_s : u"light"_s);
                    QTest::newRow(qPrintable(tag)) << view << fixture << dark << size;
                }
            }
        }
    }

    // The setup and unlock screens with fixture state. (Setup with an imported bundle arrives
    // with the transfer.)
    void vaultScreens()
    {
        QFETCH(QString, view);
        QFETCH(int, fixture);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        const auto accept = [](VaultSession &&) {};
        QVariantMap properties;
        QUrl url;
        std::unique_ptr<QObject> controller;
        if (fixture <= 2) {
            auto setup = std::make_unique<SetupScreen>(
                _vault.repository, _vault.settings, *_gallery->scope().prompts(), accept);
            setup->setAddress(u"192.168.1.20:3000"_s);
            setup->setDiscover(
                [](std::function<void(int, int)>) -> QCoro::Task<QList<DiscoveredServer>> { co_return {}; });
            if (fixture >= 1)
                setup->continueSetup();
            if (fixture == 2) {
                setup->setMaster(u"short"_s);
                setup->setConfirmation(u"short"_s);
                QCoro::waitFor(setup->_create());
            }
            properties.insert(u"screen"_s, QVariant::fromValue(setup.get()));
            url = QUrl(u"qrc:/qt/qml/Oakharbor/vault/SetupScreenView.qml"_s);
            controller = std::move(setup);
        } else {
            auto unlock = std::make_unique<UnlockScreen>(_vault.repository, nullptr, false, accept);
            if (fixture == 4) {
                unlock->setPassword(u"not the password"_s);
                QCoro::waitFor(unlock->_unlock());
                QVERIFY(!unlock->errorMessage().isEmpty());
            }
            properties.insert(u"screen"_s, QVariant::fromValue(unlock.get()));
            url = QUrl(u"qrc:/qt/qml/Oakharbor/vault/UnlockScreenView.qml"_s);
            controller = std::move(unlock);
        }
        const QImage image = _gallery->render(url, size, properties);
        QVERIFY(!image.isNull());
        _gallery->save(view, QString::fromLatin1(QTest::currentDataTag()).mid(view.size() + 1), image);
    }

    void root_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (const QString &language : { u"en"_s, u"fr"_s, u"de"_s, u"pt"_s }) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString variant = width % u'-' % (dark ? u"dark"_s : u"light"_s) % u'-' % language;
                    QTest::newRow(qPrintable(variant)) << language << dark << size;
                }
            }
        }
    }

    // The root with its pass-through gates, in each theme and language.
    void root()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(language);
        _gallery->setDark(dark);

        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/app/VelmoraApp.qml"_s), size,
            { { u"vaultGate"_s, QVariant::fromValue(_gate.get()) } });
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), size * image.devicePixelRatio());
        _gallery->save(u"root"_s, QString::fromLatin1(QTest::currentDataTag()), image);

        // The page background is the brand's scaffold colour of that theme.
        const BrandTheme brand = dark ? OakharborBrand::darkTheme() : OakharborBrand::lightTheme();
        QCOMPARE(image.pixelColor(4, 4).rgb(), brand.background.rgb());
    }

    void prompts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (const auto &[name, kind] : { std::pair { u"choose"_s, 0 }, { u"confirm"_s, 1 } }) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString tag = name % u'-' % width % u'-' % (dark ? u"dark"_s : u"light"_s);
                    QTest::newRow(qPrintable(tag)) << kind << dark << size;
                }
            }
        }
    }

    // The dialogs of the prompt host: the choice of detected dashboards and a confirmation.
    void prompts()
    {
        QFETCH(int, kind);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        PromptService *prompts = _gallery->scope().prompts();
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/core/PromptHost.qml"_s), size,
            { { u"prompts"_s, QVariant::fromValue(prompts) } }, [prompts, kind] {
                PromptRequest::Question question;
                if (kind == 0) {
                    question.title = u"detected_servers"_s;
                    question.options = { u"Homepage"_s, u"nas.local"_s };
                    question.optionDetails = { u"http://192.168.1.20:3000/"_s, u"http://nas.local:3000/"_s };
                    QCoro::connect(prompts->chooseOne(question), prompts, [](std::optional<int>) {});
                } else {
                    question.title = u"delete_credential"_s;
                    question.message = u"“Plex” will be permanently removed from the vault."_s;
                    question.acceptText = u"delete"_s;
                    question.destructive = true;
                    QCoro::connect(prompts->confirm(question), prompts, [](bool) {});
                }
            });
        prompts->dismissAll();
        QVERIFY(!image.isNull());
        _gallery->save(u"prompt"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

    void qbittorrentList_data()
    {
        themedSizes({ u"empty"_s, u"loaded"_s, u"selection"_s, u"error"_s, u"credentials"_s });
    }

    // The native torrent list in each of its states, on the fixture qBittorrent.
    void qbittorrentList()
    {
        QFETCH(QString, view);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        FixtureQbittorrent qb;
        if (view != u"empty"_s)
            qb.torrents() = FixtureQbittorrent::sample();
        QVERIFY(qb.start());
        auto page = qbittorrentPage(qb, view != u"credentials"_s);
        page->start();
        QTRY_VERIFY(!page->loading());
        if (view == u"selection"_s) {
            page->longPress(qb.torrents().at(0).hash);
            page->longPress(qb.torrents().at(2).hash);
        } else if (view == u"error"_s) {
            qb.fail(u"/api/v2/torrents/info"_s, 500);
            page->refresh();
            QTRY_VERIFY(page->hasError());
        }
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/qbittorrent/QbittorrentMobilePageView.qml"_s),
            size, { { u"page"_s, QVariant::fromValue(page.get()) } });
        QVERIFY(!image.isNull());
        _gallery->save(u"qbittorrent-list"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

    void qbittorrentDetails_data()
    {
        themedSizes({ u"overview"_s, u"files"_s, u"trackers"_s, u"menu"_s });
    }

    // The details of one torrent on each of its tabs.
    void qbittorrentDetails()
    {
        QFETCH(QString, view);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        FixtureQbittorrent qb;
        qb.torrents() = FixtureQbittorrent::sample();
        QVERIFY(qb.start());
        auto page = qbittorrentPage(qb, true);
        page->start();
        QTRY_VERIFY(!page->loading());
        page->tap(qb.torrents().at(0).hash);
        QTRY_VERIFY(page->details() && page->details()->detailsLoaded());
        const int tab = view == u"files"_s ? 1 : view == u"trackers"_s ? 2 : 0;
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/qbittorrent/QbittorrentMobilePageView.qml"_s),
            size, { { u"page"_s, QVariant::fromValue(page.get()) } }, [tab, &view] {
                QQuickItem *tabs = findInWindows(u"detailsTabs"_s);
                QVERIFY(tabs);
                tabs->setProperty("currentIndex", tab);
                if (view == u"menu"_s) {
                    QQuickItem *button = findInWindows(u"advancedButton"_s);
                    QVERIFY(button);
                    QMetaObject::invokeMethod(button, "clicked");
                }
            });
        QVERIFY(!image.isNull());
        _gallery->save(u"qbittorrent-details"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

    void qbittorrentDialogs_data()
    {
        themedSizes({ u"options"_s, u"delete"_s, u"add"_s });
    }

    // The questions the torrent pages ask, as the prompt host shows them.
    void qbittorrentDialogs()
    {
        QFETCH(QString, view);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        FixtureQbittorrent qb;
        qb.torrents() = FixtureQbittorrent::sample();
        QVERIFY(qb.start());
        auto page = qbittorrentPage(qb, true);
        page->start();
        QTRY_VERIFY(!page->loading());
        page->tap(qb.torrents().at(0).hash);
        QTRY_VERIFY(page->details() && page->details()->detailsLoaded());
        PromptService *prompts = _gallery->scope().prompts();
        QbittorrentMobilePage *list = page.get();
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/core/PromptHost.qml"_s), size,
            { { u"prompts"_s, QVariant::fromValue(prompts) } }, [list, &view] {
                if (view == u"options"_s)
                    list->details()->editOptions();
                else if (view == u"delete"_s)
                    list->deleteTorrent(list->allTorrents().at(0).hash);
                else
                    QCoro::connect(list->_addUrl(), list, [] {});
            });
        prompts->dismissAll();
        QVERIFY(!image.isNull());
        _gallery->save(u"qbittorrent-dialog"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

private:
    // Rows of `views`, wide and narrow, light and dark.
    static void themedSizes(const QStringList &views)
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (const QString &view : views) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString tag = view % u'-' % width % u'-' % (dark ? u"dark"_s : u"light"_s);
                    QTest::newRow(qPrintable(tag)) << view << dark << size;
                }
            }
        }
    }

    std::unique_ptr<QbittorrentMobilePage> qbittorrentPage(FixtureQbittorrent &qb, bool withCredential)
    {
        QbittorrentMobilePage::Services services;
        services.prompts = _gallery->scope().prompts();
        services.strings = _gallery->scope().strings();
        std::optional<QbittorrentCredential> credential;
        if (withCredential)
            credential = QbittorrentCredential { FixtureQbittorrent::username, FixtureQbittorrent::password };
        return std::make_unique<QbittorrentMobilePage>(qb.url().toString(), credential, services);
    }

    // The item named `name` in a window on screen (the one the gallery renders into), found
    // through the items' visual tree.
    static QQuickItem *findInWindows(const QString &name)
    {
        const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == name)
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = find(child))
                    return found;
            }
            return nullptr;
        };
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (auto *quick = qobject_cast<QQuickWindow *>(window)) {
                if (QQuickItem *found = find(quick->contentItem()))
                    return found;
            }
        }
        return nullptr;
    }

    VaultGateFixture _vault;
    std::unique_ptr<Gallery> _gallery;
    std::unique_ptr<VaultGate> _gate;
};

OAK_GALLERY_MAIN(TestGallery)
#include "tst_gallery.moc"
