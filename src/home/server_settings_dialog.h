#pragma once

#include "core/dialog_host.h"
#include "services/app_storage.h"
#include "services/service_endpoint_mapping.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppLocaleController;
class AppThemeController;
class PromptService;

// What the settings dialog hands back on Save.
struct ServerSettingsResult
{
    QString homeUrl;
    VaultLockSettings lockSettings;
    bool biometricEnabled = false;
    bool automaticUnlockEnabled = false;
    ExperienceSettings experience;
    // Minutes before a background tab hibernates; none: never.
    std::optional<int> hibernateMinutes = AppStorage::defaultHibernateMinutes;
    // Origins whose trusted certificate the user removed.
    QStringList removedCertificates;

    bool operator==(const ServerSettingsResult &) const = default;
};

// The settings of the home shell in one dialog: the dashboard addresses and automatic network
// selection, the language and theme, the vault's lock options and the display profile. Its
// working state starts from the shell's values and changes nothing until Save, except the
// language and the theme, which change at once through their controllers and stay changed when
// the dialog is cancelled. Save checks the addresses and the service mappings; a fault leaves
// the dialog open with the message under the server address, otherwise the dialog closes with
// its result, which its owner applies.
class ServerSettingsDialog : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the home shell")
    Q_PROPERTY(QString serverAddress READ serverAddress WRITE setServerAddress NOTIFY serverAddressChanged)
    Q_PROPERTY(QString localAddress READ localAddress WRITE setLocalAddress NOTIFY localAddressChanged)
    // Internal message ("" when none); the view shows it through App.strings.error().
    Q_PROPERTY(QString addressError READ addressError NOTIFY addressErrorChanged)
    Q_PROPERTY(bool automaticNetwork READ automaticNetwork WRITE setAutomaticNetwork NOTIFY automaticNetworkChanged)
    Q_PROPERTY(bool lockInBackground READ lockInBackground WRITE setLockInBackground NOTIFY lockSettingsChanged)
    // The entry of `inactivityChoices` in effect; -1 when the stored delay is none of them.
    Q_PROPERTY(int inactivityIndex READ inactivityIndex WRITE setInactivityIndex NOTIFY lockSettingsChanged)
    // The lock drop-down's entries, each {key, count} for App.strings.format.
    Q_PROPERTY(QVariantList inactivityChoices READ inactivityChoices CONSTANT)
    Q_PROPERTY(bool automaticUnlock READ automaticUnlock NOTIFY automaticUnlockChanged)
    Q_PROPERTY(bool deviceUnlockSupported READ deviceUnlockSupported CONSTANT)
    Q_PROPERTY(bool deviceUnlock READ deviceUnlock WRITE setDeviceUnlock NOTIFY deviceUnlockChanged)
    Q_PROPERTY(QString displayProfile READ displayProfile WRITE setDisplayProfile NOTIFY displayProfileChanged)
    // Follow the controllers: another window or a test may change them too.
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString theme READ theme NOTIFY themeChanged)
    // "version+build", "" when the program's version cannot be read (the line is then hidden).
    Q_PROPERTY(QString version READ version CONSTANT)
    // The entry of `hibernateChoices` in effect, and the entries, each {key, count}.
    Q_PROPERTY(int hibernateIndex READ hibernateIndex WRITE setHibernateIndex NOTIFY hibernateChanged)
    Q_PROPERTY(QVariantList hibernateChoices READ hibernateChoices CONSTANT)
    // The certificates trusted for single services, each {origin, fingerprint}; removed on Save.
    Q_PROPERTY(QVariantList trustedCertificates READ trustedCertificates NOTIFY trustedCertificatesChanged)

