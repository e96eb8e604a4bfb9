#include "composition/app_composition.h"

#include "app/app_locale.h"
#include "app/app_scope.h"
#include "app/app_theme.h"
#include "browser/web_engine_browser_profile.h"
#include "core/prompt_service.h"
#include "demo/demo_homelab.h"
#include "demo/demo_secure_store.h"
#include "demo/demo_session.h"
#include "home/gate_shell.h"
#include "platform/app_lifecycle.h"
#include "platform/external_browser.h"
#include "platform/local_authenticator.h"
#include "platform/network_interfaces.h"
#include "platform/network_monitor.h"
#include "platform/desktop_notifications.h"
#include "platform/package_info.h"
#include "platform/screen_awake.h"
#include "platform/secure_store.h"
#include "services/app_storage.h"
#include "services/certificate_pin_store.h"
#include "services/homepage_discovery_service.h"
#include "update/public_update_gate.h"
#include "vault/vault_gate.h"
#include "vault/vault_repository.h"

#include <QQmlApplicationEngine>
#include <QSettings>
#include <QWindow>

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

// The facility handed in, or the system's own, kept in `owned`.
template <typename Interface, typename System, typename... Arguments>
Interface *orSystem(Interface *given, std::unique_ptr<Interface> &owned, Arguments &&...arguments)
{
    if (given)
        return given;
    owned = std::make_unique<System>(std::forward<Arguments>(arguments)...);
    return owned.get();
}

} // namespace

// Members in the order they are built; each is destroyed before what it uses.
struct AppComposition::Parts
{
    explicit Parts(AppCompositionOptions given)
        : options(std::move(given))
        , storage(*options.preferences)
        , locale(storage.loadLocale(), options.preferences)
        , theme(storage.loadThemeMode(), options.preferences)
        , toolkitTranslations(&locale)
        , scope(&locale, &theme, &prompts, &messages)
        , certificates(*options.preferences)
        , repository([dataDir = options.dataDir] { return dataDir; })
        , browserProfile(WebEngineBrowserProfile::storagePathIn(options.dataDir))
    { }

    AppCompositionOptions options;
    const AppStorage storage;
    AppLocaleController locale;
    AppThemeController theme;
    ToolkitTranslations toolkitTranslations;
    PromptService prompts;
    MessageChannel messages;
    AppScope scope;
    // The certificates the user trusted count for the probe and the agent and qBittorrent
    // clients as they do for the pages.
    CertificatePinStore certificates;
    VaultRepository repository;

    std::unique_ptr<SecureStore> ownDeviceUnlockStore;
    std::unique_ptr<SecureStore> ownAutomaticUnlockStore;
    std::unique_ptr<LocalAuthenticator> ownAuthenticator;
    std::unique_ptr<AppLifecycle> ownLifecycle;
    std::unique_ptr<ScreenAwake> ownScreenAwake;
    std::unique_ptr<NetworkInterfaces> ownInterfaces;
    std::unique_ptr<ExternalBrowser> ownBrowser;
    std::unique_ptr<NetworkMonitor> ownNetworkMonitor;
    std::unique_ptr<DesktopNotifications> ownNotifications;
    AppPlatform platform;

    VaultTransferServices transferServices;
    // Every tab's page on one persistent profile, so that the services' logins survive restarts.
    WebEngineBrowserProfile browserProfile;
    std::unique_ptr<VaultGate> gate;
    std::unique_ptr<PublicUpdateGate> updateGate;
};

