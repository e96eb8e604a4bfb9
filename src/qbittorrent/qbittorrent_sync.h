#pragma once

#include "core/json.h"
#include "qbittorrent/qbittorrent_models.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The global transfer speeds of sync/maindata's server_state, in bytes per second.
struct QbittorrentServerState
{
    qint64 downloadSpeed = 0;
    qint64 uploadSpeed = 0;

    bool operator==(const QbittorrentServerState &) const = default;
};

// One answer of sync/maindata, read from its body. Reading does not touch the list it will
// change, so a large answer (the first one of a big library) is read on a worker thread and
// handed back.
struct QbittorrentSyncAnswer
{
    qint64 rid = 0;
    bool fullUpdate = false;
    // Every torrent of a full update, as records, in the server's order.
    QList<QbittorrentTorrent> records;
    // The changed members of each torrent of a partial update, by hash.
    std::vector<std::pair<QString, OrderedJson>> changes;
    QStringList removed;
    // The members of server_state the answer holds (a partial update leaves out what is the same).
    std::optional<qint64> downloadSpeed;
    std::optional<qint64> uploadSpeed;

    // Throws nlohmann's parse_error for a body that is no JSON, and QbittorrentException
    // (invalid_response) for JSON that is no object or whose "torrents" is no object; torrents
    // whose value is no object are skipped.
    static QbittorrentSyncAnswer parse(const QByteArray &body);
};

// The torrent list as sync/maindata tells it: the last `rid`, the torrents in the order they
// came (the first answer's order, then each new torrent at the end), the server's speeds.
// `rid` moves on only with an answer that was applied, so an answer that was lost is asked for
// again from the same place (the server then sends everything since).
class QbittorrentSyncState
{
public:
    // What an answer changed.
    struct Applied
    {
        bool torrentsChanged = false;
        // Torrents that were downloading and are complete now (never on a first load).
        QStringList completed;
    };

    [[nodiscard]] qint64 rid() const { return _rid; }
    [[nodiscard]] const QList<QbittorrentTorrent> &torrents() const { return _torrents; }
    [[nodiscard]] const QbittorrentServerState &serverState() const { return _serverState; }
    [[nodiscard]] bool loaded() const { return _loaded; }

    Applied apply(QbittorrentSyncAnswer answer);
    // A new connection: everything is asked for again.
    void reset();

    // Complete: from 99.99 %, the progress being a rounded fraction.
    [[nodiscard]] static bool isComplete(const QbittorrentTorrent &torrent) { return torrent.progress >= 0.9999; }

private:
    void _reindex();

    qint64 _rid = 0;
    bool _loaded = false;
    QList<QbittorrentTorrent> _torrents;
    QHash<QString, qsizetype> _rowOf;
    QbittorrentServerState _serverState;
};