public:
    // The working state the dialog opens with: the shell's values.
    struct Initial
    {
        QString homeUrl; // the configured address, not the resolved one
        VaultLockSettings lockSettings;
        bool biometricSupported = false;
        bool biometricEnabled = false;
        bool automaticUnlockEnabled = false;
        ExperienceSettings experience;
        std::optional<QString> version;
        std::optional<int> hibernateMinutes = AppStorage::defaultHibernateMinutes;
        QList<TrustedCertificate> trustedCertificates;
    };

    struct Services
    {
        PromptService *prompts = nullptr; // none: automatic unlock cannot be switched on
        AppLocaleController *locale = nullptr;
        AppThemeController *theme = nullptr;
    };

    // The delays of the lock drop-down, in its order; none is "never".
    static const QList<std::optional<int>> &inactivityDelays();
    // Throws FormatException("unique_service_address") when two mappings with different ids
    // share an origin; the same id may repeat its own. Save checks this, and so does whatever
    // else changes the mappings.
    static void validateServiceMappings(const QList<ServiceEndpointMapping> &mappings);

    ServerSettingsDialog(Initial initial, Services services, QObject *parent = nullptr);

    [[nodiscard]] QString serverAddress() const { return _serverAddress; }
    void setServerAddress(const QString &address);
    [[nodiscard]] QString localAddress() const { return _localAddress; }
    void setLocalAddress(const QString &address);
    [[nodiscard]] QString addressError() const { return _addressError; }
    [[nodiscard]] bool automaticNetwork() const { return _experience.automaticNetwork; }
    void setAutomaticNetwork(bool automatic);
    [[nodiscard]] bool lockInBackground() const { return _lockSettings.lockOnBackground; }
    void setLockInBackground(bool lock);
    [[nodiscard]] int inactivityIndex() const;
    void setInactivityIndex(int index);
    [[nodiscard]] std::optional<int> inactivityMinutes() const { return _lockSettings.inactivityMinutes; }
    [[nodiscard]] QVariantList inactivityChoices() const;
    [[nodiscard]] bool automaticUnlock() const { return _automaticUnlock; }
    [[nodiscard]] bool deviceUnlockSupported() const { return _deviceUnlockSupported; }
    [[nodiscard]] bool deviceUnlock() const { return _deviceUnlock; }
    void setDeviceUnlock(bool enabled);
    [[nodiscard]] QString displayProfile() const { return displayProfileName(_experience.displayProfile); }
    void setDisplayProfile(const QString &name);
    [[nodiscard]] QString language() const;
    [[nodiscard]] QString theme() const;
    [[nodiscard]] QString version() const { return _version.value_or(QString()); }
    [[nodiscard]] const QList<ServiceEndpointMapping> &serviceMappings() const { return _experience.serviceMappings; }
    [[nodiscard]] int hibernateIndex() const;
    void setHibernateIndex(int index);
    [[nodiscard]] QVariantList hibernateChoices() const;

    // The language and the theme take effect at once, for the whole program.
    Q_INVOKABLE void chooseLanguage(const QString &code);
    Q_INVOKABLE void chooseTheme(const QString &mode);
    // The "never ask at startup" switch. Switching it on asks first, since anyone who can open
    // this session then reaches the vault; switching it off asks nothing.
    Q_INVOKABLE void setAutomaticUnlock(bool enabled);
    // Empties the server address and its error: the recommended address is the user's own
    // Tailscale HTTPS name, typed in.
    Q_INVOKABLE void useRecommendedAddress();
    Q_INVOKABLE void save();
    [[nodiscard]] QVariantList trustedCertificates() const;
    // Takes the certificate of `origin` off the list; it stays trusted unless the dialog is saved.
    Q_INVOKABLE void removeTrustedCertificate(const QString &origin);

    // The result of Save; none until then, and after Cancel.
    [[nodiscard]] const std::optional<ServerSettingsResult> &result() const { return _result; }

    QCoro::Task<> _confirmAutomaticUnlock();

Q_SIGNALS:
    void serverAddressChanged();
    void localAddressChanged();
    void addressErrorChanged();
    void automaticNetworkChanged();
    void lockSettingsChanged();
    void automaticUnlockChanged();
    void deviceUnlockChanged();
    void displayProfileChanged();
    void languageChanged();
    void themeChanged();
    void hibernateChanged();
    void trustedCertificatesChanged();

private:
    void _setAddressError(const QString &message);
    void _setLockSettings(const VaultLockSettings &settings);
    void _setAutomaticUnlockValue(bool enabled);

    Services _services;
    QString _serverAddress;
    QString _localAddress;
    QString _addressError;
    VaultLockSettings _lockSettings;
    bool _automaticUnlock = false;
    bool _deviceUnlockSupported = false;
    bool _deviceUnlock = false;
    // Local address, automatic flag, profile and the mappings (kept, checked and saved back).
    ExperienceSettings _experience;
    std::optional<QString> _version;
    std::optional<ServerSettingsResult> _result;
    std::optional<int> _hibernateMinutes;
    QList<TrustedCertificate> _trustedCertificates;
    QStringList _removedCertificates;
};
