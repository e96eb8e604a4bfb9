/*
 * Translates between typed settings and the plain values kept in QSettings. Loaders go through
 * _text(), _bool() and _integer(), which yield none for a value that is absent or of the wrong
 * form, and then apply a default or pass the none on. Lists are stored as JSON text, and enums as
 * names. Savers set or remove their keys and finish with _synced(), whose result tells whether the
 * store could be written. Values are checked mostly on reading, so what a saver accepts may still
 * read back as a default.
 */
#include "services/app_storage.h"

#include "browser/address_rules.h"
#include "core/errors.h"
#include "core/ids.h"

#include <QMetaType>
#include <QSettings>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

namespace key {
// These strings are the stored format: after changing one, the value saved under the old name is
// no longer found and the setting reads as its default.
const QString locale = u"app_locale"_s;
const QString themeMode = u"app_theme_mode"_s;
const QString homeUrl = u"home_url"_s;
const QString browserTabs = u"browser_tabs"_s;
const QString selectedTab = u"selected_tab"_s;
const QString displayProfile = u"display_profile"_s;
const QString localHomeUrl = u"local_home_url"_s;
const QString automaticNetwork = u"automatic_network"_s;
const QString serviceMappings = u"service_endpoint_mappings"_s;
const QString lockOnBackground = u"vault_lock_on_background"_s;
const QString inactivityMinutes = u"vault_inactivity_minutes"_s;
const QString biometricEnabled = u"vault_biometric_enabled"_s;
const QString automaticUnlockEnabled = u"vault_automatic_unlock_enabled"_s;
const QString deviceUnlockStorage = u"vault_device_unlock_storage_v1"_s;
const QString updateLastCheck = u"public_update_last_check"_s;
const QString updateDeferredBuild = u"public_update_deferred_build"_s;
const QString updateDeferUntil = u"public_update_defer_until"_s;
const QString hibernateMinutes = u"tab_hibernate_minutes"_s;
const QString trustedCertificates = u"trusted_certificates"_s;
} // namespace key

// Stands in only for a missing, unreadable or too large value; a stored negative number means no
// delay instead.
constexpr int defaultInactivityMinutes = 60;

// Text that does not parse, or is not an array, gives an empty list, which load() then fills with
// a home tab.
QList<BrowserTab> tabsFromJson(const QString &text, const Clock &clock)
{
    QList<BrowserTab> tabs;
    const auto json = json::parse(text.toUtf8());
    if (!json || !json->is_array())
        return tabs;
    for (const OrderedJson &element : *json) {
        if (!element.is_object())
            continue;
        try {
            tabs.append(BrowserTab::fromJson(element, clock));
        } catch (const FormatException &) {
            // A tab with members of the wrong types is left out; the others still come back.
        }
    }
    return tabs;
}

// Reading stops at the first mapping that does not read; the ones before it are kept.
QList<ServiceEndpointMapping> mappingsFromJson(const QString &text)
{
    QList<ServiceEndpointMapping> mappings;
    const auto json = json::parse(text.toUtf8());
    if (!json || !json->is_array())
        return mappings;
    for (const OrderedJson &element : *json) {
        // An element that is not an object is passed over and reading goes on; only a
        // FormatException from fromJson() ends it.
        if (!element.is_object())
            continue;
        try {
            mappings.append(ServiceEndpointMapping::fromJson(element));
        } catch (const FormatException &) {
            break;
        }
    }
    return mappings;
}

QString tabsToJson(const QList<BrowserTab> &tabs)
{
    OrderedJson array = OrderedJson::array();
    for (const BrowserTab &tab : tabs)
        array.push_back(tab.toJson());
    return json::dumpString(array);
}

QString mappingsToJson(const QList<ServiceEndpointMapping> &mappings)
{
    OrderedJson array = OrderedJson::array();
    for (const ServiceEndpointMapping &mapping : mappings)
        array.push_back(mapping.toJson());
    return json::dumpString(array);
}

