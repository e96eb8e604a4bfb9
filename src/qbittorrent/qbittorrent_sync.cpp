/*
 * Reads one sync/maindata answer into plain data and folds it into the torrent list kept between
 * refreshes. Parsing touches no list state; applying either replaces the whole list or merges
 * changed members, appends new torrents and then drops removed ones. The hash-to-row index has to
 * match the list whenever a partial answer is applied, so it is rebuilt after rows shift.
 */
#include "qbittorrent/qbittorrent_sync.h"

#include "qbittorrent/qbittorrent_client.h"

#include <QSet>

namespace {

QString textOf(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// No value means "not told", which apply treats as unchanged; a speed of 0 is a real value and
// overwrites the last one.
std::optional<qint64> speed(const OrderedJson &state, const char *key)
{
    const auto found = state.find(key);
    if (found == state.end() || !found->is_number())
        return std::nullopt;
    return qint64(found->get<double>());
}

} // namespace

QbittorrentSyncAnswer QbittorrentSyncAnswer::parse(const QByteArray &body)
{
    // Not const, because the members of a partial update are moved out of it below.
    OrderedJson json = OrderedJson::parse(body.cbegin(), body.cend());
    if (!json.is_object())
        throw QbittorrentException(QbittorrentException::invalidResponse);
    QbittorrentSyncAnswer answer;
    if (const auto rid = json.find("rid"); rid != json.end() && rid->is_number())
        answer.rid = rid->get<qint64>();
    // Without a boolean full_update the answer counts as partial, so it can't replace the list.
    if (const auto full = json.find("full_update"); full != json.end() && full->is_boolean())
        answer.fullUpdate = full->get<bool>();
    if (const auto torrents = json.find("torrents"); torrents != json.end() && !torrents->is_null()) {
        if (!torrents->is_object())
            throw QbittorrentException(QbittorrentException::invalidResponse);
        if (answer.fullUpdate)
            answer.records.reserve(qsizetype(torrents->size()));
        for (auto &[hash, members] : torrents->items()) {
            if (!members.is_object())
                continue;
            if (answer.fullUpdate) {
                QbittorrentTorrent torrent = QbittorrentTorrent::fromJson(members);
                // The object key is the torrent's identity and wins over any "hash" among the
                // members.
                torrent.hash = textOf(hash);
                answer.records.append(std::move(torrent));
            } else {
                // Kept as JSON because a record could not tell a member that was left out from one
                // that is 0 or empty.
                answer.changes.emplace_back(textOf(hash), std::move(members));
            }
        }
    }
    if (const auto removed = json.find("torrents_removed"); removed != json.end() && removed->is_array()) {
        for (const OrderedJson &hash : *removed) {
            if (hash.is_string())
                answer.removed.append(textOf(hash.get_ref<const std::string &>()));
        }
    }
    if (const auto state = json.find("server_state"); state != json.end() && state->is_object()) {
        answer.downloadSpeed = speed(*state, "dl_info_speed");
        answer.uploadSpeed = speed(*state, "up_info_speed");
    }
    return answer;
}

void QbittorrentSyncState::reset()
{
    *this = QbittorrentSyncState();
}

void QbittorrentSyncState::_reindex()
{
    _rowOf.clear();
    _rowOf.reserve(_torrents.size());
    for (qsizetype row = 0; row < _torrents.size(); ++row)
        _rowOf.insert(_torrents.at(row).hash, row);
}

QbittorrentSyncState::Applied QbittorrentSyncState::apply(QbittorrentSyncAnswer answer)
{
    Applied applied;
    // Taken before _loaded is set at the end.
    const bool firstLoad = !_loaded;
    // Downloading before this answer: a torrent complete after it just finished.
    const auto finishes = [firstLoad](const QbittorrentTorrent &before, const QbittorrentTorrent &after) {
        // Progress going from 0.5 to 1.0 counts as finishing; 1.0 to 1.0 does not.
        return !firstLoad && !isComplete(before) && isComplete(after);
    };
    if (answer.fullUpdate) {
        // The old index and list are set aside together, so the previous record of each torrent
        // can still be found while the new list grows.
        QHash<QString, qsizetype> previous = std::move(_rowOf);
        QList<QbittorrentTorrent> old = std::move(_torrents);
        _torrents.clear();
        _torrents.reserve(answer.records.size());
        QSet<QString> seen;
        for (QbittorrentTorrent &torrent : answer.records) {
            // The first record of a repeated hash wins, which keeps one row per hash.
            if (seen.contains(torrent.hash))
                continue;
            seen.insert(torrent.hash);
            // -1 marks a torrent not listed before; it is not reported as completed even if it
            // arrives at 1.0.
            const qsizetype before = previous.value(torrent.hash, -1);
            if (before >= 0 && finishes(old.at(before), torrent))
                applied.completed.append(torrent.hash);
            _torrents.append(std::move(torrent));
        }
        _reindex();
        // The comparison includes order, so a mere reordering counts as a change. A first load
        // counts even when the list is empty.
        applied.torrentsChanged = _torrents != old || firstLoad;
    } else {
        for (auto &[hash, members] : answer.changes) {
            const qsizetype row = _rowOf.value(hash, -1);
            if (row < 0) {
                QbittorrentTorrent torrent = QbittorrentTorrent::fromJson(members);
                torrent.hash = hash;
                // The size before the append is the new row: with 3 torrents the next gets row 3.
                // Inserting after the append would be off by one.
                _rowOf.insert(hash, _torrents.size());
                _torrents.append(std::move(torrent));
                applied.torrentsChanged = true;
                continue;
            }
            QbittorrentTorrent &torrent = _torrents[row];
            // A copy, since merge overwrites the row in place and both the change test and the
            // completion test need the earlier values.
            const QbittorrentTorrent before = torrent;
            torrent.merge(members);
            // merge may have taken a "hash" member; restoring the key keeps the row in step with
            // _rowOf.
            torrent.hash = hash;
            if (torrent == before)
                continue;
            applied.torrentsChanged = true;
            if (finishes(before, torrent))
                applied.completed.append(hash);
        }
        // Removal comes after the changes, so a torrent named in both ends up gone.
        if (!answer.removed.isEmpty()) {
            const QSet<QString> gone(answer.removed.cbegin(), answer.removed.cend());
            const qsizetype removed = _torrents.removeIf(
                [&gone](const QbittorrentTorrent &torrent) { return gone.contains(torrent.hash); });
            if (removed > 0) {
                // Rows behind a removed one move up: dropping A from A, B, C puts B at row 0 while
                // the index still says 1.
                _reindex();
                applied.torrentsChanged = true;
            }
        }
        applied.torrentsChanged = applied.torrentsChanged || firstLoad;
    }
    if (answer.downloadSpeed)
        _serverState.downloadSpeed = *answer.downloadSpeed;
    if (answer.uploadSpeed)
        _serverState.uploadSpeed = *answer.uploadSpeed;
    // Reached only once the merge is through: a type_error thrown by it leaves the old rid in
    // place, and the next request starts from there.
    _rid = answer.rid;
    _loaded = true;
    return applied;
}
