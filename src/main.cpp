// Composition root: reads the stored language and theme, builds the application-wide
// services and loads the root view. Nothing else is awaited before the first frame.
#include "app/app_locale.h"
#include "app/app_scope.h"
#include "app/app_theme.h"
#include "browser/web_engine_browser_profile.h"
#include "core/durable_file.h"
#include "core/prompt_service.h"
#include "demo/demo_homelab.h"
#include "demo/demo_secure_store.h"
#include "demo/demo_session.h"
#include "home/gate_shell.h"
#include "home/transfer_link_router.h"
#include "platform/app_lifecycle.h"
#include "platform/local_authenticator.h"
#include "platform/network_interfaces.h"
#include "platform/external_browser.h"
#include "platform/package_info.h"
#include "platform/core_dumps.h"
#include "platform/process_control.h"
#include "platform/screen_awake.h"
#include "platform/secure_store.h"
#include "platform/single_instance.h"
#include "services/app_storage.h"
#include "services/homepage_discovery_service.h"
#include "update/public_update_gate.h"
#include "vault/vault_gate.h"
#include "vault/vault_repository.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QHostAddress>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(OakharborPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_AppPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_BrowserPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_CorePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_HomePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_HomepageAdminPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_QbittorrentPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_UpdatePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_VaultPlugin)

using namespace Qt::StringLiterals;

namespace {

// The setup screen's search: a new discovery over the machine's interfaces each time.
QCoro::Task<QList<DiscoveredServer>> discoverHomepages(
    const NetworkInterfaces &interfaces, std::function<void(int, int)> progress)
{
    const HomepageDiscoveryService discovery(interfaces);
    const QList<DiscoveredHomepage> found = co_await discovery.discover(std::move(progress));
    QList<DiscoveredServer> servers;
    for (const DiscoveredHomepage &homepage : found)
        servers.append({ homepage.url, homepage.label });
    co_return servers;
}

} // namespace

