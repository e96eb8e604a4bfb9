#pragma once

#include "home/isolated_tabs_dialog.h"
#include "home/server_settings_dialog.h"
#include "services/app_storage.h"
#include "services/service_endpoint_mapping.h"
#include "services/shared_endpoint_configuration.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

class AppLocaleController;
class AppStrings;
class AppThemeController;
class DialogHost;
class MessageChannel;
class PackageInfo;
class PromptService;
class QSettings;
class VaultRepository;
class HomeEndpointResolver;
class TabSet;

// The shell's settings and its isolated tabs: opens the settings dialog and applies what it
// returns (stores everything, informs the vault gate, widens the stored credentials along the
// mappings, shares the network settings with the household's other devices through the agent
// and points the dashboard tabs at the newly resolved address), and lists the tabs set apart as
// unreachable so that they can be tried again.
//
// Part of the home shell, which owns it and gives it what it needs of its state. Every step that
// waits checks afterwards that this object (and so the shell) still exists.
class ServerSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the home shell")

public:
    // What the program provides.
    struct Services
    {
        PromptService *prompts = nullptr;
        MessageChannel *messages = nullptr;
        DialogHost *dialogs = nullptr; // none: neither dialog can open
        AppLocaleController *locale = nullptr;
        AppThemeController *theme = nullptr;
        // Where the version line comes from; none: no version line.
        const PackageInfo *packageInfo = nullptr;
    };

    // Switches device or automatic unlock in the vault gate: none on success, else the text to show.
    using UnlockSwitch = std::function<QCoro::Task<std::optional<QString>>(bool enabled)>;

    // What the shell hands over of the vault gate's configuration, and of its own.
    struct Vault
    {
        VaultRepository *repository = nullptr;
        VaultSession *session = nullptr; // its agent connection, if any, receives the settings
        QSettings *preferences = nullptr;
        AppStrings *strings = nullptr;
        std::chrono::milliseconds agentRequestTimeout { 30000 };
        VaultLockSettings lockSettings;
        bool biometricSupported = false;
        bool biometricEnabled = false;
        bool automaticUnlockEnabled = false;
        UnlockSwitch onBiometricEnabledChanged;
        UnlockSwitch onAutomaticUnlockChanged;
        std::function<void(const VaultLockSettings &settings)> onLockSettingsChanged;
    };

    // What the shell decides and the settings read or hand back to it.
    struct Screen
    {
        // The tab set is being restored.
        std::function<bool()> loading;
        // The dashboard address and this device's settings in force.
        std::function<QString()> homeUrl;
        std::function<ExperienceSettings()> experience;
        // Takes saved settings over, the dashboard tabs on `resolved`.
        std::function<void(const QString &homeUrl, const ExperienceSettings &experience, const QString &resolved)> adopt;
        // Full screen or not, for a profile that changed.
        std::function<void(DisplayProfile profile)> applyDisplayProfile;
        // Probes the network again and moves the tabs to the addresses that answer.
        std::function<QCoro::Task<>()> refreshNetwork;
        // How long background tabs wait before they hibernate; none: never.
        std::function<void(std::optional<std::chrono::milliseconds> delay)> setHibernationDelay;
    };

    ServerSettings(TabSet &tabs, const HomeEndpointResolver &resolver, Screen screen, Vault vault, Services services,
        QObject *parent = nullptr);

    // The toolbar's server entry, the menu's settings entry and the unavailable-service panel.
    Q_INVOKABLE void showServerSettings();
    // The toolbar's and the menu's isolated-tabs entries.
    Q_INVOKABLE void showIsolatedTabs();

    // Opens the dialog and, on Save, applies its result. An error while applying stops the
    // later steps (the earlier ones stay done) and is shown at the bottom of the screen.
    QCoro::Task<> _showServerSettings();
    // The result in its thirteen steps, each awaited; throws what a step throws.
    QCoro::Task<> _applySettings(ServerSettingsResult result);
    // Sends the network settings to the agent when the vault holds a connection to one: the
    // settings it keeps are read, changed, previewed and applied with the revision as read. When
    // that fails the settings stay saved on this device and the user is told so. The client is
    // closed in every case.
    QCoro::Task<> _publishSharedEndpointConfiguration(
        bool automaticNetwork, QString homeUrl, QString localHomeUrl, QList<ServiceEndpointMapping> mappings);
    // The household's shared network settings as the agent keeps them; none without an agent
    // connection, and when the exchange fails in any way (no answer, a refusal, an answer of the
    // wrong form, a connection the client refuses to use): the stored settings then stay in
    // force. The client is closed in every case.
    QCoro::Task<std::optional<SharedEndpointConfiguration>> _fetchSharedEndpointConfiguration();
    // Lets a stored credential be offered on every address of a service it was saved for: a
    // credential that shares an origin with a mapping gains the mapping's other origins. Origins
    // on this computer, the home network or the tailnet are added silently; one on the internet
    // only once the user said yes (asked once for all logins; a no is remembered). Origins are
    // only ever added. The vault is saved once when a credential changed.
    QCoro::Task<> _authorizeMappedCredentialOrigins(QList<ServiceEndpointMapping> mappings);

    // Lists the isolated tabs; nothing when there are none.
    QCoro::Task<> _showIsolatedTabs();
    // Probes the tab; when it answers it goes back to the end of the strip, selected.
    QCoro::Task<bool> _retryIsolatedTab(BrowserTab tab);

    // The lock settings and unlock switches as the vault gate holds them now.
    [[nodiscard]] const Vault &vault() const { return _vault; }
    // The dialogs while they are open.
    [[nodiscard]] ServerSettingsDialog *settingsDialog() const { return _settingsDialog; }
    [[nodiscard]] IsolatedTabsDialog *isolatedTabsDialog() const { return _isolatedTabsDialog; }

private:
    [[nodiscard]] QString _text(const QString &key) const;
    [[nodiscard]] std::optional<QString> _version() const;
    QCoro::Task<> _switchUnlock(bool wanted, bool &current, UnlockSwitch change);
    void _say(const QString &text);

    TabSet &_tabs;
    const HomeEndpointResolver &_resolver;
    Screen _screen;
    Vault _vault;
    Services _services;
    QPointer<ServerSettingsDialog> _settingsDialog;
    QPointer<IsolatedTabsDialog> _isolatedTabsDialog;
};
