#pragma once

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class AppLifecycle;
class AppScope;
class CertificatePinStore;
class DemoHomelab;
class DesktopNotifications;
class ExternalBrowser;
class LocalAuthenticator;
class NetworkInterfaces;
class NetworkMonitor;
class PublicUpdateGate;
class QQmlApplicationEngine;
class QSettings;
class QWindow;
class ScreenAwake;
class SecureStore;
class VaultGate;

// What the command line decided for one run of the program.
struct AppCompositionOptions
{
    // The settings store; it outlives the composition.
    QSettings *preferences = nullptr;
    // The vault and the pages' profile live here.
    QString dataDir;
    // A demo's home server; none: the user's own. It outlives the composition.
    DemoHomelab *demo = nullptr;
    // The address device transfers are offered on; none: the ones of the network interfaces.
    std::optional<QHostAddress> transferAddress;
    // How long a background tab waits before it hibernates; none: the stored setting.
    std::optional<std::chrono::milliseconds> hibernationDelay;
};

// The platform's facilities. Each one left null is the system's own, made by the composition;
// tests hand in fakes.
struct AppPlatform
{
    SecureStore *deviceUnlockStore = nullptr;
    SecureStore *automaticUnlockStore = nullptr;
    LocalAuthenticator *authenticator = nullptr;
    AppLifecycle *lifecycle = nullptr;
    ScreenAwake *screenAwake = nullptr;
    NetworkInterfaces *interfaces = nullptr;
    ExternalBrowser *browser = nullptr;
    // Wakes from sleep and changes of network.
    NetworkMonitor *networkMonitor = nullptr;
    // Desktop notices (a finished download).
    DesktopNotifications *notifications = nullptr;
};

// The program's parts wired together: the language and theme, the `App` scope, the trusted
// certificates, the vault and what guards it, the pages' profile, the vault gate with the maker
// of its home shell, and the release check. The program builds one from its command line and
// tests build one on a folder of their own, so both run the same wiring. One at a time: it
// installs the `App` scope and the certificate store, and takes them back when it goes.
class AppComposition
{
public:
    explicit AppComposition(AppCompositionOptions options, AppPlatform platform = {});
    ~AppComposition();

    AppComposition(const AppComposition &) = delete;
    AppComposition &operator=(const AppComposition &) = delete;

    [[nodiscard]] VaultGate &gate();
    [[nodiscard]] PublicUpdateGate &updateGate();
    [[nodiscard]] AppScope &scope();
    [[nodiscard]] CertificatePinStore &certificates();

    // Loads the root view with the gates into `engine` and returns its window, whose minimising
    // then counts as hiding for the lock on background. Null when the view did not load.
    QWindow *load(QQmlApplicationEngine &engine);

private:
    struct Parts;
    std::unique_ptr<Parts> _parts;
};
