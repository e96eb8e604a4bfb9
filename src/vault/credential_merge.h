#pragma once

#include "vault/vault_models.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The merge of received credentials into stored ones, as an import does it. A received
// credential replaces, in place, the first stored one with the same user name that shares an
// allowed origin with it (keeping that one's origins as extra origins), or is appended; the ones
// appended earlier in the same merge count as stored.
//
// The stored credentials are indexed by user name and origin, so that a merge costs about one
// look-up per origin of each received credential instead of a scan of the whole list.
class CredentialMerge
{
public:
    explicit CredentialMerge(QList<VaultCredential> &credentials);

    // The row of the credential `received` would replace; none when it would be appended.
    [[nodiscard]] std::optional<qsizetype> match(const VaultCredential &received) const;
    // Merges one credential. A received credential whose id another stored one already has gets a
    // fresh id: two credentials with one id would be deleted and edited as one. Returns whether
    // it was appended.
    bool merge(const VaultCredential &received);
    // Merges them all in order; returns how many were appended.
    int mergeAll(const QList<VaultCredential> &received);

    // Gives every credential whose id an earlier one has a fresh id, keeping the order and
    // everything else: a list taken over whole (a new vault made from a bundle) keeps each
    // credential, and no two share an id.
    static void makeIdsUnique(QList<VaultCredential> &credentials);

    // How many of `received` match one of `credentials` (the others are new).
    static int countUpdates(
        const QList<VaultCredential> &credentials, const QList<VaultCredential> &received);

private:
    void _index(qsizetype row);

    QList<VaultCredential> &_credentials;
    // (user name, origin) -> the first row with both.
    QHash<std::pair<QString, QString>, qsizetype> _rows;
    QSet<QString> _ids;
};
