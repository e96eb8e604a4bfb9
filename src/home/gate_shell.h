#pragma once

#include "home/home_shell.h"

class VaultGate;

// The home shell for the session `gate` just opened: the session, the lock settings and the
// device and automatic unlock switches come from the gate, and what the shell reports (activity,
// a lock, changed switches) goes back to it. Parented to the gate, which deletes it on lock.
[[nodiscard]] HomeShell *makeShellForGate(VaultGate &gate, HomeShell::Services services);