// Upper-case digits are refused, so a fingerprint has to be lower-cased before it is saved, as
// CertificatePinStore::trust() does.
bool isFingerprint(const QString &text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

// Accepts only text that normalising leaves unchanged. Pins are found by exact comparison with a
// normalised origin, so an entry in any other spelling could never match.
bool isHttpsOrigin(const QString &text)
{
    try {
        return text.startsWith(u"https://") && normalizedOrigin(text) == text;
    } catch (const FormatException &) {
        // Text that cannot be normalised at all counts as a wrong entry rather than ending the
        // whole read.
        return false;
    }
}

QList<TrustedCertificate> trustedCertificatesFromJson(const QString &text)
{
    QList<TrustedCertificate> certificates;
    const auto json = json::parse(text.toUtf8());
    if (!json || !json->is_array())
        return certificates;
    for (const OrderedJson &element : *json) {
        if (!element.is_object())
            continue;
        const auto origin = element.find("origin");
        const auto sha256 = element.find("sha256");
        if (origin == element.end() || sha256 == element.end() || !origin->is_string() || !sha256->is_string())
            continue;
        TrustedCertificate certificate { QString::fromStdString(origin->get<std::string>()),
            QString::fromStdString(sha256->get<std::string>()) };
        if (!isHttpsOrigin(certificate.origin) || !isFingerprint(certificate.sha256))
            continue;
        // Compares only with entries already accepted, so one dropped for a bad fingerprint does
        // not block a later good entry for the same origin.
        const bool known = std::any_of(certificates.begin(), certificates.end(),
            [&certificate](const TrustedCertificate &read) { return read.origin == certificate.origin; });
        if (!known)
            certificates.append(std::move(certificate));
    }
    return certificates;
}

// Writes the entries as they are; one that breaks the rules of trustedCertificatesFromJson() is
// stored but left out at the next load.
QString trustedCertificatesToJson(const QList<TrustedCertificate> &certificates)
{
    OrderedJson array = OrderedJson::array();
    for (const TrustedCertificate &certificate : certificates) {
        OrderedJson entry;
        entry["origin"] = certificate.origin.toStdString();
        entry["sha256"] = certificate.sha256.toStdString();
        array.push_back(std::move(entry));
    }
    return json::dumpString(array);
}

} // namespace

// There is no default case, so a compiler can warn when a new enumerator is not handled. The final
// return serves `computer` and any value outside the enum.
QString displayProfileName(DisplayProfile profile)
{
    switch (profile) {
    case DisplayProfile::computer:
        break;
    case DisplayProfile::tablet:
        return u"tablet"_s;
    case DisplayProfile::wall:
        return u"wall"_s;
    }
    return u"computer"_s;
}

// Inverts displayProfileName() by trying each profile, which keeps the spellings in one place. A
// new profile must be added to this list too, or its stored name will not read back. The match is
// exact: "Tablet" gives none.
std::optional<DisplayProfile> displayProfileFromName(const QString &name)
{
    for (const auto profile : { DisplayProfile::computer, DisplayProfile::tablet, DisplayProfile::wall }) {
        if (name == displayProfileName(profile))
            return profile;
    }
    return std::nullopt;
}

// `system` leaves the switch and shares the final return with values outside the enum.
QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        break;
    case ThemeMode::light:
        return u"light"_s;
    case ThemeMode::dark:
        return u"dark"_s;
    }
    return u"system"_s;
}

// Built like displayProfileFromName(): the list here must name every mode that themeModeName() can
// write.
std::optional<ThemeMode> themeModeFromName(const QString &name)
{
    for (const auto mode : { ThemeMode::system, ThemeMode::light, ThemeMode::dark }) {
        if (name == themeModeName(mode))
            return mode;
    }
    return std::nullopt;
}

// The clock is kept by reference as well, so one passed in must outlive this object.
AppStorage::AppStorage(QSettings &preferences, const Clock &clock)
    : _preferences(preferences)
    , _clock(clock)
{ }

// The order matters: homeUrl is read first because the home tabs made below use it, and unusable
// tabs are dropped before the checks that guarantee a home tab.
StoredSession AppStorage::load() const
{
    StoredSession session;
    session.homeUrl = _text(key::homeUrl).value_or(QString());

    if (const auto text = _text(key::browserTabs))
        session.tabs = tabsFromJson(*text, _clock);
    // A tab that cannot show a page (no authority: "", "about:blank") is not restored.
    session.tabs.removeIf([](const BrowserTab &tab) { return !hasAuthorityPart(tab.url); });
    // Runs after the filter, so a home tab made here stays even when homeUrl is "" and it would
    // not have passed that filter itself.
    if (session.tabs.isEmpty())
        session.tabs.append(newHomeTab(session.homeUrl, _clock));
    // Already true when the tab was added just above, so a second one is not made. Stored tabs A
    // and B without a home tab come back as home, A, B.
    const bool hasHome = std::any_of(
        session.tabs.cbegin(), session.tabs.cend(), [](const BrowserTab &tab) { return tab.isHome; });
    if (!hasHome)
        session.tabs.prepend(newHomeTab(session.homeUrl, _clock));

    ExperienceSettings &experience = session.experience;
    if (const auto name = _text(key::displayProfile))
        experience.displayProfile = displayProfileFromName(*name).value_or(DisplayProfile::computer);
    experience.localHomeUrl = _text(key::localHomeUrl).value_or(QString());
    if (const auto text = _text(key::serviceMappings))
        experience.serviceMappings = mappingsFromJson(*text);

    // Not compared with the tabs: the id may belong to one that was dropped above, so whoever uses
    // it must cope with finding no such tab.
    session.selectedTabId = _text(key::selectedTab);
    experience.automaticNetwork = _bool(key::automaticNetwork).value_or(false);
    return session;
}

