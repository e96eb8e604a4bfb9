// The program as it is wired at start: the composition the program runs, on a folder of the
// test's own with fake platform facilities. What it sees is what a user's start does.
#include "composition/app_composition.h"
#include "core/await_blocking.h"
#include "core/certificate_pin.h"
#include "demo/demo_homelab.h"
#include "gallery.h"
#include "home/home_shell.h"
#include "services/app_storage.h"
#include "services/certificate_pin_store.h"
#include "support/test_http_server.h"
#include "update/public_update_gate.h"
#include "vault/device_unlock_services.h"
#include "web_profile_folder.h"

#include "platform/fake_app_lifecycle.h"
#include "platform/fake_local_authenticator.h"
#include "platform/fake_screen_awake.h"
#include "platform/fake_secure_store.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSettings>
#include <QTest>

OAK_GALLERY_IMPORT_PLUGINS()

using namespace Qt::StringLiterals;

namespace {

TestHttpReply page(const QString &title)
{
    TestHttpReply reply = TestHttpReply::text(
        u"<!doctype html><html><head><title>%1</title></head><body><h1>%1</h1></body></html>"_s.arg(title).toUtf8());
    reply.headers = { { "Content-Type", "text/html; charset=utf-8" } };
    return reply;
}

// A run's own folder and settings, with fakes for the keyring, the authenticator, the life-cycle
// and the keep-awake; the rest of the composition is the program's.
struct Surroundings
{
    WebProfileFolder dataDir;
    QSettings settings { dataDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    FakeSecureStore deviceStore;
    FakeSecureStore automaticStore;
    FakeLocalAuthenticator authenticator;
    FakeAppLifecycle lifecycle;
    FakeScreenAwake screenAwake;

    [[nodiscard]] AppCompositionOptions options(DemoHomelab *demo = nullptr)
    {
        AppCompositionOptions options;
        options.preferences = &settings;
        options.dataDir = dataDir.path();
        options.demo = demo;
        return options;
    }
    [[nodiscard]] AppPlatform platform()
    {
        AppPlatform platform;
        platform.deviceUnlockStore = &deviceStore;
        platform.automaticUnlockStore = &automaticStore;
        platform.authenticator = &authenticator;
        platform.lifecycle = &lifecycle;
        platform.screenAwake = &screenAwake;
        return platform;
    }
};

} // namespace

class TestAppComposition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pinnedServiceRestored();
    void demoChecksNoRelease_data();
    void demoChecksNoRelease();
};

void TestAppComposition::initTestCase()
{
    // The release check after the first frame stays on this computer.
    qputenv("OAKHARBOR_UPDATE_HOST", "127.0.0.1:9");
}

// A service the user trusted with its self-signed certificate answers at start: its tab is
// restored in place, not set apart, and the page shows, because the program's probe and clients
// read the trusted certificates as its pages do.
void TestAppComposition::pinnedServiceRestored()
{
    TestHttpServer dashboard;
    dashboard.route(u"/"_s, [](const TestHttpRequest &) { return page(u"Homepage"_s); });
    QVERIFY(dashboard.start());
    TestHttpServer console;
    const QSslConfiguration tls = selfSignedServerConfiguration();
    console.useTls(tls);
    console.setFallback([](const TestHttpRequest &) { return page(u"Console"_s); });
    QVERIFY(console.start());
    const QString consoleUrl = u"https://127.0.0.1:%1/"_s.arg(console.port());

    Surroundings run;
    {
        const VaultRepository repository([&run] { return run.dataDir.path(); });
        const VaultSession session = awaitBlocking(repository.create(u"correct horse battery staple"_s));
        awaitBlocking(AutomaticVaultService(run.automaticStore).enable(session));
    }
    QSettings &settings = run.settings;
    AppStorage storage(settings);
    QVERIFY(storage.saveAutomaticUnlockEnabled(true));
    QVERIFY(storage.save(dashboard.url().toString(), u"t2"_s,
        { BrowserTab { u"t1"_s, u"Home"_s, dashboard.url().toString(), true },
            BrowserTab { u"t2"_s, u"Console"_s, consoleUrl, false } }));
    QVERIFY(CertificatePinStore(settings).trust(consoleUrl, certificateFingerprint(tls.localCertificate())));

    {
        AppComposition composition(run.options(), run.platform());

        QQuickStyle::setStyle(u"Material"_s);
        QQmlApplicationEngine engine;
        QWindow *window = composition.load(engine);
        QVERIFY(window);
        window->resize(Gallery::wide);
        composition.gate().start();
        QTRY_COMPARE_WITH_TIMEOUT(composition.gate().state(), VaultGate::State::Unlocked, 15000);
        auto *shell = qobject_cast<HomeShell *>(composition.gate().shell());
        QVERIFY(shell);
        QTRY_VERIFY_WITH_TIMEOUT(!shell->loading(), 15000);
        QCOMPARE(shell->isolatedTabCount(), 0);
        QCOMPARE(shell->tabList().count(), 2);
        QCOMPARE(shell->currentTabId(), u"t2"_s);
        QTRY_COMPARE_WITH_TIMEOUT(shell->currentTitle(), u"Console"_s, 15000);
        QVERIFY(!shell->certificates()->refused());
        // The agent and qBittorrent clients read the same store.
        QCOMPARE(CertificatePinStore::installed(), &composition.certificates());
        QTest::qWait(400);
        const QString gallery = QStringLiteral(OAK_GALLERY_DIR);
        QDir().mkpath(gallery);
        QVERIFY(qobject_cast<QQuickWindow *>(window)->grabWindow().save(gallery + u"/composition-pinned-wide.png"_s));
    }
    // The certificate store and the `App` scope go with the composition.
    QCOMPARE(CertificatePinStore::installed(), nullptr);
}

void TestAppComposition::demoChecksNoRelease_data()
{
    QTest::addColumn<bool>("demo");
    QTest::newRow("the user's own server") << false;
    QTest::newRow("demo") << true;
}

// The release check after the first frame asks the update site (here a loopback port that
// counts connections), except in a demo, which sends nothing beyond this computer.
void TestAppComposition::demoChecksNoRelease()
{
    QFETCH(bool, demo);
    QTcpServer site;
    QVERIFY(site.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&site, &QTcpServer::newConnection, &site, [&site, &connections] {
        while (QTcpSocket *socket = site.nextPendingConnection()) {
            ++connections;
            socket->close();
            socket->deleteLater();
        }
    });
    qputenv("OAKHARBOR_UPDATE_HOST", QByteArray("127.0.0.1:" + QByteArray::number(site.serverPort())));
    const auto restore = qScopeGuard([] { qputenv("OAKHARBOR_UPDATE_HOST", "127.0.0.1:9"); });

    std::unique_ptr<DemoHomelab> homelab;
    if (demo) {
        DemoHomelab::Options demoOptions;
        demoOptions.startAgent = false;
        demoOptions.startQbittorrent = false;
        homelab = std::make_unique<DemoHomelab>(demoOptions);
    }
    Surroundings run;
    {
        AppComposition composition(run.options(homelab.get()), run.platform());
        QSignalSpy running(&composition.updateGate(), &PublicUpdateGate::runningChanged);
        composition.updateGate().start();
        QTRY_COMPARE_WITH_TIMEOUT(running.count(), 2, 15000);
        QVERIFY(!composition.updateGate().running());
    }
    QCOMPARE(connections, demo ? 0 : 1);
}

OAK_GALLERY_MAIN(TestAppComposition)

#include "tst_app_composition.moc"
