// The transfer's screens and dialogs with fixture data, wide and narrow, light and dark, into
// build/gallery/transfer-<view>-<variant>.png: the page, the content dialog, the code with its
// countdown, the import dialog (a configuration that changes the mappings, the tabs and the
// lock), the scanning entry, and the setup screen's import.
#include "app/app_scope.h"
#include "core/await_blocking.h"
#include "gallery.h"
#include "platform/fake_network_interfaces.h"
#include "support/vault_gate_fixture.h"
#include "transfer/transfer_test_support.h"
#include "vault/setup_screen.h"
#include "vault/vault_transfer_page.h"

#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Renders each screen and dialog of the vault transfer with fixture data and saves one image per
// view, width and theme. A data row picks the view; screens() builds either the setup screen or
// the transfer page around one shared vault, and render() shows it in the preview QML, runs the
// row's steps and takes the picture. Answers are queued in the shared dialog host before the
// action that opens the dialogs, and the dialog left unanswered is the one pictured.
OAK_GALLERY_IMPORT_PLUGINS()

using namespace Qt::StringLiterals;

namespace {

const QString master = u"correct horse battery"_s;

VaultTransferBundle sampleBundle()
{
    VaultTransferBundle bundle;
    // The first entry has the same address as the local side of the service mapping below, so the
    // two belong together in the import.
    bundle.credentials = { { u"1"_s, u"Plex"_s, u"http://192.168.1.10:32400"_s, u"admin"_s, u"pw"_s, {} },
        { u"2"_s, u"qBittorrent"_s, u"http://192.168.1.10:8080"_s, u"admin"_s, u"pw"_s, {} },
        { u"3"_s, u"Jellyfin"_s, u"https://media.example.ts.net"_s, u"anna"_s, u"pw"_s, {} } };
    bundle.homepageAgent = HomepageAgentConnection { u"https://nas.example.ts.net:3001"_s, {}, u"token"_s };
    VelmoraTransferConfiguration configuration;
    configuration.homeUrl = u"https://nas.example.ts.net/"_s;
    configuration.tabs = { { u"1"_s, u"Home"_s, u"https://nas.example.ts.net/"_s, true },
        { u"2"_s, u"Plex"_s, u"http://192.168.1.10:32400/web"_s, false } };
    configuration.serviceMappings
        = { { u"m"_s, u"Plex"_s, u"http://192.168.1.10:32400"_s, u"https://plex.example.ts.net"_s } };
    // The configuration must be set here: the import row changes its homeUrl through the optional
    // without checking it.
    bundle.configuration = configuration;
    return bundle;
}

} // namespace

class TestTransferGallery : public QObject
{
    Q_OBJECT

private:
    VaultGateFixture _vault;
    FakeNetworkInterfaces _interfaces;
    std::unique_ptr<Gallery> _gallery;
    VaultSession _session;
    // Answers the steps each row scripts; the last dialog stays open for the picture.
    ScriptedDialogHost _dialogs;

    // Hands out pointers to the fixture's members, which outlive the page or setup screen made in
    // screens(). It reads the gallery's scope, so it works only after initTestCase() has made the
    // gallery.
    VaultTransferServices services()
    {
        VaultTransferServices services;
        services.preferences = &_vault.settings;
        services.prompts = _gallery->scope().prompts();
        services.dialogs = &_dialogs;
        services.interfaces = &_interfaces;
        // The loopback address keeps the transfer on this machine, whatever networks it has.
        services.options.address = QHostAddress(QHostAddress::LocalHost);
        return services;
    }

    void render(const QString &name, QSize size, bool dark, QVariantMap properties,
        const std::function<void()> &afterShow = {})
    {
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        // The map is the function's own copy, so the caller's stays as it was. The explicit
        // template argument stores the pointer as the base type DialogHost instead of the scripted
        // class.
        properties.insert(u"dialogs"_s, QVariant::fromValue<DialogHost *>(&_dialogs));
        const QImage image = _gallery->render(
            QUrl::fromLocalFile(QStringLiteral(OAK_UI_SOURCE_DIR "/TransferPreview.qml")), size, properties, [&] {
                // Calling an empty std::function would throw, and a caller may leave the steps
                // out.
                if (afterShow)
                    afterShow();
                // A dialog's box fades in: the picture waits for its end.
                QTest::qWait(600);
            });
        QVERIFY(!image.isNull());
        // Narrow and dark gives "narrow-dark", so the view "qr" ends up in
        // transfer-qr-narrow-dark.png.
        const QString variant
            = (size == Gallery::wide ? u"wide-"_s : u"narrow-"_s) + (dark ? u"dark"_s : u"light"_s);
        _gallery->save(u"transfer-"_s + name, variant, image);
    }

    // The dialog shown last, while it is open.
    template<typename Dialog>
    Dialog *shown() const
    {
        // Null both when nothing is open and when the top dialog is of another type, so
        // QTRY_VERIFY on it waits until the expected dialog is on top, past the ones already
        // answered.
        const QList<DialogController *> open = _dialogs.open();
        return open.isEmpty() ? nullptr : qobject_cast<Dialog *>(open.last());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Quick Controls takes its style before the first QML that imports it is loaded, so
        // this comes before the gallery.
        QQuickStyle::setStyle(u"Material"_s);
        _gallery = std::make_unique<Gallery>();
        // The vault is made with the same password that the content and qr rows type later.
        _session = awaitBlocking(_vault.repository.create(master));
        _session.data.credentials = sampleBundle().credentials;
        awaitBlocking(_vault.repository.save(_session));
        // Equal to the sample's homeUrl, so only the import row, which replaces that address, has
        // a different dashboard to show.
        AppStorage(_vault.settings).saveHomeUrl(u"https://nas.example.ts.net/"_s);
    }

