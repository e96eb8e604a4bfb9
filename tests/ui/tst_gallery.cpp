// Renders every screen with fixture data, wide and narrow, light and dark, into
// build/gallery/<view>-<variant>.png, and checks that what was drawn is the screen asked for.
#include "app/app_scope.h"
#include "app/oakharbor_brand.h"
#include "browser/web_engine_browser_profile.h"
#include "core/await_blocking.h"
#include "demo/demo_homelab.h"
#include "home/home_shell.h"
#include "services/app_storage.h"
#include "gallery.h"
#include "web_profile_folder.h"
#include "home/isolated_tabs_dialog.h"
#include "home/server_settings_dialog.h"
#include "qbittorrent/qbittorrent_details_page.h"
#include "qbittorrent/qbittorrent_mobile_page.h"
#include "support/fixture_qbittorrent.h"
#include "support/manual_clock.h"
#include "support/test_release.h"
#include "support/vault_gate_fixture.h"
#include "update/public_update_gate.h"
#include "vault/credential_editor.h"
#include "vault/device_unlock_services.h"
#include "vault/setup_screen.h"
#include "vault/unlock_screen.h"
#include "vault/vault_dialog.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QQuickItem>
#include <QQuickStyle>
#include <QSettings>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <functional>

OAK_GALLERY_IMPORT_PLUGINS()

using namespace Qt::StringLiterals;

namespace {

// The content of the window the gallery shows just now.
QQuickItem *shownContent()
{
    // Takes the first visible Quick window, hidden ones being passed over, so the result is clear
    // as long as one such window is on screen. With none there, the caller gets null and has to
    // check it.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible())
            return quick->contentItem();
    }
    return nullptr;
}

// Every item drawn below `item`, in the order of the visual tree.
QList<QQuickItem *> visualDescendants(QQuickItem *item)
{
    // Walks depth first: an item comes before its own children, and those before its next sibling.
    // The starting item itself is left out and hidden items are kept, so callers filter by
    // visibility themselves.
    QList<QQuickItem *> found;
    for (QQuickItem *child : item->childItems())
        found << child << visualDescendants(child);
    return found;
}

} // namespace

