/*
 * Prints what AppStorage loads from the settings chosen for this run as one JSON document. It goes
 * through the storage's own loaders instead of reading raw keys, so the output shows the values
 * after loading. The session comes first, then the lock settings, locale, theme and trusted
 * certificates.
 */
#include "cli/cli.h"
#include "services/app_storage.h"

using namespace Qt::StringLiterals;

CliCommandGroup settingsCommands()
{
    return { u"settings"_s,
             u"  settings dump                    what the program reads from its settings\n"_s,
             [](CliContext &context, const QStringList &arguments) -> OrderedJson {
                 // takeArgument throws on an empty list, so first() in the message below has a
                 // word to show.
                 if (takeArgument(arguments, 0, "settings action") != u"dump")
                     throw CliUsageError(u"unknown settings action: "_s + arguments.first());
                 const AppStorage storage(*context.settings);
                 const StoredSession session = storage.load();

                 OrderedJson result;
                 result["homeUrl"] = session.homeUrl.toStdString();
                 // Set to an array up front so that a session without tabs prints [] and not null.
                 result["tabs"] = OrderedJson::array();
                 for (const BrowserTab &tab : session.tabs)
                     result["tabs"].push_back(tab.toJson());
                 // Both branches are wrapped in OrderedJson because the conditional needs one
                 // common type.
                 result["selectedTabId"] = session.selectedTabId ? OrderedJson(session.selectedTabId->toStdString())
                                                                 : OrderedJson(nullptr);
                 // The reference is last used before result["lock"] is added; adding a key to
                 // result earlier could move its members and leave the reference dangling.
                 OrderedJson &experience = result["experience"];
                 experience["localHomeUrl"] = session.experience.localHomeUrl.toStdString();
                 experience["automaticNetwork"] = session.experience.automaticNetwork;
                 experience["displayProfile"] = displayProfileName(session.experience.displayProfile).toStdString();
                 experience["serviceMappings"] = OrderedJson::array();
                 for (const auto &mapping : session.experience.serviceMappings)
                     experience["serviceMappings"].push_back(mapping.toJson());

                 const VaultLockSettings lock = storage.loadLockSettings();
                 result["lock"]["lockOnBackground"] = lock.lockOnBackground;
                 // No timeout is printed as null, so it cannot be mistaken for 0 minutes.
                 result["lock"]["inactivityMinutes"] = lock.inactivityMinutes ? OrderedJson(*lock.inactivityMinutes)
                                                                              : OrderedJson(nullptr);
                 result["locale"] = storage.loadLocale().toStdString();
                 result["themeMode"] = themeModeName(storage.loadThemeMode()).toStdString();
                 result["trustedCertificates"] = OrderedJson::array();
                 for (const TrustedCertificate &certificate : storage.loadTrustedCertificates()) {
                     // Built anew on each pass, which is why it can be moved into the array.
                     OrderedJson entry;
                     entry["origin"] = certificate.origin.toStdString();
                     entry["sha256"] = certificate.sha256.toStdString();
                     result["trustedCertificates"].push_back(std::move(entry));
                 }
                 return result;
             } };
}
