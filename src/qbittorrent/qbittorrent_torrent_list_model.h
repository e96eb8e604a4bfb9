#pragma once

#include "qbittorrent/qbittorrent_models.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppStrings;

// The torrents the list page shows, in qBittorrent's order. Every refresh is applied row by row,
// matched by hash: rows that left are removed, new ones inserted, moved ones moved (many at
// once in one layout change) and changed ones reported, so the view keeps its delegates, its scroll position and the selection marks
// across the refresh every few seconds. A torrent hash appears once; later duplicates in an
// answer are left out.
class QbittorrentTorrentListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the torrent list page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        HashRole = Qt::UserRole + 1,
        NameRole,
        StateRole,
        ProgressRole,
        CategoryRole,
        // Started torrents offer pause, stopped ones resume.
        StoppedRole,
        SelectedRole,
        // "95.3%  •  ↓ 1.2 MB/s  •  ↑ 12 B/s  •  Downloading"
        StatusTextRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(_rows.size()); }
    [[nodiscard]] const QList<QbittorrentTorrent> &torrents() const { return _rows; }
    // The row of the torrent with this hash, -1 when it is not shown.
    [[nodiscard]] qsizetype indexOf(const QString &hash) const;

    // Shows `torrents` in their order, changing only what differs from what is shown.
    void update(const QList<QbittorrentTorrent> &torrents);
    // The hashes marked as selected (they may include torrents not shown).
    void setSelected(const QSet<QString> &hashes);

    // The catalogue that names the states; none: the raw state.
    void setStrings(const AppStrings *strings) { _strings = strings; }
    // The status line of one torrent, as the list shows it, the state in words.
    [[nodiscard]] static QString statusText(const QbittorrentTorrent &torrent, const AppStrings *strings);

    // More rows out of place than this are put in order by one layout change.
    static constexpr qsizetype maxSingleMoves = 32;

Q_SIGNALS:
    void countChanged();

private:
    bool _updateInPlace(const QList<QbittorrentTorrent> &incoming);
    void _reorder(const QList<const QbittorrentTorrent *> &order);
    void _reportChanged(qsizetype row);
    void _flushChanged();

    QList<QbittorrentTorrent> _rows;
    QSet<QString> _selected;
    const AppStrings *_strings = nullptr;
    // Row by hash, built when asked after the rows changed.
    mutable std::optional<QHash<QString, qsizetype>> _rowOf;
    // The run of changed rows not yet reported.
    qsizetype _changedFirst = -1;
    qsizetype _changedLast = -1;
};
