/*
 * Carries a device's settings from one machine to another: read out of the stored preferences,
 * turned into JSON and back, then written into the preferences of the receiving side. The helpers
 * at the top give the parser its common rule that an absent or null member is no error while a
 * wrong type usually is. Parsing touches no storage, so a rejected document leaves the preferences
 * as they were. Only applying writes, and it does so in separate steps that stop at the first
 * failure.
 */
#include "vault/velmora_transfer_configuration.h"

#include "browser/address_rules.h"
#include "core/errors.h"

#include <QSettings>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString invalidConfiguration = u"Configuration transférée invalide."_s;
// A received locale is taken only if it is listed here; "es", for instance, is ignored without an
// error.
const QStringList supportedLocales { u"en"_s, u"fr"_s, u"de"_s, u"pt"_s };

// The member, or nullptr when it is absent or null.
const OrderedJson *member(const OrderedJson &object, const char *key)
{
    // The returned pointer refers into `object`, so it is good only while that object lives
    // unchanged.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

const OrderedJson *arrayMember(const OrderedJson &object, const char *key)
{
    const OrderedJson *value = member(object, key);
    // Null passes through as nullptr, so callers skip their loop and keep an empty list.
    if (value && !value->is_array())
        throw FormatException(invalidConfiguration);
    return value;
}

QString stringMember(const OrderedJson &object, const char *key)
{
    const OrderedJson *value = member(object, key);
    if (!value)
        return QString();
    if (!value->is_string())
        throw FormatException(invalidConfiguration);
    return json::toQString(value->get<std::string>());
}

bool boolMember(const OrderedJson &object, const char *key)
{
    const OrderedJson *value = member(object, key);
    if (!value)
        return false;
    if (!value->is_boolean())
        throw FormatException(invalidConfiguration);
    return value->get<bool>();
}

void check(bool written)
{
    // Turns a storage call's false into an exception, so a failed write cannot pass unnoticed.
    if (!written)
        throw AppException(u"settings_save_failed"_s);
}

} // namespace

VelmoraTransferConfiguration VelmoraTransferConfiguration::capture(QSettings &preferences)
{
    const AppStorage storage(preferences);
    const StoredSession session = storage.load();
    const QString locale = storage.loadLocale();
    const VaultLockSettings lock = storage.loadLockSettings();

    VelmoraTransferConfiguration configuration;
    configuration.homeUrl = session.homeUrl;
    configuration.tabs = session.tabs;
    configuration.selectedTabId = session.selectedTabId;
    configuration.localHomeUrl = session.experience.localHomeUrl;
    configuration.automaticNetwork = session.experience.automaticNetwork;
    configuration.displayProfile = session.experience.displayProfile;
    configuration.serviceMappings = session.experience.serviceMappings;
    configuration.locale = locale;
    configuration.lockOnBackground = lock.lockOnBackground;
    configuration.inactivityMinutes = lock.inactivityMinutes;
    return configuration;
}

OrderedJson VelmoraTransferConfiguration::toJson() const
{
    OrderedJson tabList = OrderedJson::array();
    for (const BrowserTab &tab : tabs)
        tabList.push_back(tab.toJson());
    OrderedJson mappingList = OrderedJson::array();
    for (const ServiceEndpointMapping &mapping : serviceMappings)
        mappingList.push_back(mapping.toJson());

    // This local does not hide the namespace in `json::toStd`: a name before `::` is looked up
    // among namespaces and types only.
    OrderedJson json = OrderedJson::object();
    json["homeUrl"] = json::toStd(homeUrl);
    json["tabs"] = std::move(tabList);
    // Written as an explicit null when unset, which `member` reads back as absent.
    json["selectedTabId"] = selectedTabId ? OrderedJson(json::toStd(*selectedTabId)) : OrderedJson(nullptr);
    json["localHomeUrl"] = json::toStd(localHomeUrl);
    json["automaticNetwork"] = automaticNetwork;
    json["displayProfile"] = json::toStd(displayProfileName(displayProfile));
    json["serviceMappings"] = std::move(mappingList);
    json["locale"] = json::toStd(locale);
    json["lockOnBackground"] = lockOnBackground;
    json["inactivityMinutes"] = inactivityMinutes ? OrderedJson(*inactivityMinutes) : OrderedJson(nullptr);
    return json;
}

