/*
 * Folds received credentials into a stored list without rescanning it for each one. The
 * constructor builds two look-up tables over the caller's list, one from user name and origin to a
 * row, one of the ids in use. `merge` asks `match` for a row, then appends or replaces in place
 * and updates both tables. The tables hold positions in a list the object only refers to, so that
 * list must outlive it and must not be reordered, shortened or edited elsewhere meanwhile.
 */
#include "vault/credential_merge.h"

#include "core/ids.h"

#include <algorithm>

CredentialMerge::CredentialMerge(QList<VaultCredential> &credentials)
    : _credentials(credentials)
{
    _rows.reserve(credentials.size() * 2);
    _ids.reserve(credentials.size());
    for (qsizetype row = 0; row < credentials.size(); ++row) {
        _index(row);
        _ids.insert(credentials.at(row).id);
    }
}

void CredentialMerge::_index(qsizetype row)
{
    const VaultCredential &credential = _credentials.at(row);
    for (const QString &origin : credential.allowedOrigins()) {
        // An earlier row keeps the key: the first match wins, as in a scan from the top.
        std::pair key(credential.username, origin);
        if (!_rows.contains(key))
            _rows.insert(std::move(key), row);
    }
}

// Each origin may lead to a different row, and the lowest one wins: hits at rows 4 and 1 give 1.
// Without a hit, or without origins, there is no row.
std::optional<qsizetype> CredentialMerge::match(const VaultCredential &received) const
{
    std::optional<qsizetype> first;
    for (const QString &origin : received.allowedOrigins()) {
        const auto found = _rows.constFind(std::pair(received.username, origin));
        if (found != _rows.cend() && (!first || *found < *first))
            first = *found;
    }
    return first;
}

bool CredentialMerge::merge(const VaultCredential &received)
{
    const std::optional<qsizetype> row = match(received);
    VaultCredential incoming = received;
    // The replaced credential gives up its id first, so a received copy with the same id can keep
    // it. Otherwise it would look like a clash and get a new one.
    if (row)
        _ids.remove(_credentials.at(*row).id);
    if (incoming.id.isEmpty() || _ids.contains(incoming.id))
        incoming.id = newId();
    _ids.insert(incoming.id);

    if (!row) {
        _credentials.append(std::move(incoming));
        _index(_credentials.size() - 1);
        return true;
    }
    // The stored credential's origins stay as extra ones, after its primary origin.
    QStringList origins;
    // Starting with the primary origin keeps it out of the extras. If the stored credential allows
    // A and B, and the received one has primary B and allows B and C, the extras become A, C.
    QSet<QString> seen { incoming.origin };
    for (const QStringList &list : { _credentials.at(*row).allowedOrigins(), received.allowedOrigins() }) {
        for (const QString &origin : list) {
            if (!seen.contains(origin)) {
                seen.insert(origin);
                origins.append(origin);
            }
        }
    }
    incoming.origins = std::move(origins);
    _credentials[*row] = std::move(incoming);
    // The allowed origins only grew and the user name is the same: the old keys still hold.
    _index(*row);
    return false;
}

// Order matters, as each merge sees the ones before it: two received credentials with the same
// user name and origin, both new to the list, give one append and one replacement, so 1 is
// returned.
int CredentialMerge::mergeAll(const QList<VaultCredential> &received)
{
    int added = 0;
    for (const VaultCredential &credential : received)
        added += merge(credential) ? 1 : 0;
    return added;
}

// The first holder of an id keeps it, and an empty id is replaced too: a, a, empty becomes a, new,
// new.
void CredentialMerge::makeIdsUnique(QList<VaultCredential> &credentials)
{
    QSet<QString> ids;
    ids.reserve(credentials.size());
    for (VaultCredential &credential : credentials) {
        if (credential.id.isEmpty() || ids.contains(credential.id))
            credential.id = newId();
        ids.insert(credential.id);
    }
}

// Nothing is merged here, so received credentials are not compared with each other: two equal ones
// that are new to the list count as 0 updates.
int CredentialMerge::countUpdates(
    const QList<VaultCredential> &credentials, const QList<VaultCredential> &received)
{
    QList<VaultCredential> shared = credentials; // only read: no copy is made
    const CredentialMerge index(shared);
    return int(std::count_if(received.cbegin(), received.cend(),
        [&index](const VaultCredential &credential) { return index.match(credential).has_value(); }));
}
