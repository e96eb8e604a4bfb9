#pragma once

#include "browser/browser_tab.h"
#include "core/clock.h"
#include "services/service_endpoint_mapping.h"

#include <QList>
#include <QString>

#include <optional>

class QSettings;

// How the shell lays itself out; stored by name.
enum class DisplayProfile { computer, tablet, wall };

QString displayProfileName(DisplayProfile profile);
// nullopt for any text other than "computer", "tablet" or "wall".
std::optional<DisplayProfile> displayProfileFromName(const QString &name);

// Follow the system's colour scheme, or force light or dark; stored by name.
enum class ThemeMode { system, light, dark };

QString themeModeName(ThemeMode mode);
// nullopt for any text other than "system", "light" or "dark".
std::optional<ThemeMode> themeModeFromName(const QString &name);

// The network and display settings.
struct ExperienceSettings
{
    QString localHomeUrl; // "" when none
    bool automaticNetwork = false;
    DisplayProfile displayProfile = DisplayProfile::computer;
    QList<ServiceEndpointMapping> serviceMappings;

    bool operator==(const ExperienceSettings &) const = default;
};

// What the shell restores at start.
struct StoredSession
{
    QString homeUrl; // "" when none
    // Never empty, and holds at least one home tab.
    QList<BrowserTab> tabs;
    std::optional<QString> selectedTabId;
    ExperienceSettings experience;
};

struct VaultLockSettings
{
    bool lockOnBackground = false;
    // Minutes of inactivity before the vault locks; none: never for inactivity.
    std::optional<int> inactivityMinutes = 60;

    bool operator==(const VaultLockSettings &) const = default;
};

// A certificate the user trusted for one service: the normalised origin ("https://host:port")
// and the lower-case hex SHA-256 of the leaf certificate's DER.
struct TrustedCertificate
{
    QString origin;
    QString sha256;

    bool operator==(const TrustedCertificate &) const = default;
};

// The one place that knows the names, types and defaults of the settings kept between runs.
// It holds a reference to the preferences store and is cheap: create one wherever needed.
//
// Reading never fails: an absent or unreadable value (a stored "abc" where a number belongs,
// JSON that does not parse) reads as the default. Values are read by their text as well,
// since an INI file gives every value back as a string after a restart.
//
// Every save writes its keys and then syncs the store. It returns false when the store could
// not be written (QSettings::AccessError after the sync); the values then stay in memory for
// this run only. A failed write is not retried.
class AppStorage
{
public:
    explicit AppStorage(QSettings &preferences, const Clock &clock = Clock::system());

    // home_url, browser_tabs, display_profile, local_home_url, service_endpoint_mappings,
    // selected_tab, automatic_network. Never writes.
    [[nodiscard]] StoredSession load() const;
    // home_url, browser_tabs and selected_tab (removed when `selectedTabId` is none).
    bool save(
        const QString &homeUrl, const std::optional<QString> &selectedTabId, const QList<BrowserTab> &tabs);
    bool saveHomeUrl(const QString &url);
    // local_home_url, automatic_network, display_profile, service_endpoint_mappings.
    bool saveExperienceSettings(const ExperienceSettings &settings);

    // "en" when absent; the caller decides which codes it accepts.
    [[nodiscard]] QString loadLocale() const;
    bool saveLocale(const QString &code);

    [[nodiscard]] ThemeMode loadThemeMode() const;
    bool saveThemeMode(ThemeMode mode);

    [[nodiscard]] VaultLockSettings loadLockSettings() const;
    // A none inactivity delay is stored as -1.
    bool saveLockSettings(const VaultLockSettings &settings);

    [[nodiscard]] bool loadBiometricEnabled() const;
    bool saveBiometricEnabled(bool enabled);
    [[nodiscard]] bool loadAutomaticUnlockEnabled() const;
    bool saveAutomaticUnlockEnabled(bool enabled);
    // Read and written only by the device unlock service.
    [[nodiscard]] bool loadDeviceUnlockStorage() const;
    bool saveDeviceUnlockStorage(bool enabled);

    // Epoch milliseconds of the last update check; 0 when never.
    [[nodiscard]] qint64 loadUpdateLastCheck() const;
    bool saveUpdateLastCheck(qint64 epochMillis);
    // Build number the user put off; none removes the key.
    [[nodiscard]] std::optional<qint64> loadUpdateDeferredBuild() const;
    bool saveUpdateDeferredBuild(std::optional<qint64> build);
    // Epoch milliseconds until which the deferred build is not offered again; 0 when absent.
    [[nodiscard]] qint64 loadUpdateDeferUntil() const;
    bool saveUpdateDeferUntil(qint64 epochMillis);

    // Minutes a background tab stays untouched before it hibernates; none: never. Stored as -1
    // for never; absent, unreadable or not one of `hibernateDelays` reads as 15.
    static constexpr int defaultHibernateMinutes = 15;
    [[nodiscard]] std::optional<int> loadHibernateMinutes() const;
    bool saveHibernateMinutes(std::optional<int> minutes);
    // The delays the settings offer, in their order; none is "never".
    static const QList<std::optional<int>> &hibernateDelays();
    // trusted_certificates: a JSON array of {"origin", "sha256"}. Absent: none. An entry of the
    // wrong shape (not an object, a member missing or not a string, an origin that is not a
    // normalised https origin, a fingerprint that is not 64 lower-case hex digits) is skipped;
    // a second entry for an origin already read is skipped too.
    [[nodiscard]] QList<TrustedCertificate> loadTrustedCertificates() const;
    bool saveTrustedCertificates(const QList<TrustedCertificate> &certificates);

    // A new home tab: fresh time-based id, title "Home", loading, no history.
    static BrowserTab newHomeTab(const QString &url, const Clock &clock = Clock::system());

private:
    [[nodiscard]] std::optional<QString> _text(const QString &key) const;
    [[nodiscard]] std::optional<bool> _bool(const QString &key) const;
    [[nodiscard]] std::optional<qint64> _integer(const QString &key) const;
    bool _synced();

    QSettings &_preferences;
    const Clock &_clock;
};