int main(int argc, char *argv[])
{
    disableCoreDumps(CoreDumpScope::BesideWebEngine); // before any secret is in memory
    QGuiApplication::setApplicationName(u"oakharbor"_s);
    QGuiApplication::setOrganizationName(u"oakharbor"_s);
    QGuiApplication::setApplicationDisplayName(u"Oakharbor"_s);
    // The menu entry of the package: desktops take its icon and name for the window.
    QGuiApplication::setDesktopFileName(u"app.oakharbor.Oakharbor"_s);
    QGuiApplication::setApplicationVersion(PackageInfo::current().version());

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Oakharbor, the companion of your home server."_s);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption settingsOption(
        u"settings"_s, u"Keep the settings in this INI file."_s, u"file"_s);
    const QCommandLineOption dataDirOption(
        u"data-dir"_s, u"Keep the vault and data in this folder."_s, u"dir"_s);
    const QCommandLineOption transferAddressOption(u"transfer-address"_s,
        u"Offer device transfers on this IPv4 address instead of the ones found on the network interfaces."_s,
        u"ip"_s);
    // For measuring and trying hibernation without waiting minutes; the settings offer minutes.
    const QCommandLineOption hibernateOption(u"hibernate-after"_s,
        u"Hibernate background tabs after this many seconds, whatever the settings say."_s, u"seconds"_s);
    const QCommandLineOption demoOption(u"demo"_s,
        u"Try Oakharbor without a server: a small home server on this computer, deleted on exit."_s);
    parser.addOptions({ settingsOption, dataDirOption, transferAddressOption, demoOption, hibernateOption });
    parser.addPositionalArgument(
        u"link"_s, u"An Oakharbor transfer link (velmora://vault-transfer?...) to open."_s, u"[link]"_s);

    // The version and the help are answered on the terminal alone, before the graphical
    // application exists: it needs a display, which a terminal may not have.
    {
        QStringList arguments;
        for (int index = 0; index < argc; ++index)
            arguments.append(QString::fromLocal8Bit(argv[index]));
        parser.parse(arguments);
        if (parser.isSet(versionOption) || parser.isSet(helpOption)) {
            QCoreApplication terminal(argc, argv);
            if (parser.isSet(versionOption))
                parser.showVersion();
            parser.showHelp(EXIT_SUCCESS);
        }
    }

    // The web engine shares the OpenGL context with the views: before the application exists.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    parser.process(app);

    // The demo keeps its settings and vault in its own throwaway folder: a folder or settings
    // file given beside it would mix the user's real data into it, so the mix is refused.
    std::unique_ptr<DemoHomelab> demo;
    if (parser.isSet(demoOption)) {
        if (parser.isSet(settingsOption) || parser.isSet(dataDirOption)) {
            std::fputs("--demo keeps its own throwaway settings and data: leave out --settings and --data-dir.\n", stderr);
            return 2;
        }
        try {
            demo = std::make_unique<DemoHomelab>(DemoHomelab::Options {});
        } catch (const DemoException &error) {
            std::fprintf(stderr, "The demo cannot start: %s\n", error.what());
            return 1;
        }
        // Closing its terminal or stopping it from outside still cleans the demo up.
        ProcessControl::system().quitOnTerminationRequests();
        std::printf("Oakharbor demo: dashboard %s\nEverything stops and is deleted when Oakharbor closes.\n",
            qPrintable(demo->dashboardUrl()));
        std::fflush(stdout);
    }

    const QString dataDir = demo ? demo->dataFolder()
        : parser.isSet(dataDirOption)
        ? parser.value(dataDirOption)
        : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The vault and the pages' cookies live here: what the program makes is this user's alone,
    // and its own folder is tightened when an older run left it open. A folder given on the
    // command line is the user's to set.
    durable::makeOwnerOnlyFolder(
        dataDir, parser.isSet(dataDirOption) ? ExistingFolder::Keep : ExistingFolder::Tighten);
    const QString link = parser.positionalArguments().value(0);
    std::optional<std::chrono::milliseconds> hibernationDelay;
    if (parser.isSet(hibernateOption)) {
        bool valid = false;
        const double seconds = parser.value(hibernateOption).toDouble(&valid);
        if (!valid || seconds <= 0 || seconds > 86400) {
            qCritical("--hibernate-after takes a number of seconds between 0 and 86400");
            return EXIT_FAILURE;
        }
        hibernationDelay = std::chrono::milliseconds(qint64(seconds * 1000));
    }

    // One program per profile: a second start hands its link (or only its wish to be seen) to the
    // running one, rather than opening the same vault twice.
    SingleInstance instance(SingleInstance::keyFor(dataDir));
    if (instance.sendToRunning(TransferLinkRouter::isTransferLink(link) ? link : QString()))
        return 0;
    instance.listen();

    // The preferences store: the platform's own by default, a private INI file when asked.
    std::unique_ptr<QSettings> preferences = demo ? std::make_unique<QSettings>(demo->settingsFile(), QSettings::IniFormat)
        : parser.isSet(settingsOption)
        ? std::make_unique<QSettings>(parser.value(settingsOption), QSettings::IniFormat)
        : std::make_unique<QSettings>();
    const AppStorage storage(*preferences);

    AppLocaleController locale(storage.loadLocale(), preferences.get());
    AppThemeController theme(storage.loadThemeMode(), preferences.get());
    ToolkitTranslations toolkitTranslations(&locale);
    PromptService prompts;
    MessageChannel messages;
    AppScope scope(&locale, &theme, &prompts, &messages);
    AppScope::install(&scope);

    // The vault and what guards it.
    VaultRepository repository([dataDir] { return dataDir; });
    // A demo's unlock keys stay in memory: the keyring holds the real vault's.
    const auto makeStore = [&demo](QLatin1String name) -> std::unique_ptr<SecureStore> {
        if (demo)
            return std::make_unique<DemoSecureStore>();
        return std::make_unique<KeychainSecureStore>(name);
    };
    const std::unique_ptr<SecureStore> deviceUnlockStore = makeStore(kDeviceUnlockStoreName);
    const std::unique_ptr<SecureStore> automaticUnlockStore = makeStore(kAutomaticUnlockStoreName);
    LinuxLocalAuthenticator authenticator;
    QtAppLifecycle lifecycle;
    FreedesktopScreenAwake screenAwake;
    QtNetworkInterfaces networkInterfaces;
    VaultTransferServices transferServices;
    transferServices.preferences = preferences.get();
    transferServices.prompts = &prompts;
    transferServices.dialogs = scope.dialogs();
    transferServices.interfaces = &networkInterfaces;
    if (parser.isSet(transferAddressOption)) {
        const QHostAddress address(parser.value(transferAddressOption));
        if (address.protocol() != QAbstractSocket::IPv4Protocol) {
            std::fputs("--transfer-address takes an IPv4 address.\n", stderr);
            return 2;
        }
        transferServices.options.address = address;
    }
    VaultGate::Services gateServices;
    gateServices.repository = &repository;
    gateServices.preferences = preferences.get();
    gateServices.deviceUnlockStore = deviceUnlockStore.get();
    gateServices.automaticUnlockStore = automaticUnlockStore.get();
    gateServices.authenticator = &authenticator;
    gateServices.lifecycle = &lifecycle;
    gateServices.screenAwake = &screenAwake;
    gateServices.strings = scope.strings();
    gateServices.prompts = &prompts;
    // The demo's dashboard is filled in already, and a demo sends nothing beyond this computer.
    if (!demo) {
        gateServices.discover = [&networkInterfaces](std::function<void(int, int)> progress) {
            return discoverHomepages(networkInterfaces, std::move(progress));
        };
    }
    gateServices.transfer = transferServices;
    gateServices.platform = BiometricVaultService::currentPlatform();
    if (demo) {
        gateServices.setupAddress = demo->dashboardUrl();
        gateServices.demo = true;
    }
    // Every tab's page on one persistent profile, so that the services' logins survive restarts.
    WebEngineBrowserProfile browserProfile(WebEngineBrowserProfile::storagePathIn(dataDir));
    gateServices.makeShell = [&](VaultGate &gate) -> QObject * {
        // The demo's vault gets the agent's access and the qBittorrent sign-in before the shell
        // reads it; saves queue, so the shell's own saves come after this one.
        if (VaultSession *session = gate.session(); demo && session && addDemoAccess(session->data, *demo))
            QCoro::connect(saveDemoAccess(repository, *session), &gate, [] {});
        HomeShell::Services shellServices;
        shellServices.preferences = preferences.get();
        shellServices.strings = scope.strings();
        shellServices.paneFactory = browserProfile.paneFactory();
        shellServices.credentials = { &prompts, &messages, scope.dialogs() };
        shellServices.qbittorrent.prompts = &prompts;
        shellServices.transfer = transferServices;
        shellServices.hibernationDelay = hibernationDelay;
        shellServices.serverSettings
            = { &prompts, &messages, scope.dialogs(), &locale, &theme, &PackageInfo::current() };
        return makeShellForGate(gate, std::move(shellServices));
    };
    VaultGate gate(std::move(gateServices));

    // Above the vault gate: the release check, after the first frame.
    DesktopExternalBrowser externalBrowser;
    PublicUpdateGate::Services updateServices;
    updateServices.preferences = preferences.get();
    updateServices.prompts = &prompts;
    updateServices.strings = scope.strings();
    updateServices.browser = &externalBrowser;
    PublicUpdateGate updateGate(std::move(updateServices));

    QQuickStyle::setStyle(u"Material"_s);
    QQmlApplicationEngine engine;
    engine.setInitialProperties({ { u"vaultGate"_s, QVariant::fromValue(&gate) },
        { u"updateGate"_s, QVariant::fromValue(&updateGate) } });
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(u"qrc:/qt/qml/Oakharbor/Main.qml"_s));
    if (engine.rootObjects().isEmpty())
        return 1;
    // A minimised window counts as hidden for the lock on background.
    auto *window = qobject_cast<QWindow *>(engine.rootObjects().first());
    if (window)
        lifecycle.watchWindow(window);
    TransferLinkRouter links(gate);
    QObject::connect(
        &instance, &SingleInstance::messageReceived, &app, [window, &links](const QString &message) {
            if (window) {
                if (window->visibility() == QWindow::Minimized || window->visibility() == QWindow::Hidden)
                    window->showNormal();
                window->raise();
                window->requestActivate();
            }
            links.deliver(message);
        });
    gate.start();
    links.deliver(link);
    return app.exec();
}
