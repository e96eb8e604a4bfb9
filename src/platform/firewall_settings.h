#pragma once

// The system's own page where the user lets a program accept connections from other devices:
// a transfer host listens on the local network, and a desktop firewall may hold those
// connections back without telling the sender. Only Windows has such a page that a program can
// open (Windows Firewall's list of allowed programs); elsewhere there is nothing to offer.
namespace firewallsettings {

[[nodiscard]] bool canOpen();
// Starts the system's page without waiting for it; false when there is none or it did not start.
bool open();

} // namespace firewallsettings
