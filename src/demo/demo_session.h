#pragma once

#include "vault/vault_models.h"

#include <QCoroTask>

class CertificatePinStore;
class DemoHomelab;

// What a demo vault needs to work as it is: the companion agent's address and token, as the
// agent setup would store them from the agent's pairing text, and the qBittorrent WebUI's
// sign-in. Entries the user already has are left alone. The agent's certificate is pinned in
// `pins` (when given), as the pairing would. Returns whether `data` changed (and should be saved).
bool addDemoAccess(VaultData &data, const DemoHomelab &demo, CertificatePinStore *pins = nullptr);

class VaultRepository;

// Saves a copy of `session` (so a lock meanwhile takes nothing from under it). A failed save
// leaves the access in this session only; the user can still enter it through the agent setup.
QCoro::Task<> saveDemoAccess(const VaultRepository &repository, const VaultSession &session);