VelmoraTransferConfiguration VelmoraTransferConfiguration::fromJson(const OrderedJson &json)
{
    if (!json.is_object())
        throw FormatException(invalidConfiguration);
    VelmoraTransferConfiguration configuration;

    if (const OrderedJson *tabs = arrayMember(json, "tabs")) {
        for (const OrderedJson &element : *tabs) {
            if (element.is_object())
                configuration.tabs.append(BrowserTab::fromJson(element));
        }
        // Tabs whose address has no authority part are dropped, not refused. `selectedTabId` may
        // therefore name a tab that is gone, which `apply` settles.
        configuration.tabs.removeIf([](const BrowserTab &tab) { return !hasAuthorityPart(tab.url); });
    }

    if (const OrderedJson *mappings = arrayMember(json, "serviceMappings")) {
        for (const OrderedJson &element : *mappings) {
            // Addresses from another device: a mapping that could never match a page is refused.
            if (element.is_object())
                configuration.serviceMappings.append(ServiceEndpointMapping::fromExternalJson(element));
        }
    }

    configuration.homeUrl = normalizeServerUrl(stringMember(json, "homeUrl"));
    if (const OrderedJson *selected = member(json, "selectedTabId")) {
        if (!selected->is_string())
            throw FormatException(invalidConfiguration);
        configuration.selectedTabId = json::toQString(selected->get<std::string>());
    }
    configuration.localHomeUrl = stringMember(json, "localHomeUrl").trimmed();
    configuration.automaticNetwork = boolMember(json, "automaticNetwork");

    // More lenient than the other members: a value that is not a string leaves the initial
    // profile, and an unknown name becomes `computer`.
    if (const OrderedJson *profile = member(json, "displayProfile"); profile && profile->is_string())
        configuration.displayProfile = displayProfileFromName(json::toQString(profile->get<std::string>()))
                                           .value_or(DisplayProfile::computer);

    if (const OrderedJson *locale = member(json, "locale"); locale && locale->is_string()) {
        const QString code = json::toQString(locale->get<std::string>());
        if (supportedLocales.contains(code))
            configuration.locale = code;
    }

    configuration.lockOnBackground = boolMember(json, "lockOnBackground");
    if (const OrderedJson *minutes = member(json, "inactivityMinutes")) {
        // An integer only: 15.5 (and 15.0, a number written with a fraction) fail, as does one
        // no setting can hold.
        if (!minutes->is_number_integer())
            throw FormatException(invalidConfiguration);
        // Unsigned values are compared as unsigned first: 18446744073709551615 read as a signed
        // 64-bit number would become -1 and slip through the range check. So 2147483647 is
        // accepted and 2147483648 throws. Negative numbers within the range of int pass.
        if (minutes->is_number_unsigned()
                ? minutes->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())
                : (minutes->get<std::int64_t>() < std::numeric_limits<int>::min()
                    || minutes->get<std::int64_t>() > std::numeric_limits<int>::max()))
            throw FormatException(invalidConfiguration);
        configuration.inactivityMinutes = int(minutes->get<std::int64_t>());
    }
    return configuration;
}

void VelmoraTransferConfiguration::apply(QSettings &preferences) const
{
    AppStorage storage(preferences);
    // Saved on its own because the final `save`, which also takes the address, is skipped when no
    // tabs came along.
    check(storage.saveHomeUrl(homeUrl));
    // Starts from defaults, so a field not set below goes to the storage with its default, not
    // with this device's current value.
    ExperienceSettings experience;
    experience.localHomeUrl = localHomeUrl;
    experience.automaticNetwork = automaticNetwork;
    experience.displayProfile = displayProfile;
    experience.serviceMappings = serviceMappings;
    check(storage.saveExperienceSettings(experience));
    check(storage.saveLocale(locale));
    check(storage.saveLockSettings({ lockOnBackground, inactivityMinutes }));
    if (tabs.isEmpty())
        return; // this device keeps its own tabs
    // The storage should get a selection that exists among the tabs. With tabs "a" and "c" and a
    // selected id "b", or none, "a" is selected; `first()` is valid because the empty list has
    // already returned.
    const bool known = selectedTabId
        && std::any_of(
            tabs.cbegin(), tabs.cend(), [this](const BrowserTab &tab) { return tab.id == *selectedTabId; });
    check(storage.save(homeUrl, known ? *selectedTabId : tabs.first().id, tabs));
}
