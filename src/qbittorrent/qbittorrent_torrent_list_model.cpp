#include "qbittorrent/qbittorrent_torrent_list_model.h"

#include "app/app_strings.h"
#include "qbittorrent/qbittorrent_format.h"

using namespace Qt::StringLiterals;

int QbittorrentTorrentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant QbittorrentTorrentListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QbittorrentTorrent &torrent = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return torrent.name;
    case HashRole:
        return torrent.hash;
    case StateRole:
        return torrent.state;
    case ProgressRole:
        return torrent.progress;
    case CategoryRole:
        return torrent.category;
    case StoppedRole:
        return torrent.isStopped();
    case SelectedRole:
        return _selected.contains(torrent.hash);
    case StatusTextRole:
        return statusText(torrent, _strings);
    default:
        return {};
    }
}

QHash<int, QByteArray> QbittorrentTorrentListModel::roleNames() const
{
    return {
        { HashRole, "hash" },
        { NameRole, "name" },
        { StateRole, "torrentState" }, // "state" is a property of every Item
        { ProgressRole, "progress" },
        { CategoryRole, "category" },
        { StoppedRole, "stopped" },
        { SelectedRole, "selected" },
        { StatusTextRole, "statusText" },
    };
}

QString QbittorrentTorrentListModel::statusText(const QbittorrentTorrent &torrent, const AppStrings *strings)
{
    const QString state = strings ? strings->text(qbittorrentText::stateKey(torrent.state)) : torrent.state;
    using qbittorrentText::Units;
    return qbittorrentText::percent(torrent.progress) % u"  •  ↓ "_s
        % qbittorrentText::rate(torrent.downloadSpeed, Units::Short) % u"  •  ↑ "_s
        % qbittorrentText::rate(torrent.uploadSpeed, Units::Short) % u"  •  "_s % state;
}

qsizetype QbittorrentTorrentListModel::indexOf(const QString &hash) const
{
    // Built on the first lookup after a reset, so a refresh that shifts rows several times pays
    // for one rebuild at most, and none if nobody asks.
    if (!_rowOf) {
        _rowOf.emplace();
        _rowOf->reserve(_rows.size());
        for (qsizetype row = 0; row < _rows.size(); ++row)
            _rowOf->insert(_rows.at(row).hash, row);
    }
    return _rowOf->value(hash, -1);
}

bool QbittorrentTorrentListModel::_updateInPlace(const QList<QbittorrentTorrent> &incoming)
{
    // The common refresh: the same torrents in the same places, a few of them changed. Rows
    // are unique, so the incoming list is too.
    if (incoming.size() != _rows.size())
        return false;
    for (qsizetype row = 0; row < _rows.size(); ++row) {
        if (_rows.at(row).hash != incoming.at(row).hash)
            return false;
    }
    for (qsizetype row = 0; row < _rows.size(); ++row) {
        if (!(_rows.at(row) == incoming.at(row))) {
            _rows[row] = incoming.at(row);
            _reportChanged(row);
        }
    }
    _flushChanged();
    return true;
}