bool AppStorage::save(
    const QString &homeUrl, const std::optional<QString> &selectedTabId, const QList<BrowserTab> &tabs)
{
    _preferences.setValue(key::homeUrl, homeUrl);
    _preferences.setValue(key::browserTabs, tabsToJson(tabs));
    // Removing the key makes none read back as none; leaving it would bring back the previously
    // selected id.
    if (selectedTabId)
        _preferences.setValue(key::selectedTab, *selectedTabId);
    else
        _preferences.remove(key::selectedTab);
    return _synced();
}

bool AppStorage::saveHomeUrl(const QString &url)
{
    // Touches this key alone; the stored tabs, including a home tab with the former address, stay
    // as they are.
    _preferences.setValue(key::homeUrl, url);
    return _synced();
}

bool AppStorage::saveExperienceSettings(const ExperienceSettings &settings)
{
    _preferences.setValue(key::localHomeUrl, settings.localHomeUrl);
    _preferences.setValue(key::automaticNetwork, settings.automaticNetwork);
    _preferences.setValue(key::displayProfile, displayProfileName(settings.displayProfile));
    _preferences.setValue(key::serviceMappings, mappingsToJson(settings.serviceMappings));
    return _synced();
}

QList<TrustedCertificate> AppStorage::loadTrustedCertificates() const
{
    const auto text = _text(key::trustedCertificates);
    return text ? trustedCertificatesFromJson(*text) : QList<TrustedCertificate>();
}

bool AppStorage::saveTrustedCertificates(const QList<TrustedCertificate> &certificates)
{
    _preferences.setValue(key::trustedCertificates, trustedCertificatesToJson(certificates));
    return _synced();
}

QString AppStorage::loadLocale() const
{
    return _text(key::locale).value_or(u"en"_s);
}

bool AppStorage::saveLocale(const QString &code)
{
    _preferences.setValue(key::locale, code);
    return _synced();
}

ThemeMode AppStorage::loadThemeMode() const
{
    const auto name = _text(key::themeMode);
    // An absent name and an unknown one both end as `system`.
    return name ? themeModeFromName(*name).value_or(ThemeMode::system) : ThemeMode::system;
}

bool AppStorage::saveThemeMode(ThemeMode mode)
{
    _preferences.setValue(key::themeMode, themeModeName(mode));
    return _synced();
}

VaultLockSettings AppStorage::loadLockSettings() const
{
    VaultLockSettings settings;
    settings.lockOnBackground = _bool(key::lockOnBackground).value_or(false);
    const auto minutes = _integer(key::inactivityMinutes);
    // The upper limit is tested before the cast to int, which could not hold a larger value.
    // Absent, "abc" and 3000000000 all give 60, -1 gives none, and 15 gives 15; 0 is kept as 0.
    if (!minutes || *minutes > std::numeric_limits<int>::max())
        settings.inactivityMinutes = defaultInactivityMinutes;
    else if (*minutes < 0)
        settings.inactivityMinutes = std::nullopt;
    else
        settings.inactivityMinutes = int(*minutes);
    return settings;
}

bool AppStorage::saveLockSettings(const VaultLockSettings &settings)
{
    _preferences.setValue(key::lockOnBackground, settings.lockOnBackground);
    // None needs a stored form of its own: without the key, loadLockSettings() would return 60
    // minutes instead of none.
    _preferences.setValue(key::inactivityMinutes, settings.inactivityMinutes.value_or(-1));
    return _synced();
}

bool AppStorage::loadBiometricEnabled() const
{
    return _bool(key::biometricEnabled).value_or(false);
}

bool AppStorage::saveBiometricEnabled(bool enabled)
{
    _preferences.setValue(key::biometricEnabled, enabled);
    return _synced();
}

bool AppStorage::loadAutomaticUnlockEnabled() const
{
    return _bool(key::automaticUnlockEnabled).value_or(false);
}

bool AppStorage::saveAutomaticUnlockEnabled(bool enabled)
{
    _preferences.setValue(key::automaticUnlockEnabled, enabled);
    return _synced();
}

