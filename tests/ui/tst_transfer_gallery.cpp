// The transfer's screens and dialogs with fixture data, wide and narrow, light and dark, into
// build/gallery/transfer-<view>-<variant>.png: the page, the content dialog, the code with its
// countdown, the import dialog, the scanning entry, and the setup screen's import.
#include "app/app_scope.h"
#include "core/await_blocking.h"
#include "gallery.h"
#include "platform/fake_network_interfaces.h"
#include "support/vault_gate_fixture.h"
#include "vault/setup_screen.h"
#include "vault/vault_transfer_page.h"

#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

OAK_GALLERY_IMPORT_PLUGINS()

using namespace Qt::StringLiterals;

namespace {

const QString master = u"correct horse battery"_s;

VaultTransferBundle sampleBundle()
{
    VaultTransferBundle bundle;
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

    VaultTransferServices services()
    {
        VaultTransferServices services;
        services.preferences = &_vault.settings;
        services.prompts = _gallery->scope().prompts();
        services.interfaces = &_interfaces;
        services.options.address = QHostAddress(QHostAddress::LocalHost);
        return services;
    }

    void render(const QString &name, QSize size, bool dark, const QUrl &url, const QVariantMap &properties,
        const std::function<void()> &afterShow = {})
    {
        _gallery->setLanguage(u"en"_s);
        _gallery->setDark(dark);
        const QImage image = _gallery->render(url, size, properties, afterShow);
        QVERIFY(!image.isNull());
        const QString variant
            = (size == Gallery::wide ? u"wide-"_s : u"narrow-"_s) + (dark ? u"dark"_s : u"light"_s);
        _gallery->save(u"transfer-"_s + name, variant, image);
    }

    // Answers the dialogs of `host` in order; the last one stays open for the picture.
    static void answer(TransferDialogHost *host, QList<std::function<void(TransferDialog *)>> steps)
    {
        QObject::connect(host, &TransferDialogHost::requested, host, [steps](TransferDialog *dialog) mutable {
            if (steps.isEmpty())
                return;
            auto step = steps.takeFirst();
            QMetaObject::invokeMethod(
                dialog, [step, dialog] { step(dialog); }, Qt::QueuedConnection);
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(u"Material"_s);
        _gallery = std::make_unique<Gallery>();
        _session = awaitBlocking(_vault.repository.create(master));
        _session.data.credentials = sampleBundle().credentials;
        awaitBlocking(_vault.repository.save(_session));
        AppStorage(_vault.settings).saveHomeUrl(u"https://nas.example.ts.net/"_s);
    }

    void cleanupTestCase() { _gallery.reset(); }

    void screens_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (const QString &view : { u"page"_s, u"page-message"_s, u"content"_s, u"qr"_s, u"import"_s,
                 u"scan"_s, u"setup-instructions"_s, u"setup-imported"_s }) {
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
        const QUrl pageView(u"qrc:/qt/qml/Oakharbor/vault/VaultTransferPageView.qml"_s);
        const QUrl setupView(u"qrc:/qt/qml/Oakharbor/vault/SetupScreenView.qml"_s);

        if (view.startsWith(u"setup")) {
            SetupScreen setup(
                _vault.repository, _vault.settings, *_gallery->scope().prompts(), [](VaultSession &&) {});
            setup.setTransfer(services());
            FakeNetworkInterfaces otherInterfaces;
            const VaultTransferService other(otherInterfaces);
            std::unique_ptr<VaultTransferHost> share;
            if (view == u"setup-imported") {
                share = other.share(sampleBundle(), QHostAddress(QHostAddress::LocalHost));
                answer(setup.dialogs(), { [&share](TransferDialog *dialog) {
                    static_cast<TransferScanDialog *>(dialog)->setLink(share->invitation().encode());
                    dialog->accept();
                } });
                setup.openLink(QString());
                QTRY_COMPARE(setup.step(), 1);
            }
            render(view, size, dark, setupView, { { u"screen"_s, QVariant::fromValue(&setup) } }, [&] {
                if (view == u"setup-instructions") {
                    answer(setup.dialogs(), { [](TransferDialog *) {} });
                    setup.importFromDevice();
                    QTRY_VERIFY(setup.dialogs()->current());
                }
            });
            setup.dialogs()->dismissAll();
            return;
        }

        VaultTransferPage page(_vault.repository, _session, services());
        const auto keepOpen = [](TransferDialog *) {};
        const auto accept = [](TransferDialog *dialog) { dialog->accept(); };
        const auto password = [](TransferDialog *dialog) {
            static_cast<TransferPasswordDialog *>(dialog)->setPassword(master);
            dialog->accept();
        };
        render(view, size, dark, pageView, { { u"page"_s, QVariant::fromValue(&page) } }, [&] {
            if (view == u"page-message") {
                std::function<QCoro::Task<>()> failing = []() -> QCoro::Task<> {
                    throw VaultTransferException(transfermessage::noLocalNetwork);
                    co_return;
                };
                awaitBlocking(page._run(std::move(failing)));
            } else if (view == u"content") {
                answer(page.dialogs(), { password, keepOpen });
                page.share();
                QTRY_VERIFY(qobject_cast<TransferContentDialog *>(page.dialogs()->current()));
            } else if (view == u"qr") {
                answer(page.dialogs(), { password, accept, keepOpen });
                page.share();
                QTRY_VERIFY(qobject_cast<TransferQrDialog *>(page.dialogs()->current()));
            } else if (view == u"import") {
                answer(page.dialogs(), { keepOpen });
                QCoro::connect(page._import(sampleBundle()), &page, [] {});
                QTRY_VERIFY(page.dialogs()->current());
            } else if (view == u"scan") {
                answer(page.dialogs(), { [](TransferDialog *dialog) {
                    static_cast<TransferScanDialog *>(dialog)->setLink(u"velmora://vault-transfer?v=2"_s);
                    dialog->accept();
                } });
                page.scan();
                QTRY_VERIFY(page.dialogs()->current());
                QTRY_VERIFY(!static_cast<TransferScanDialog *>(page.dialogs()->current())->error().isEmpty());
            }
        });
        page.dialogs()->dismissAll();
    }
};

OAK_GALLERY_MAIN(TestTransferGallery)
#include "tst_transfer_gallery.moc"