void QbittorrentTorrentListModel::_reorder(const QList<const QbittorrentTorrent *> &order)
{
    // One layout change: the persistent indexes (the view's delegates, the current row) follow
    // their torrents.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QHash<QString, qsizetype> newRow;
    newRow.reserve(order.size());
    for (qsizetype row = 0; row < order.size(); ++row)
        newRow.insert(order.at(row)->hash, row);
    QList<QbittorrentTorrent> reordered(_rows.size());
    QList<qsizetype> moved(_rows.size());
    for (qsizetype row = 0; row < _rows.size(); ++row) {
        moved[row] = newRow.value(_rows.at(row).hash);
        reordered[moved[row]] = std::move(_rows[row]);
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to.append(this->index(int(moved.at(index.row()))));
    _rows = std::move(reordered);
    _rowOf.reset();
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void QbittorrentTorrentListModel::update(const QList<QbittorrentTorrent> &incoming)
{
    if (_updateInPlace(incoming))
        return;
    // Each hash once, in its first place.
    QList<const QbittorrentTorrent *> next;
    next.reserve(incoming.size());
    QSet<QString> wanted;
    wanted.reserve(incoming.size());
    for (const QbittorrentTorrent &torrent : incoming) {
        if (!wanted.contains(torrent.hash)) {
            wanted.insert(torrent.hash);
            next.append(&torrent);
        }
    }
    const qsizetype oldCount = _rows.size();

    // Rows that left, in runs from the end so that the rows before stay where they are.
    for (qsizetype row = _rows.size() - 1; row >= 0; --row) {
        if (wanted.contains(_rows.at(row).hash))
            continue;
        const qsizetype last = row;
        while (row > 0 && !wanted.contains(_rows.at(row - 1).hash))
            --row;
        beginRemoveRows(QModelIndex(), int(row), int(last));
        _rows.remove(row, last - row + 1);
        endRemoveRows();
        _rowOf.reset();
    }

    QSet<QString> shown;
    shown.reserve(_rows.size());
    for (const QbittorrentTorrent &torrent : std::as_const(_rows))
        shown.insert(torrent.hash);
    // The rows that stay, in their new order. Many of them out of place (qBittorrent sorted
    // its list anew) go in one layout change; a few are moved one by one below, each move a
    // walk down the rows.
    QList<const QbittorrentTorrent *> staying;
    staying.reserve(_rows.size());
    for (const QbittorrentTorrent *torrent : std::as_const(next)) {
        if (shown.contains(torrent->hash))
            staying.append(torrent);
    }
    qsizetype outOfPlace = 0;
    for (qsizetype row = 0; row < _rows.size(); ++row)
        outOfPlace += _rows.at(row).hash != staying.at(row)->hash;
    if (outOfPlace > maxSingleMoves)
        _reorder(staying);

    // What is left is a subset of `next`; walk `next`, and make row i hold next[i].
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QbittorrentTorrent &torrent = *next.at(i);
        if (i < _rows.size() && _rows.at(i).hash == torrent.hash) {
            if (!(_rows.at(i) == torrent)) {
                _rows[i] = torrent;
                _reportChanged(i);
            }
            continue;
        }
        if (!shown.contains(torrent.hash)) {
            // A run of new torrents goes in at once.
            qsizetype last = i;
            while (last + 1 < next.size() && !shown.contains(next.at(last + 1)->hash))
                ++last;
            beginInsertRows(QModelIndex(), int(i), int(last));
            for (qsizetype n = i; n <= last; ++n)
                _rows.insert(n, *next.at(n));
            endInsertRows();
            _rowOf.reset();
            i = last;
            continue;
        }
        // Shown further down: the rows above i already match, so it sits below i.
        qsizetype from = i + 1;
        while (_rows.at(from).hash != torrent.hash)
            ++from;
        beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(i));
        _rows.move(from, i);
        endMoveRows();
        _rowOf.reset();
        if (!(_rows.at(i) == torrent)) {
            _rows[i] = torrent;
            _reportChanged(i);
        }
    }
    _flushChanged();
    if (_rows.size() != oldCount)
        Q_EMIT countChanged();
}

void QbittorrentTorrentListModel::setSelected(const QSet<QString> &hashes)
{
    if (hashes == _selected)
        return;
    // The new set is in place before any signal, so a view that reads SelectedRole in response
    // gets the new mark.
    const QSet<QString> before = std::exchange(_selected, hashes);
    for (const QSet<QString> *changed : std::initializer_list<const QSet<QString> *> { &before, &_selected }) {
        for (const QString &hash : *changed) {
            // Only hashes found in exactly one of the two sets pass, so none is reported twice.
            // From {A, B} to {B, C}, A and C are reported and B is not.
            if (before.contains(hash) == _selected.contains(hash))
                continue;
            const qsizetype row = indexOf(hash);
            if (row >= 0)
                Q_EMIT dataChanged(index(int(row)), index(int(row)), { SelectedRole });
        }
    }
}

void QbittorrentTorrentListModel::_reportChanged(qsizetype row)
{
    // Rows are reported in increasing order; neighbours join one signal.
    if (_changedFirst >= 0 && row == _changedLast + 1) {
        _changedLast = row;
        return;
    }
    // A gap ends the pending run: rows 2, 3, 4 and then 7 give one signal for 2 to 4 and a later
    // one for 7.
    _flushChanged();
    _changedFirst = _changedLast = row;
}

void QbittorrentTorrentListModel::_flushChanged()
{
    if (_changedFirst < 0)
        return;
    // No roles are named, which tells the view that any of them may have changed.
    Q_EMIT dataChanged(index(int(_changedFirst)), index(int(_changedLast)));
    _changedFirst = _changedLast = -1;
}
