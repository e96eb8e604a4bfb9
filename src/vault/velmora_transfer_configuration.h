#pragma once

#include "browser/browser_tab.h"
#include "core/json.h"
#include "services/app_storage.h"
#include "services/service_endpoint_mapping.h"

#include <QList>
#include <QString>

#include <optional>

class QSettings;

// The settings a device transfer carries beside the vault: the dashboard addresses, the tabs, the
// service mappings, the network and display settings, the language and the lock settings. The
// colour theme stays with each device.
struct VelmoraTransferConfiguration
{
    QString homeUrl;
    QList<BrowserTab> tabs;
    std::optional<QString> selectedTabId;
    QString localHomeUrl;
    bool automaticNetwork = false;
    DisplayProfile displayProfile = DisplayProfile::computer;
    QList<ServiceEndpointMapping> serviceMappings;
    QString locale = QStringLiteral("en"); // "en", "fr", "de" or "pt"
    bool lockOnBackground = false;
    std::optional<int> inactivityMinutes; // none: no lock after inactivity

    bool operator==(const VelmoraTransferConfiguration &) const = default;

    // What a restart would find in `preferences` (not the running shell's unsaved state).
    static VelmoraTransferConfiguration capture(QSettings &preferences);

    // The ten members in the order of the fields; "selectedTabId" and "inactivityMinutes" are null
    // when none.
    [[nodiscard]] OrderedJson toJson() const;

    // Reads a configuration from another device. A member of the wrong JSON type, a home address
    // that is not an http(s) address, a mapping that is incomplete or whose addresses are not
    // http(s), or a fractional "inactivityMinutes" fails with FormatException: a configuration is
    // either read whole or not at all. Tabs without an authority are dropped, an unknown language
    // reads as "en" and an unknown display profile as `computer`.
    static VelmoraTransferConfiguration fromJson(const OrderedJson &json);

    // Writes the record into `preferences`, each write after the previous one: home address,
    // experience settings, language, lock settings, and the tabs only when there are any (then
    // with the selected tab, or the first one when the selected id names no tab). A failed write
    // stops the later ones and throws AppException "settings_save_failed"; nothing is undone.
    // The running program is not told: the values take effect at the next start.
    void apply(QSettings &preferences) const;
};
