#pragma once

#include "home/credential_bridge.h"
#include "homepage_admin/homepage_administration.h"
#include "services/app_storage.h"

#include <chrono>
#include <functional>

class AppStrings;
class Clock;
class DashboardEndpoints;
class QSettings;
class ServerSettings;
class TabSet;

// What the home screen lends its dashboard administration: the addresses in force and the
// mappings, the dashboard pages, and the operations it shares with the server settings. The
// display profile is the screen's.
HomepageAdministration::Shell homepageAdminShell(TabSet &tabs, DashboardEndpoints &endpoints,
    ServerSettings &settings, std::function<DisplayProfile()> displayProfile, VaultRepository *repository,
    VaultSession *session);
// The program's prompts, dialogs and messages as the screen was given them for its logins.
HomepageAdministration::Services homepageAdminServices(QSettings *preferences, AppStrings *strings,
    const Clock *clock, std::chrono::milliseconds agentRequestTimeout, const CredentialBridge::Services &credentials);
