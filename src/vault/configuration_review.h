#pragma once

#include "services/app_storage.h"
#include "services/service_endpoint_mapping.h"
#include "vault/velmora_transfer_configuration.h"

#include <QList>
#include <QString>

#include <optional>

// The lock that locks at least as often as both: on background when either is, after the shorter
// inactivity delay ("never" is the longest).
VaultLockSettings stricterLock(const VaultLockSettings &first, const VaultLockSettings &second);
// Whether `after` locks less often than `before` in any way: lock on background turned off, or a
// longer or "never" inactivity delay.
bool weakensLock(const VaultLockSettings &before, const VaultLockSettings &after);

// What a received configuration would change on this device, in the terms that matter for
// trust: the dashboard addresses (they decide which pages the program opens and fills), the
// service mappings (each adds origins to stored credentials), the lock, and the tabs it replaces.
// Worked out before the user is asked, so that the question names each change.
struct ConfigurationReview
{
    struct Change
    {
        enum class Kind {
            homeUrl,
            localHomeUrl,
            mappingAdded,
            mappingChanged,
            mappingRemoved,
            lockOnBackground,
            inactivity,
            tabs,
        };
        Kind kind;
        QString name; // the mapping's name
        QString before; // "" when not set here (or a removed mapping's addresses)
        QString after;
    };

    QList<Change> changes;
    VaultLockSettings lockBefore;
    VaultLockSettings lockAfter;
    // Something already set on this device would be replaced or dropped: a dashboard address
    // set here, a mapping (an added one too: it gives the stored credentials new origins), a
    // weaker lock, or service tabs.
    bool changesExisting = false;

    [[nodiscard]] bool weakensLock() const { return ::weakensLock(lockBefore, lockAfter); }

    // The kind as the views name it: "homeUrl", "mappingAdded", ... (the enumerator's name).
    static QString kindName(Change::Kind kind);

    static ConfigurationReview of(
        const VelmoraTransferConfiguration &current, const VelmoraTransferConfiguration &received);
};