    void cleanupTestCase() { _gallery.reset(); }

    void screens_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // Nine views, two themes and two sizes make 36 rows. The prefix "setup" matters: screens()
        // uses it to choose the setup screen instead of the page.
        for (const QString &view : { u"page"_s, u"page-message"_s, u"content"_s, u"qr"_s, u"import"_s,
                 u"scan"_s, u"setup-instructions"_s, u"setup-import"_s, u"setup-imported"_s }) {
            for (const bool dark : { false, true }) {
                for (const QSize size : { Gallery::wide, Gallery::narrow }) {
                    const QString tag = view + (size == Gallery::wide ? u"-wide"_s : u"-narrow"_s)
                        + (dark ? u"-dark"_s : u"-light"_s);
                    QTest::newRow(qPrintable(tag)) << view << dark << size;
                }
            }
        }
    }

    void screens()
    {
        QFETCH(QString, view);
        QFETCH(bool, dark);
        QFETCH(QSize, size);

        if (view.startsWith(u"setup")) {
            SetupScreen setup(
                _vault.repository, _vault.settings, *_gallery->scope().prompts(), [](VaultSession &&) {});
            setup.setTransfer(services());
            FakeNetworkInterfaces otherInterfaces;
            const VaultTransferService other(otherInterfaces);
            // Declared outside the callback because the setup-import row fills it there, and the
            // sharing side has to live on until the picture is taken. It is destroyed before the
            // service and interfaces declared above it.
            std::unique_ptr<VaultTransferHost> share;
            if (view == u"setup-imported") {
                share = other.share(sampleBundle(), QHostAddress(QHostAddress::LocalHost));
                // Both steps are queued before openLink(): the first enters the invitation, the
                // second accepts the import with its configuration.
                _dialogs.script(pasteLink(share->invitation().encode()));
                _dialogs.script([](DialogController *dialog) {
                    auto *import = qobject_cast<TransferImportDialog *>(dialog);
                    QVERIFY(import);
                    import->setImportConfiguration(true);
                    import->accept();
                });
                setup.openLink(QString());
                // The import runs asynchronously, so the step is polled; rendering starts only
                // once the screen has moved on.
                QTRY_COMPARE(setup.step(), 1);
            }
            render(view, size, dark, { { u"screen"_s, QVariant::fromValue(&setup) } }, [&] {
                if (view == u"setup-instructions") {
                    setup.importFromDevice();
                    QTRY_VERIFY(shown<TransferInstructionsDialog>());
                } else if (view == u"setup-import") {
                    // Unlike setup-imported, only the link is answered, which leaves the import
                    // dialog open for the picture.
                    share = other.share(sampleBundle(), QHostAddress(QHostAddress::LocalHost));
                    _dialogs.script(pasteLink(share->invitation().encode()));
                    setup.openLink(QString());
                    QTRY_VERIFY(shown<TransferImportDialog>());
                }
            });
            // The screen takes its open dialogs with it.
            return;
        }

        VaultTransferPage page(_vault.repository, _session, services());
        render(view, size, dark, { { u"page"_s, QVariant::fromValue(&page) } }, [&] {
            if (view == u"page-message") {
                std::function<QCoro::Task<>()> failing = []() -> QCoro::Task<> {
                    // The co_return after the throw is never reached but makes the lambda a
                    // coroutine: the exception is then kept in the task for _run() instead of
                    // escaping from the call.
                    throw VaultTransferException(transfermessage::noLocalNetwork);
                    co_return;
                };
                awaitBlocking(page._run(std::move(failing)));
            } else if (view == u"content") {
                _dialogs.script(typePassword(master));
                page.share();
                QTRY_VERIFY(shown<TransferContentDialog>());
            } else if (view == u"qr") {
                _dialogs.script(typePassword(master));
                // The second answer accepts the content dialog, so share() goes on to the code;
                // the content row stops one dialog earlier.
                _dialogs.script(accept());
                page.share();
                QTRY_VERIFY(shown<TransferQrDialog>());
            } else if (view == u"import") {
                // Another dashboard address than this device's: the change is named with both.
                VaultTransferBundle bundle = sampleBundle();
                bundle.configuration->homeUrl = u"https://home.example.net/"_s;
                // Started without waiting for its end: the dialog stays unanswered, so a blocking
                // wait here would not return. Calling _import() directly needs no second device.
                QCoro::connect(page._import(bundle, u"192.168.1.23"_s), &page, [] {});
                QTRY_VERIFY(shown<TransferImportDialog>());
            } else if (view == u"scan") {
                _dialogs.script(pasteLink(u"velmora://vault-transfer?v=2"_s));
                page.scan();
                QTRY_VERIFY(shown<TransferScanDialog>());
                // The pasted link must be turned down with a message while the dialog stays open,
                // so the picture shows the error state.
                QVERIFY(!shown<TransferScanDialog>()->errorMessage().isEmpty());
            }
        });
    }
};

OAK_GALLERY_MAIN(TestTransferGallery)
#include "tst_transfer_gallery.moc"
