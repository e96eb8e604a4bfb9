#pragma once

#include "home/home_shell.h"
#include "homepage_admin/homepage_administration.h"

// What the home shell lends its dashboard administration: its addresses and mappings, its
// dashboard pages and the operations it shares with the server settings.
HomepageAdministration::Shell homepageAdminShell(HomeShell &shell, const HomeShell::Configuration &configuration);
// The program's prompts, dialogs and messages as the shell was given them.
HomepageAdministration::Services homepageAdminServices(const HomeShell::Services &services);