// One Gallery, with its strings, prompts, dialogs and theme, serves all the tests of this class.
// Each test therefore sets language and theme before it draws, and dismisses the questions it
// asked, so that nothing carries over into the next picture.
class TestGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Quick Controls picks its style when the first QML that imports it loads, so this has
        // to come before anything is rendered.
        QQuickStyle::setStyle(u"Material"_s);
        _gallery = std::make_unique<Gallery>();
        // The gate borrows the strings and prompts of the gallery's scope, which is why the
        // gallery has to exist first.
        _gate = std::make_unique<VaultGate>(
            _vault.services(_gallery->scope().strings(), _gallery->scope().prompts()));
        _gate->start();
        // The root tests draw whatever this gate shows. Waiting here for the setup state gives
        // them a settled screen, and nothing in this class may create a vault in `_vault`, or that
        // state would change.
        QTRY_COMPARE(_gate->state(), VaultGate::State::Setup);
    }

    void cleanupTestCase()
    {
        // The gate goes first because it was built on services that belong to the gallery's scope.
        _gate.reset();
        _gallery.reset();
    }

    void vaultScreens_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("fixture");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // The number picks the state that vaultScreens() builds: 0 to 2 and 6 are setup screens, 3
        // to 5 unlock screens. Seven screens in two themes and two widths make 28 rows.
        const QList<std::pair<QString, int>> screens { { u"setup-step0"_s, 0 }, { u"setup-step1"_s, 1 },
            { u"setup-step1-error"_s, 2 }, { u"unlock"_s, 3 }, { u"unlock-error"_s, 4 },
            { u"unlock-device"_s, 5 }, { u"setup-demo"_s, 6 } };
        for (const auto &[view, fixture] : screens) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    // The tag starts with the view and a dash, and vaultScreens() relies on that
                    // when it cuts the view off again to get the variant.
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
        // The session handed over after a successful setup or unlock is dropped: these rows stop
        // at the screen and never go on into the app.
        const auto accept = [](VaultSession &&) {};
        QVariantMap properties;
        QUrl url;
        // Keeps the screen object alive until the end of the test. The QML properties hold a bare
        // pointer to it, so it has to outlive the rendering.
        std::unique_ptr<QObject> controller;
        if (fixture <= 2 || fixture == 6) {
            auto setup = std::make_unique<SetupScreen>(
                _vault.repository, _vault.settings, *_gallery->scope().prompts(), accept);
            setup->setAddress(fixture == 6 ? u"http://127.0.0.1:40123/"_s : u"192.168.1.20:3000"_s);
            setup->setDemo(fixture == 6);
            // Discovery is replaced by a coroutine that ends at once with an empty list, so no
            // real network is searched and the picture does not depend on the machine it is made
            // on.
            setup->setDiscover(
                [](std::function<void(int, int)>) -> QCoro::Task<QList<DiscoveredServer>> { co_return {}; });
            // Fixtures 1 and 2 show the second step, reached through the screen's own transition.
            // Fixtures 0 and 6 stay on the first one.
            if (fixture >= 1 && fixture <= 2)
                setup->continueSetup();
            // Both entries are the same short word, so a mismatch between them cannot be what is
            // refused. Waiting for the creation to end puts its outcome on the screen before the
            // picture is taken.
            if (fixture == 2) {
                setup->setMaster(u"short"_s);
                setup->setConfirmation(u"short"_s);
                QCoro::waitFor(setup->_create());
            }
            // The pointer is taken before the unique_ptr is moved into `controller`. That is sound
            // because a move changes the owner and leaves the object at its address.
            properties.insert(u"screen"_s, QVariant::fromValue(setup.get()));
            url = QUrl(u"qrc:/qt/qml/Oakharbor/vault/SetupScreenView.qml"_s);
            controller = std::move(setup);
        } else {
            // Stays an empty function except for fixture 5, the one row that offers device unlock.
            DeviceUnlockSource deviceUnlock;
            if (fixture == 5) {
                auto service = std::make_shared<BiometricVaultService>(
                    u"windows"_s, _vault.deviceStore, _vault.authenticator);
                // The lambda holds its own share of the service, so the service lives as long as a
                // copy of this source does, beyond the block it was made in.
                deviceUnlock = [service] { return service; };
            }
            auto unlock = std::make_unique<UnlockScreen>(_vault.repository, deviceUnlock, fixture == 5, accept);
            // The failed attempt is run to its end before rendering. The check on the message
            // matters, since without an error this row would draw the same picture as the plain
            // unlock screen.
            if (fixture == 4) {
                unlock->setPassword(u"not the password"_s);
                QCoro::waitFor(unlock->_unlock());
                QVERIFY(!unlock->errorMessage().isEmpty());
            }
            properties.insert(u"screen"_s, QVariant::fromValue(unlock.get()));
            url = QUrl(u"qrc:/qt/qml/Oakharbor/vault/UnlockScreenView.qml"_s);
            controller = std::move(unlock);
        }
        // What the screen shows besides its picture: the icons of the unlock card, and the
        // master password's helper right under its field.
        QStringList glyphs;
        bool importShown = false;
        std::optional<QRectF> master, help, confirmation;
        // Runs as a callback of render(), while the window is up, and leaves its findings in the
        // variables above for the checks after it. A QVERIFY that fails in here marks the test as
        // failed but returns from the lambda alone, so the code after render() still runs.
        const auto inspect = [&] {
            QQuickItem *content = shownContent();
            QVERIFY(content);
            for (QQuickItem *item : visualDescendants(content)) {
                // An item counts as visible in Qt Quick only if its ancestors are visible too, so
                // this also drops the contents of hidden containers.
                if (!item->isVisible())
                    continue;
                // Reading a property that an item does not have gives an invalid variant, so items
                // without a glyph pass through here without harm.
                const QVariant glyph = item->property("glyph");
                if (glyph.isValid() && !glyph.toString().isEmpty())
                    glyphs.append(glyph.toString());
                // The items sit in different parents. Only in scene coordinates can their edges be
                // compared with each other.
                const QRectF box = item->mapRectToScene(item->boundingRect());
                if (item->objectName() == u"importButton")
                    importShown = true;
                // The boxes stay empty optionals when a field is not drawn, which the checks below
                // tell apart from a box at the origin.
                if (item->objectName() == u"masterField")
                    master = box;
                else if (item->objectName() == u"masterHelp")
                    help = box;
                else if (item->objectName() == u"confirmationField")
                    confirmation = box;
            }
        };
        const QImage image = _gallery->render(url, size, properties, inspect);
        QVERIFY(!image.isNull());
        // The variant is the row's tag without the view and its dash: for the view
        // "setup-step1-error" the tag "setup-step1-error-wide-dark" leaves "wide-dark".
        _gallery->save(view, QString::fromLatin1(QTest::currentDataTag()).mid(view.size() + 1), image);
        // The demo's setup leads on with Continue alone: nothing to import into a throwaway vault.
        QCOMPARE(importShown, fixture == 0);
        // All three unlock rows need both lock icons, while the fingerprint has to be there for
        // fixture 5 and absent for 3 and 4. The list of icons found is printed if one is missing.
        if (fixture >= 3 && fixture <= 5) {
            QVERIFY2(glyphs.contains(u"lock"_s) && glyphs.contains(u"lock-open"_s), qPrintable(glyphs.join(u' ')));
            QCOMPARE(glyphs.contains(u"fingerprint"_s), fixture == 5);
        } else if (fixture >= 1 && fixture <= 2) {
            // The optionals are tested first because the next line dereferences them.
            QVERIFY(master && help && confirmation);
            // The bottom of a QRectF is its real edge, top plus height, so boxes that just touch
            // pass. With a field from 100 to 156, a helper from 156 to 176 is accepted if the
            // confirmation starts at 176 or lower down.
            QVERIFY(help->top() >= master->bottom() && help->bottom() <= confirmation->top());
        }
    }

    void root_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // Four languages, two themes and two widths make 16 rows. Here the tag is the variant
        // alone, so root() uses it for the file name uncut.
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
        // The image is measured in device pixels and the requested size in logical ones. At a
        // ratio of 2, a request of 400 by 800 has to give an image of 800 by 1600.
        QCOMPARE(image.size(), size * image.devicePixelRatio());
        _gallery->save(u"root"_s, QString::fromLatin1(QTest::currentDataTag()), image);

        // The page background is the brand's scaffold colour of that theme.
        const BrandTheme brand = dark ? OakharborBrand::darkTheme() : OakharborBrand::lightTheme();
        // Samples a pixel close to the top left corner, so the check holds only while the page
        // draws nothing there. rgb() leaves transparency out of the comparison.
        QCOMPARE(image.pixelColor(4, 4).rgb(), brand.background.rgb());
    }

    void prompts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // The kinds are 0 for a choice, 1 for a confirmation and 2 for the choice of account;
        // prompts() branches on these numbers, with 1 as its fallback.
        for (const auto &[name, kind] : { std::pair { u"choose"_s, 0 }, { u"confirm"_s, 1 }, { u"accounts"_s, 2 } }) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString tag = name % u'-' % width % u'-' % (dark ? u"dark"_s : u"light"_s);
                    QTest::newRow(qPrintable(tag)) << kind << dark << size;
                }
            }
        }
    }

    // The dialogs of the prompt host: the choice of detected dashboards, a confirmation, and the
    // choice of account for a page with several.
    void prompts()
    {
        QFETCH(int, kind);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        PromptService *prompts = _gallery->scope().prompts();
        // The question is asked from the callback, when the prompt host is already loaded, and the
        // picture is taken with it open. The answers go to empty handlers, since the picture is
        // all this test needs.
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/core/PromptHost.qml"_s), size,
            { { u"prompts"_s, QVariant::fromValue(prompts) } }, [prompts, kind] {
                PromptRequest::Question question;
                if (kind == 0) {
                    question.title = u"detected_servers"_s;
                    question.options = { u"Homepage"_s, u"nas.local"_s };
                    question.optionDetails = { u"http://192.168.1.20:3000/"_s, u"http://nas.local:3000/"_s };
                    // Connected and not awaited: nobody answers while the picture is made, so
                    // waiting for the answer here would keep render() from going on.
                    QCoro::connect(prompts->chooseOne(question), prompts, [](std::optional<int>) {});
                } else if (kind == 2) {
                    // Three accounts for one address: a plain user name, one in the form of a mail
                    // address, and one with no user name that can be told apart only by its own
                    // name. The question is built by the code the bridge uses, so the picture
                    // shows its real wording.
                    VaultCredential family { u"1"_s, u"Jellyfin"_s, u"http://192.168.1.20:8096"_s, u"family"_s, u"pw"_s, {} };
                    VaultCredential admin = family;
                    admin.username = u"admin@home.lan"_s;
                    VaultCredential pin = family;
                    pin.name = u"Jellyfin (PIN)"_s;
                    pin.username.clear();
                    QCoro::connect(prompts->chooseOne(CredentialBridge::_accountQuestion({ family, admin, pin })), prompts,
                        [](std::optional<int>) {});
                } else {
                    question.title = u"delete_credential"_s;
                    question.message = u"“Plex” will be permanently removed from the vault."_s;
                    question.acceptText = u"delete"_s;
                    question.destructive = true;
                    QCoro::connect(prompts->confirm(question), prompts, [](bool) {});
                }
            });
        // The prompt service is shared by all the tests. A question left open here would still be
        // waiting when the next test draws.
        prompts->dismissAll();
        QVERIFY(!image.isNull());
        _gallery->save(u"prompt"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

    // A click on an option answers with that option, through the real prompt view: the scripted
    // prompts of the other tests never pass through it.
    void chooseOneAnswersTheClickedOption()
    {
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(false);
        PromptService *prompts = _gallery->scope().prompts();
        // A separate flag is needed because an empty optional is itself a possible answer:
        // `answer` alone could not tell a dismissed question from one that is still open.
        bool answered = false;
        std::optional<int> answer;
        _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/core/PromptHost.qml"_s), Gallery::wide,
            { { u"prompts"_s, QVariant::fromValue(prompts) } }, [&] {
                PromptRequest::Question question;
                question.title = u"detected_servers"_s;
                question.options = { u"Homepage"_s, u"nas.local"_s };
                // The handler writes to locals of this test by reference, so the question has to
                // be over before the function returns. The wait for the click and dismissAll() see
                // to that.
                QCoro::connect(prompts->chooseOne(question), prompts, [&](std::optional<int> chosen) {
                    answer = chosen;
                    answered = true;
                });
                QQuickWindow *window = nullptr;
                for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
                    if (auto *quick = qobject_cast<QQuickWindow *>(candidate); quick && quick->isVisible())
                        window = quick;
                }
                QVERIFY(window);
                // The option is found by the data of its list row, because delegates have no name
                // here. An item without `modelData` gives an empty string and does not match.
                QQuickItem *option = nullptr;
                const std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
                    if (item->property("modelData").toString() == u"nas.local")
                        option = item;
                    for (QQuickItem *child : item->childItems())
                        find(child);
                };
                // The comma expression searches again on every poll until the option turns up,
                // since the delegates come into being only some time after the question was asked.
                QTRY_VERIFY((find(window->contentItem()), option != nullptr));
                QTest::qWait(400); // the dialog's opening transition
                // The centre is worked out after the wait, because the dialog may still move or
                // grow during its transition and the click would then miss. Scene coordinates are
                // the window's own, which is what mouseClick expects.
                const QPointF centre = option->mapToScene(QPointF(option->width() / 2, option->height() / 2));
                QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
                // Waits inside the callback, while the window is still there to deliver the click
                // and its answer.
                QTRY_VERIFY(answered);
            });
        prompts->dismissAll();
        // Checked once more because a failure inside the callback leaves only the callback, and
        // the test would otherwise go on to compare an answer that never came.
        QVERIFY(answered);
        // "nas.local" is the second of the two options, so its index is 1. A click that reached
        // the first row would give 0.
        QCOMPARE(answer, std::optional<int>(1));
    }

    void updateScreens_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // Six kinds in two themes and two widths make 24 rows. Apart from the two dialogs, a kind
        // is also the tail of the message key that updateScreens() builds.
        for (const QString &kind : { u"dialog"_s, u"dialog-long-notes"_s, u"current"_s, u"incompatible"_s,
                 u"unavailable"_s, u"open-failed"_s }) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString tag = kind % u'-' % width % u'-' % (dark ? u"dark"_s : u"light"_s);
                    QTest::newRow(qPrintable(tag)) << kind << dark << size;
                }
            }
        }
    }

    // The update gate's dialogs, made by the gate itself: the announcement of a newer release
    // and the short results of a check the user asked for.
    void updateScreens()
    {
        QFETCH(QString, kind);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        // The order of these locals matters: they are destroyed in reverse, so the gate goes
        // before the settings it points to, and the settings are written out before their folder
        // is removed.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
        PublicUpdateGate::Services services;
        services.preferences = &settings;
        services.prompts = _gallery->scope().prompts();
        services.strings = _gallery->scope().strings();
        services.service.site = UpdateSite::fromAuthority(u"oakharbor.app"_s);
        // The gate is built and never started here. It serves as the maker of the dialogs, so no
        // check is run for these pictures.
        PublicUpdateGate gate(std::move(services));

        PublicUpdate update { u"1.4.0"_s, 41,
            u"• The vault locks after inactivity, also while the window is minimised.\n"
            u"• Faster start with many tabs.\n• The torrent list keeps its sorting."_s,
            QUrl(u"https://oakharbor.app/download?platform=linux&version=1.4.0#linux"_s) };
        // Lines are added until the text has at least 3900 characters. With 61 characters for the
        // numbers 1 to 9 and 62 from 10 on, 63 lines give 3897 and the 64th ends the loop at 3959.
        // Trimming then takes off the last line break.
        if (kind == u"dialog-long-notes") {
            QString notes;
            for (int line = 1; notes.size() < 3900; ++line)
                notes += u"• Change number "_s + QString::number(line) + u" of this long release, described in a line.\n"_s;
            update.notes = notes.trimmed();
        }
        PromptService *prompts = _gallery->scope().prompts();
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/core/PromptHost.qml"_s), size,
            { { u"prompts"_s, QVariant::fromValue(prompts) } }, [&] {
                // Both dialog kinds go through the announcement and differ in their notes alone.
                // The others become a message key, with dashes turned to underscores:
                // "open-failed" asks for "update_open_failed". The replacement works on a copy
                // because replace() changes the string it is called on.
                if (kind.startsWith(u"dialog")) {
                    QCoro::connect(prompts->confirm(gate._updateQuestion(update)), prompts, [](bool) {});
                } else {
                    QCoro::connect(gate._message(u"update_"_s + QString(kind).replace(u'-', u'_')), prompts, [] {});
                }
            });
        prompts->dismissAll();
        QVERIFY(!image.isNull());
        _gallery->save(u"update"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

    void updateCheckButton_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // Two states of the button, two themes and two widths make 8 rows.
        for (const bool checking : { false, true }) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString tag = (checking ? u"checking"_s : u"idle"_s) % u'-' % width % u'-'
                        % (dark ? u"dark"_s : u"light"_s);
                    QTest::newRow(qPrintable(tag)) << checking << dark << size;
                }
            }
        }
    }

    // The check button in the title row of the settings dialog, idle and while its check runs.
    void updateCheckButton()
    {
        QFETCH(bool, checking);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        // Declared before the button because the button's check waits on a signal of this object
        // and refers to it. Until that signal comes the check stays suspended, which holds the
        // busy state still for the picture.
        TestRelease release; // the check ends when it is released
        PublicUpdateCheckButton controller([&release]() -> QCoro::Task<> {
            co_await qCoro(&release, &TestRelease::released);
        });
        if (checking)
            controller.press();
        // In both cases the state has to be right at once: a press must show as checking without a
        // turn of the event loop.
        QCOMPARE(controller.checking(), checking);
        // The preview is loaded from the source tree and not from the program's resources, so the
        // folder compiled in as OAK_UI_SOURCE_DIR has to exist when the test runs.
        const QImage image = _gallery->render(
            QUrl::fromLocalFile(QStringLiteral(OAK_UI_SOURCE_DIR "/UpdateCheckButtonPreview.qml")), size,
            { { u"controller"_s, QVariant::fromValue(&controller) } });
        // Lets the suspended check finish while the button and the release object both still
        // exist. In the idle rows nothing is waiting and the next line passes at once.
        release.release();
        QTRY_VERIFY(!controller.checking());
        QVERIFY(!image.isNull());
        _gallery->save(u"update-button"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

    // Under the program's root the gate starts its check once the first frame is drawn, and
    // attaches itself to the window for the check buttons of dialogs.
    void updateGateStartsAfterFirstFrame()
    {
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(false);
        // A fresh folder means the settings start out empty, so a time of the last check found at
        // the end can only come from this run.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
        PublicUpdateGate::Services services;
        services.preferences = &settings;
        services.prompts = _gallery->scope().prompts();
        services.strings = _gallery->scope().strings();
        // Nobody listens there: the automatic check ends quietly as unavailable.
        services.service.site = UpdateSite::fromAuthority(u"127.0.0.1:9"_s);
        PublicUpdateGate gate(std::move(services));
        // Building the gate must not start anything. Without this check, the wait during rendering
        // would also pass for a gate that had started too early.
        QVERIFY(!gate.started());
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/app/VelmoraApp.qml"_s), Gallery::wide,
            { { u"vaultGate"_s, QVariant::fromValue(_gate.get()) }, { u"updateGate"_s, QVariant::fromValue(&gate) } },
            [&gate] { QTRY_VERIFY(gate.started()); });
        QVERIFY(!image.isNull());
        // The check has to be over before the locals go, since it works with the settings and the
        // gate.
        QTRY_VERIFY(!gate.running());
        // The time of the check is stored even though no server could be reached. An empty store
        // would fail this comparison.
        QVERIFY(AppStorage(settings).loadUpdateLastCheck() > 0);
    }

    void credentialDialogs_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // Six views in two themes and two widths make 24 rows. The views starting with "editor"
        // also open the vault dialog, which lies beneath the editor.
        for (const QString &view : { u"save-prompt"_s, u"vault-empty"_s, u"vault-credentials"_s, u"vault-http"_s,
                 u"editor-add"_s, u"editor-edit-error"_s }) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString tag = view % u'-' % width % u'-' % (dark ? u"dark"_s : u"light"_s);
                    QTest::newRow(qPrintable(tag)) << view << dark << size;
                }
            }
        }
    }

    // The question after a login, the vault dialog (a box from 600 pixels, full screen below)
    // empty, with credentials and on a plain-http page, and the credential editor adding and
    // editing with an error, each over the dialog it comes from.
    void credentialDialogs()
    {
        QFETCH(QString, view);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        AppScope &scope = _gallery->scope();
        // The session is put together in memory with a random key and salt and never passes
        // through the repository, so no vault has to be created for these pictures.
        VaultSession session;
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
        // The first entry lists the origin of the https page below besides its own, different
        // address, so it belongs to that page through the list. The empty view keeps the session
        // without entries.
        if (view != u"vault-empty") {
            session.data.credentials = {
                { u"1"_s, u"qBittorrent"_s, u"http://192.168.1.10:8080"_s, u"admin"_s, u"pw"_s,
                    { u"https://nas.tail1234.ts.net"_s } },
                { u"2"_s, u"Jellyfin"_s, u"http://192.168.1.20:8096"_s, u"family"_s, u"pw"_s, {} },
                { u"3"_s, u"Immich"_s, u"https://photos.example.org"_s, u"anne.marie.longname@example.org"_s, u"pw"_s, {} },
                { u"4"_s, u"Nextcloud"_s, u"https://cloud.example.org"_s, u"anne"_s, u"pw"_s, {} },
            };
        }
        const QString page = view == u"vault-http" ? u"http://media.example.com/login"_s
                                                    : u"https://nas.tail1234.ts.net/login"_s;
        VaultDialog::Services services;
        services.repository = &_vault.repository;
        services.prompts = scope.prompts();
        services.dialogs = scope.dialogs();
        services.strings = scope.strings();
        // Both are declared outside the callback because the picture is taken after the callback
        // has returned, and the dialogs must still exist then.
        std::unique_ptr<VaultDialog> dialog;
        std::unique_ptr<CredentialEditor> editor;
        // The question after a login is drawn by the prompt host and everything else by the dialog
        // host. The page to load and the name and value of its one property therefore all hang on
        // this flag.
        const bool prompt = view == u"save-prompt";
        const QUrl url(prompt ? u"qrc:/qt/qml/Oakharbor/core/PromptHost.qml"_s
                              : u"qrc:/qt/qml/Oakharbor/app/DialogHostView.qml"_s);
        const QVariantMap properties { { prompt ? u"prompts"_s : u"dialogs"_s,
            prompt ? QVariant::fromValue(scope.prompts()) : QVariant::fromValue(scope.dialogs()) } };
        const QImage image = _gallery->render(url, size, properties, [&] {
            if (prompt) {
                PromptRequest::Question question;
                question.title = u"save_password_question"_s;
                question.message = scope.strings()->format(u"detected_login"_s, { { u"host"_s, u"192.168.1.10"_s } });
                question.acceptText = u"save"_s;
                question.rejectText = u"not_now"_s;
                question.acceptFocused = true;
                QCoro::connect(scope.prompts()->confirm(question), scope.prompts(), [](bool) {});
                return;
            }
            dialog = std::make_unique<VaultDialog>(services, session, page,
                QSet<QString> { normalizedOrigin(page) }, [](VaultCredential) -> QCoro::Task<bool> { co_return true; });
            // Showing is connected and not awaited: nobody closes the dialog while it is drawn, so
            // a wait here would hold up the picture.
            QCoro::connect(scope.dialogs()->show(dialog.get()), dialog.get(), [] {});
            if (view.startsWith(u"editor")) {
                // Gives the vault dialog time to come up first, so that the editor lies over it as
                // it does in use.
                QTest::qWait(100);
                const bool editing = view == u"editor-edit-error";
                // A credential handed in makes the editor edit that entry. Without one it adds a
                // new entry for the origin of the page.
                editor = std::make_unique<CredentialEditor>(
                    editing ? std::optional(session.data.credentials.first()) : std::nullopt,
                    normalizedOrigin(page));
                // A name of nothing but spaces is submitted before the editor is shown, so the
                // error is already in its first frame.
                if (editing) {
                    editor->setName(u"   "_s);
                    editor->submit();
                }
                QCoro::connect(scope.dialogs()->show(editor.get()), editor.get(), [] {});
            }
        });
        // Ends the open question first. Then the editor goes before the dialog it lies on, the
        // reverse of the order in which they were shown.
        scope.prompts()->dismissAll();
        editor.reset();
        dialog.reset();
        QVERIFY(!image.isNull());
        _gallery->save(u"credentials"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

    void settingsDialogs_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (const QString &view : { u"settings"_s, u"settings-error"_s, u"settings-confirm"_s, u"settings-display"_s,
                 u"isolated"_s, u"settings-certificates"_s }) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] :
                    { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString tag = view % u'-' % width % u'-' % (dark ? u"dark"_s : u"light"_s);
                    QTest::newRow(qPrintable(tag)) << view << dark << size;
                }
            }
        }
    }

    // The settings dialog (a box up to 620 pixels from 600 pixels of width, full screen below),
    // with an address error, with the question before automatic unlock over it, and the
    // isolated-tabs dialog.
    void settingsDialogs()
    {
        QFETCH(QString, view);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        AppScope &scope = _gallery->scope();
        // Holds either of the two kinds of dialog through their common base, outside the callback
        // so that it lives until the picture is taken.
        std::unique_ptr<DialogController> dialog;
        // This preview takes both the dialogs and the prompts, because one view shows a question
        // lying over the settings dialog and a host for only one of them could not draw that.
        const QImage image = _gallery->render(
            QUrl::fromLocalFile(QStringLiteral(OAK_UI_SOURCE_DIR "/DialogsPreview.qml")), size,
            { { u"dialogs"_s, QVariant::fromValue(scope.dialogs()) }, { u"prompts"_s, QVariant::fromValue(scope.prompts()) } },
            [&] {
                if (view == u"isolated") {
                    dialog = std::make_unique<IsolatedTabsDialog>(
                        QList<BrowserTab> { { u"1"_s, u"Sonarr"_s, u"http://192.168.1.20:8989/calendar"_s, false },
                            { u"2"_s, u"Jellyfin"_s, u"https://jellyfin.tail1234.ts.net/web/index.html#!/home.html"_s, false },
                            { u"3"_s, u"Unraid"_s, u"http://tower.local/Dashboard"_s, false } },
                        [](BrowserTab) -> QCoro::Task<bool> { co_return false; });
                } else {
                    ServerSettingsDialog::Initial initial;
                    initial.homeUrl = u"https://nas.tail1234.ts.net/"_s;
                    initial.experience.localHomeUrl = u"http://192.168.1.10:3000/"_s;
                    initial.experience.automaticNetwork = true;
                    initial.version = u"0.1.0+1"_s;
                    // Both fingerprints are 64 characters long, the second made of 16 characters
                    // repeated four times, so the rows show how text of that length fits.
                    if (view == u"settings-certificates")
                        initial.trustedCertificates = { { u"https://192.168.1.5:8006"_s, QString(64, u'a') },
                            { u"https://nas.tail1234.ts.net"_s, u"0123456789abcdef"_s.repeated(4) } };
                    // Kept under its own type until the address has been set and saved, as the
                    // base class pointer it is moved to below does not give access to those
                    // methods.
                    auto settings = std::make_unique<ServerSettingsDialog>(initial,
                        ServerSettingsDialog::Services { scope.prompts(), scope.locale(), scope.theme() });
                    // An ftp address is saved before the dialog is shown, so its refusal is
                    // already there when the dialog is drawn.
                    if (view == u"settings-error") {
                        settings->setServerAddress(u"ftp://nas.local"_s);
                        settings->save();
                    }
                    dialog = std::move(settings);
                }
                QCoro::connect(scope.dialogs()->show(dialog.get()), dialog.get(), [] {});
                // Switching on automatic unlock brings up its question, so the dialog needs a
                // moment to come up underneath. The cast gets back the settings type behind the
                // base pointer.
                if (view == u"settings-confirm") {
                    QTest::qWait(100);
                    qobject_cast<ServerSettingsDialog *>(dialog.get())->setAutomaticUnlock(true);
                }
                if (view == u"settings-display") {
                    // The end of the dialog: the display profile and the hibernation delay.
                    QTest::qWait(100);
                    // Popups hang only in the item tree, out of findChild's reach.
                    const std::function<QQuickItem *(QQuickItem *)> body = [&body](QQuickItem *item) -> QQuickItem * {
                        if (item->objectName() == u"settingsBody")
                            return item;
                        for (QQuickItem *child : item->childItems()) {
                            if (QQuickItem *found = body(child))
                                return found;
                        }
                        return nullptr;
                    };
                    // Looks through all the windows, skipping those that are not Quick windows,
                    // and scrolls the body found to its end.
                    for (QWindow *window : QGuiApplication::topLevelWindows()) {
                        auto *quick = qobject_cast<QQuickWindow *>(window);
                        if (QQuickItem *found = quick ? body(quick->contentItem()) : nullptr) {
                            // The furthest scroll position is the content's height less the
                            // visible height: 1500 in a body of 900 gives 600. If the content is
                            // shorter, say 500, the result is -400 and the maximum keeps it at 0.
                            const qreal end = found->property("contentHeight").toReal() - found->height();
                            found->setProperty("contentY", qMax(0.0, end));
                        }
                    }
                }
            });
        // The question is ended before the dialog that asked it is destroyed.
        scope.prompts()->dismissAll();
        dialog.reset();
        QVERIFY(!image.isNull());
        _gallery->save(view, QString::fromLatin1(QTest::currentDataTag()).mid(view.size() + 1), image);
    }

    void qbittorrentList_data()
    {
        // Five views give 20 rows; the row tags and columns come from themedSizes().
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
        // The torrents are put in before the server starts, so the first load of the page already
        // sees them. The empty view leaves the fixture as it was made.
        if (view != u"empty"_s)
            qb.torrents() = FixtureQbittorrent::sample();
        QVERIFY(qb.start());
        // The credentials view gets a page without a login; the other views sign in with the
        // fixture's own.
        auto page = qbittorrentPage(qb, view != u"credentials"_s);
        page->start();
        QTRY_VERIFY(!page->loading());
        // The history is built from real refreshes of the page, so it can be filled only after the
        // first load is done.
        if (view == u"loaded"_s)
            fillSpeedHistory(qb, *page);
        // Two long presses on different torrents, so the picture shows a selection of more than
        // one, with an unselected row between the two in the sample's order.
        if (view == u"selection"_s) {
            page->longPress(qb.torrents().at(0).hash);
            page->longPress(qb.torrents().at(2).hash);
        } else if (view == u"error"_s) {
            // The failure is set up after the first load has ended, so this is a refresh that goes
            // wrong on a page that already worked. refresh() does not wait for the reply, hence
            // the poll for the error.
            qb.fail(u"/api/v2/sync/maindata"_s, 500);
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
        themedSizes({ u"overview"_s, u"files"_s, u"trackers"_s, u"no-trackers"_s, u"menu"_s });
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
        // The list has to be loaded before a torrent can be tapped, and the details have to be
        // loaded before they are drawn; otherwise the picture would catch a loading state.
        QTRY_VERIFY(!page->loading());
        // The last sample torrent has no trackers.
        page->tap(qb.torrents().at(view == u"no-trackers"_s ? 3 : 0).hash);
        QTRY_VERIFY(page->details() && page->details()->detailsLoaded());
        // "trackers" and "no-trackers" both end in the same word and share tab 2, "files" is tab
        // 1, and "overview" and "menu" fall to tab 0.
        const int tab = view == u"files"_s ? 1 : view.endsWith(u"trackers"_s) ? 2 : 0;
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/qbittorrent/QbittorrentMobilePageView.qml"_s),
            size, { { u"page"_s, QVariant::fromValue(page.get()) } }, [tab, &view] {
                // The tab is switched in the loaded view and not on the page object, so the tabs
                // must already exist: this can only run from the callback.
                QQuickItem *tabs = findInWindows(u"detailsTabs"_s);
                QVERIFY(tabs);
                tabs->setProperty("currentIndex", tab);
                if (view == u"menu"_s) {
                    QQuickItem *button = findInWindows(u"advancedButton"_s);
                    QVERIFY(button);
                    // Sends the button's clicked signal directly, which runs its handler without
                    // needing the button's position or a mouse event.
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
        // The details are opened for all three views, although only the options question needs
        // them, so the rows share one preparation.
        page->tap(qb.torrents().at(0).hash);
        QTRY_VERIFY(page->details() && page->details()->detailsLoaded());
        PromptService *prompts = _gallery->scope().prompts();
        QbittorrentMobilePage *list = page.get();
        // The torrent page itself is not drawn. It was given the same prompt service that this
        // host shows, so its questions appear here on their own.
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/core/PromptHost.qml"_s), size,
            { { u"prompts"_s, QVariant::fromValue(prompts) } }, [list, &view] {
                if (view == u"options"_s)
                    list->details()->editOptions();
                else if (view == u"delete"_s)
                    list->deleteTorrent(list->allTorrents().at(0).hash);
                else
                    QCoro::connect(list->_addUrl(), list, [] {});
            });
        // Ends the open question while the page that asked it still exists, since the page is
        // destroyed when this function returns.
        prompts->dismissAll();
        QVERIFY(!image.isNull());
        _gallery->save(u"qbittorrent-dialog"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

    // The demo's dashboard in the shell's home tab, on the real web engine: the page the program
    // serves with --demo, read from its services.yaml.
    void demoDashboard()
    {
        // The agent and the qBittorrent of the demo stay off: this picture needs the dashboard
        // page alone.
        DemoHomelab::Options options;
        options.startAgent = false;
        options.startQbittorrent = false;
        DemoHomelab demo(options);
        // A vault of its own, because creating one in `_vault` would take the shared gate's
        // fixture out of the empty state that the setup pictures rest on.
        VaultGateFixture vault;
        {
            // Creates a vault and stores its session for automatic unlock, so the gate can open
            // without anyone typing a password. The inner block drops this session as soon as it
            // is stored.
            const VaultSession session = awaitBlocking(vault.repository.create(u"a long master password"_s));
            awaitBlocking(AutomaticVaultService(vault.automaticStore).enable(session));
        }
        AppStorage storage(vault.settings);
        // The stored session alone is not enough; the setting that allows automatic unlock is
        // saved as well. Both writes have to be done before the gate starts, as must the saved tab
        // that points at the demo's dashboard.
        QVERIFY(storage.saveAutomaticUnlockEnabled(true));
        QVERIFY(storage.save(demo.dashboardUrl(), u"t1"_s, { BrowserTab { u"t1"_s, u"Tab"_s, demo.dashboardUrl(), true } }));
        WebProfileFolder profileDir;
        auto profile = std::make_unique<WebEngineBrowserProfile>(profileDir.filePath(u"browser"_s));
        // The gate's panes come from the profile's factory, so the profile has to live longer than
        // the gate.
        auto gate = std::make_unique<VaultGate>(_gallery->gateServices(vault, profile->paneFactory()));
        QQuickWindow window;
        window.resize(Gallery::wide);
        std::unique_ptr<QObject> root = _gallery->showApp(window, gate.get());
        QVERIFY(root);
        gate->start();
        // These waits allow 15 seconds in place of the usual 5 of Qt Test, since they take in the
        // unlock and the loading of a page by the web engine.
        QTRY_COMPARE_WITH_TIMEOUT(gate->state(), VaultGate::State::Unlocked, 15000);
        auto *shell = qobject_cast<HomeShell *>(gate->shell());
        QVERIFY(shell);
        // This title is the page's own, while the saved tab was called "Tab". Seeing it proves
        // that the dashboard was really loaded.
        QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"Demo homelab"_s, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!shell->currentLoading(), 15000);
        for (const bool dark : { false, true }) {
            _gallery->setDark(dark);
            for (const auto &[width, size] : { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                window.resize(size);
                // A fixed wait, because neither the new size nor the new theme is reported back
                // once the web page has been laid out and painted again.
                QTest::qWait(700);
                _gallery->save(u"demo-dashboard"_s, width % u'-' % (dark ? u"dark"_s : u"light"_s), window.grabWindow());
            }
        }
        // Taken apart from the outside in: the QML first, as it refers to the gate, then the gate
        // with its panes, then the profile, and the profile's folder last.
        root.reset();
        _gallery->setDark(false);
        // The engine writes its network state when the profile goes: let it, before its folder goes.
        gate.reset();
        profile.reset();
        profileDir.release();
    }

private:
    // Rows of `views`, wide and narrow, light and dark.
    static void themedSizes(const QStringList &views)
    {
        // These calls act on the data table of the test that is running, which is why a shared
        // helper can fill it. The column names have to match the QFETCH lines of the torrent tests
        // exactly.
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

    // Ten minutes of refreshes whose speeds rise and fall, for the speed graph.
    void fillSpeedHistory(FixtureQbittorrent &qb, QbittorrentMobilePage &page)
    {
        // 21 refreshes, 30 seconds apart on the manual clock, span 600 seconds from the first to
        // the last without any real waiting.
        for (int n = 0; n <= 20; ++n) {
            // The download speed swings between 400000 and 2200000 and starts at 1300000, where
            // the sine is 0. The upload below swings between 150000 and 390000 and starts at its
            // top. Dividing by 3.0 and 2.0 keeps fractions, which whole numbers would cut to
            // steps.
            qb.torrents()[0].downloadSpeed = 400000 + qint64(900000 * (1 + std::sin(n / 3.0)));
            qb.torrents()[1].uploadSpeed = 150000 + qint64(120000 * (1 + std::cos(n / 2.0)));
            // The clock has to move before the refresh, or all the samples would carry the same
            // time. It is shared by the torrent tests and not set back, so a later page starts at
            // a later time.
            _speedClock.advanceMillis(30000);
            // Each refresh is waited for, so it reads the speeds set just above and not those of
            // the next round.
            awaitBlocking(page._refresh(true));
        }
    }

    // Makes a page for the fixture server, which the callers have started beforehand because its
    // address goes into the page. The page borrows the prompts, strings and clock from this class,
    // and without a credential it gets an empty optional.
    std::unique_ptr<QbittorrentMobilePage> qbittorrentPage(FixtureQbittorrent &qb, bool withCredential)
    {
        QbittorrentMobilePage::Services services;
        services.prompts = _gallery->scope().prompts();
        services.strings = _gallery->scope().strings();
        services.clock = &_speedClock;
        std::optional<QbittorrentCredential> credential;
        if (withCredential)
            credential = QbittorrentCredential { FixtureQbittorrent::username, FixtureQbittorrent::password };
        return std::make_unique<QbittorrentMobilePage>(qb.url().toString(), credential, services);
    }

    // The item named `name` in a window on screen (the one the gallery renders into), found
    // through the items' visual tree.
    static QQuickItem *findInWindows(const QString &name)
    {
        // A std::function so that the search can call itself. It goes depth first and stops at the
        // first match.
        const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == name)
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = find(child))
                    return found;
            }
            return nullptr;
        };
        // Hidden windows are searched as well, so a name has to be unique among all the windows
        // that exist at the time.
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (auto *quick = qobject_cast<QQuickWindow *>(window)) {
                if (QQuickItem *found = find(quick->contentItem()))
                    return found;
            }
        }
        // Callers have to check for null, which also comes back when the item has not been created
        // yet.
        return nullptr;
    }

    // Declared first so that it is destroyed last: the gate is built on services that come from
    // this fixture.
    VaultGateFixture _vault;
    std::unique_ptr<Gallery> _gallery;
    // Moves only when fillSpeedHistory() advances it, so the time axis of the speed graph does not
    // depend on how fast the test runs.
    ManualClock _speedClock;
    std::unique_ptr<VaultGate> _gate;
};

OAK_GALLERY_MAIN(TestGallery)
#include "tst_gallery.moc"
