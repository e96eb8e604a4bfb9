// The readers of qBittorrent's answers on arbitrary bytes: the torrent list, files, trackers and
// properties, each from the same document. Only the documented failures may come out, what is
// read keeps its bounds, and the torrent list model shows any list, in order, one row a hash.
#include "core/json.h"
#include "qbittorrent/qbittorrent_client.h"
#include "qbittorrent/qbittorrent_torrent_list_model.h"

#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template<typename Read>
void expectDocumented(Read read)
{
    try {
        read();
    } catch (const QbittorrentException &) {
    } catch (const OrderedJson::type_error &) {
    }
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto document = json::parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!document)
        return 0;

    expectDocumented([&document] {
        const QList<QbittorrentTorrent> torrents = QbittorrentClient::_recordsFrom<QbittorrentTorrent>(*document);
        for (const QbittorrentTorrent &torrent : torrents)
            check(torrent.progress >= 0.0 && torrent.progress <= 1.0);

        // The list as it arrives, then as the first half of it reversed, then whole again.
        QbittorrentTorrentListModel model;
        QList<QbittorrentTorrent> shuffled = torrents.mid(0, torrents.size() / 2);
        std::reverse(shuffled.begin(), shuffled.end());
        const QList<QbittorrentTorrent> *lists[] = { &torrents, &shuffled, &torrents };
        for (const QList<QbittorrentTorrent> *list : lists) {
            model.update(*list);
            QList<QbittorrentTorrent> expected;
            QSet<QString> seen;
            for (const QbittorrentTorrent &torrent : *list) {
                if (!seen.contains(torrent.hash)) {
                    seen.insert(torrent.hash);
                    expected.append(torrent);
                }
            }
            check(model.torrents() == expected);
        }
    });
    expectDocumented([&document] {
        for (const QbittorrentFile &file : QbittorrentClient::_recordsFrom<QbittorrentFile>(*document))
            check(file.progress >= 0.0 && file.progress <= 1.0);
    });
    expectDocumented([&document] {
        for (const QbittorrentTracker &tracker : QbittorrentClient::_trackersFrom(*document))
            check(!tracker.url.startsWith(QStringLiteral("**")));
    });
    expectDocumented([&document] { QbittorrentClient::_detailsFrom(*document); });
    return 0;
}
