/*
 * Serves a flat, read-only list of rows to a view by role and swaps the whole list in one model
 * reset.
 */
#include "vault/credential_list_model.h"

int CredentialListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant CredentialListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IdRole:
        return row.id;
    case UsernameRole:
        return row.username;
    case OriginRole:
        return row.origin;
    case MatchesRole:
        return row.matches;
    default:
        return {};
    }
}

QHash<int, QByteArray> CredentialListModel::roleNames() const
{
    return {
        { IdRole, "credentialId" }, // "id" cannot be a delegate property
        { NameRole, "name" },
        { UsernameRole, "username" },
        { OriginRole, "origin" },
        { MatchesRole, "matches" },
    };
}

void CredentialListModel::reset(QList<Row> rows)
{
    // A reset makes views drop their state, so an equal list does nothing.
    if (rows == _rows)
        return;
    const bool countChanges = rows.size() != _rows.size();
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    // Sent after the reset has ended, so a listener reads the new rows. Three rows replaced by
    // three others reset the model without this signal.
    if (countChanges)
        Q_EMIT countChanged();
}