AppComposition::AppComposition(AppCompositionOptions options, AppPlatform platform)
    : _parts(std::make_unique<Parts>(std::move(options)))
{
    Parts &parts = *_parts;
    DemoHomelab *const demo = parts.options.demo;
    QSettings *const preferences = parts.options.preferences;
    AppScope::install(&parts.scope);
    CertificatePinStore::install(&parts.certificates);

    // A demo's unlock keys stay in memory: the keyring holds the real vault's.
    const auto unlockStore = [demo](SecureStore *given, std::unique_ptr<SecureStore> &owned, QLatin1String name) {
        if (demo)
            return orSystem<SecureStore, DemoSecureStore>(given, owned);
        return orSystem<SecureStore, KeychainSecureStore>(given, owned, name);
    };
    platform.deviceUnlockStore
        = unlockStore(platform.deviceUnlockStore, parts.ownDeviceUnlockStore, kDeviceUnlockStoreName);
    platform.automaticUnlockStore
        = unlockStore(platform.automaticUnlockStore, parts.ownAutomaticUnlockStore, kAutomaticUnlockStoreName);
    platform.authenticator
        = orSystem<LocalAuthenticator, LinuxLocalAuthenticator>(platform.authenticator, parts.ownAuthenticator);
    platform.lifecycle = orSystem<AppLifecycle, QtAppLifecycle>(platform.lifecycle, parts.ownLifecycle);
    platform.screenAwake
        = orSystem<ScreenAwake, FreedesktopScreenAwake>(platform.screenAwake, parts.ownScreenAwake);
    platform.interfaces
        = orSystem<NetworkInterfaces, QtNetworkInterfaces>(platform.interfaces, parts.ownInterfaces);
    platform.browser = orSystem<ExternalBrowser, DesktopExternalBrowser>(platform.browser, parts.ownBrowser);
    platform.networkMonitor = orSystem<NetworkMonitor, SystemNetworkMonitor>(
        platform.networkMonitor, parts.ownNetworkMonitor, platform.lifecycle);
    platform.notifications = orSystem<DesktopNotifications, FreedesktopNotifications>(
        platform.notifications, parts.ownNotifications, u"Oakharbor"_s, u"app.oakharbor.Oakharbor"_s);
    parts.platform = platform;

    VaultTransferServices &transfer = parts.transferServices;
    transfer.preferences = preferences;
    transfer.prompts = &parts.prompts;
    transfer.dialogs = parts.scope.dialogs();
    transfer.interfaces = platform.interfaces;
    if (parts.options.transferAddress)
        transfer.options.address = *parts.options.transferAddress;

    VaultGate::Services gateServices;
    gateServices.repository = &parts.repository;
    gateServices.preferences = preferences;
    gateServices.deviceUnlockStore = platform.deviceUnlockStore;
    gateServices.automaticUnlockStore = platform.automaticUnlockStore;
    gateServices.authenticator = platform.authenticator;
    gateServices.lifecycle = platform.lifecycle;
    gateServices.screenAwake = platform.screenAwake;
    gateServices.strings = parts.scope.strings();
    gateServices.prompts = &parts.prompts;
    // The demo's dashboard is filled in already, and a demo sends nothing beyond this computer.
    if (!demo) {
        gateServices.discover = [interfaces = platform.interfaces](std::function<void(int, int)> progress) {
            return discoverHomepages(*interfaces, std::move(progress));
        };
    }
    // A demo's setup offers no import either: it would reach out to another device.
    if (!demo)
        gateServices.transfer = transfer;
    gateServices.platform = BiometricVaultService::currentPlatform();
    if (demo) {
        gateServices.setupAddress = demo->dashboardUrl();
        gateServices.demo = true;
    }
    gateServices.makeShell = [&parts, demo](VaultGate &gate) -> QObject * {
        // The demo's vault gets the agent's access and the qBittorrent sign-in before the shell
        // reads it; saves queue, so the shell's own saves come after this one.
        if (VaultSession *session = gate.session(); demo && session && addDemoAccess(session->data, *demo, &parts.certificates))
            QCoro::connect(saveDemoAccess(parts.repository, *session), &gate, [] {});
        HomeShell::Services shellServices;
        shellServices.preferences = parts.options.preferences;
        shellServices.strings = parts.scope.strings();
        shellServices.paneFactory = parts.browserProfile.paneFactory();
        shellServices.credentials = { &parts.prompts, &parts.messages, parts.scope.dialogs() };
        shellServices.qbittorrent.prompts = &parts.prompts;
        // A finished download is told on the desktop.
        shellServices.qbittorrent.notifications = parts.platform.notifications;
        shellServices.qbittorrent.preferences = parts.options.preferences;
        shellServices.transfer = parts.transferServices;
        shellServices.hibernationDelay = parts.options.hibernationDelay;
        // Mail and other links a user clicks in a page go to their program after a question.
        shellServices.externalBrowser = parts.platform.browser;
        // Waking from sleep and changes of network make the shell probe again at once.
        shellServices.networkMonitor = parts.platform.networkMonitor;
        shellServices.serverSettings = { &parts.prompts, &parts.messages, parts.scope.dialogs(), &parts.locale,
            &parts.theme, &PackageInfo::current() };
        return makeShellForGate(gate, std::move(shellServices));
    };
    parts.gate = std::make_unique<VaultGate>(std::move(gateServices));

    // Above the vault gate: the release check, after the first frame.
    PublicUpdateGate::Services updateServices;
    updateServices.preferences = preferences;
    updateServices.prompts = &parts.prompts;
    updateServices.strings = parts.scope.strings();
    updateServices.browser = platform.browser;
    // A demo sends nothing beyond this computer: no release check against the public site.
    if (demo)
        updateServices.service.site = std::nullopt;
    parts.updateGate = std::make_unique<PublicUpdateGate>(std::move(updateServices));
}

AppComposition::~AppComposition()
{
    // The shell and its pages go before the profile and the stores they use.
    _parts->updateGate.reset();
    _parts->gate.reset();
    CertificatePinStore::install(nullptr);
    AppScope::install(nullptr);
}

VaultGate &AppComposition::gate()
{
    return *_parts->gate;
}

PublicUpdateGate &AppComposition::updateGate()
{
    return *_parts->updateGate;
}

AppScope &AppComposition::scope()
{
    return _parts->scope;
}

CertificatePinStore &AppComposition::certificates()
{
    return _parts->certificates;
}

QWindow *AppComposition::load(QQmlApplicationEngine &engine)
{
    engine.setInitialProperties({ { u"vaultGate"_s, QVariant::fromValue(_parts->gate.get()) },
        { u"updateGate"_s, QVariant::fromValue(_parts->updateGate.get()) } });
    engine.addImportPath(u"qrc:/qt/qml"_s);
    engine.load(QUrl(u"qrc:/qt/qml/Oakharbor/Main.qml"_s));
    if (engine.rootObjects().isEmpty())
        return nullptr;
    auto *window = qobject_cast<QWindow *>(engine.rootObjects().first());
    if (auto *lifecycle = qobject_cast<QtAppLifecycle *>(_parts->platform.lifecycle); window && lifecycle)
        lifecycle->watchWindow(window);
    return window;
}