bool AppStorage::loadDeviceUnlockStorage() const
{
    return _bool(key::deviceUnlockStorage).value_or(false);
}

bool AppStorage::saveDeviceUnlockStorage(bool enabled)
{
    _preferences.setValue(key::deviceUnlockStorage, enabled);
    return _synced();
}

qint64 AppStorage::loadUpdateLastCheck() const
{
    return _integer(key::updateLastCheck).value_or(0);
}

bool AppStorage::saveUpdateLastCheck(qint64 epochMillis)
{
    _preferences.setValue(key::updateLastCheck, epochMillis);
    return _synced();
}

std::optional<qint64> AppStorage::loadUpdateDeferredBuild() const
{
    // Passed on without a default, so callers can tell that no build was put off.
    return _integer(key::updateDeferredBuild);
}

bool AppStorage::saveUpdateDeferredBuild(std::optional<qint64> build)
{
    // The absent key is the stored form of none here, unlike the minute settings, which use -1.
    if (build)
        _preferences.setValue(key::updateDeferredBuild, *build);
    else
        _preferences.remove(key::updateDeferredBuild);
    return _synced();
}

qint64 AppStorage::loadUpdateDeferUntil() const
{
    return _integer(key::updateDeferUntil).value_or(0);
}

bool AppStorage::saveUpdateDeferUntil(qint64 epochMillis)
{
    _preferences.setValue(key::updateDeferUntil, epochMillis);
    return _synced();
}

BrowserTab AppStorage::newHomeTab(const QString &url, const Clock &clock)
{
    BrowserTab tab;
    tab.id = newId(clock);
    tab.title = u"Home"_s;
    tab.url = url;
    tab.isHome = true;
    return tab;
}

// None means absent or a list. An empty stored text is a value and comes back as "", so value_or()
// does not replace it.
std::optional<QString> AppStorage::_text(const QString &name) const
{
    const QVariant value = _preferences.value(name);
    if (!value.isValid())
        return std::nullopt;
    // A hand-edited INI line with a bare comma reads back as a list: not one of our texts.
    if (value.typeId() == QMetaType::QStringList)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> AppStorage::_bool(const QString &name) const
{
    const QVariant value = _preferences.value(name);
    if (!value.isValid())
        return std::nullopt;
    // A value set during this run still has its bool type; one read back from an INI file arrives
    // as text and is handled below.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Spaces and case are ignored, so " TRUE " is true and "0" is false. Something like "yes"
    // gives none, and the caller's default applies.
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"1")
        return true;
    if (text == u"false" || text == u"0")
        return false;
    return std::nullopt;
}

std::optional<qint64> AppStorage::_integer(const QString &name) const
{
    const QVariant value = _preferences.value(name);
    // A bool is not taken for a number, whatever its text would be.
    if (!value.isValid() || value.typeId() == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    // Going through text treats a number set in this run and one read from a file alike. " 42 "
    // gives 42, while "12.5", "" and a number beyond 64 bits clear `ok` and give none.
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<int> AppStorage::loadHibernateMinutes() const
{
    const auto minutes = _integer(key::hibernateMinutes);
    if (!minutes)
        return defaultHibernateMinutes;
    // Has to come before the check against hibernateDelays(): that list holds none, not -1, so a
    // stored "never" would otherwise turn into 15. After it, 30 stays 30, while 0 and 45 read as
    // 15.
    if (*minutes < 0)
        return std::nullopt;
    // Only the delays the settings offer; anything else is a file edited by hand.
    if (*minutes > std::numeric_limits<int>::max() || !hibernateDelays().contains(int(*minutes)))
        return defaultHibernateMinutes;
    return int(*minutes);
}

bool AppStorage::saveHibernateMinutes(std::optional<int> minutes)
{
    // The value is not compared with hibernateDelays() here, so one outside that list is stored
    // but reads back as the default.
    _preferences.setValue(key::hibernateMinutes, minutes.value_or(-1));
    return _synced();
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const QList<std::optional<int>> &AppStorage::hibernateDelays()
{
    static const QList<std::optional<int>> delays { std::nullopt, 5, 15, 30, 60 };
    return delays;
}

// setValue() and remove() may leave the change in memory; sync() is what writes it out, so the
// status is read only afterwards. A saver with several keys calls this once, after the last.
bool AppStorage::_synced()
{
    _preferences.sync();
    // FormatError only says the file was partly unreadable when it was opened; the write
    // itself went through. AccessError is the failed write.
    return _preferences.status() != QSettings::AccessError;
}
