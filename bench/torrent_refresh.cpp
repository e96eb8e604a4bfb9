// What one refresh of the torrent list costs this program beyond reading the JSON at all.
//
//   refresh        the client's share of one refresh of a list of N torrents: parsing the body,
//                  the records, the filter and search, and the row-by-row update of the list
//                  model (two bodies alternate, so every refresh has changed, moved, new and
//                  removed torrents, as between two ticks of a busy server)
//   bare parse     nlohmann::json::parse of the same body, freed again, run alternately with
//                  the refresh in this process (goal for 10,000 torrents: ratio at most 2.0)
//
// The bodies are shaped like qBittorrent's torrents/info answer (every member it sends, about
// 1.2 kB a torrent, so 10,000 torrents are about 12 MB). N is 1,000, 5,000 and 10,000.
// OAK_BENCH_ROUNDS sets the number of measured refreshes of each size (default 21).
#include "app/app_strings.h"
#include "bench_support.h"
#include "core/prompt_service.h"
#include "qbittorrent/qbittorrent_client.h"
#include "qbittorrent/qbittorrent_mobile_page.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using bench::median;
using bench::millisecondsSince;
using Clock = bench::Steady;

namespace {

// N torrents as qBittorrent lists them. `variant` 1 is the same list a tick later: speeds and
// progress moved, a few stopped, about one in a hundred gone and as many new, some moved.
QByteArray torrentList(int count, int variant)
{
    std::mt19937 random(unsigned(count * 7 + variant));
    const char *states[] = { "downloading", "stalledDL", "uploading", "stalledUP", "pausedUP", "queuedDL", "error" };
    const char *categories[] = { "", "linux", "films", "music", "backups" };
    OrderedJson list = OrderedJson::array();
    for (int n = 0; n < count; ++n) {
        int id = n;
        if (variant == 1 && n % 100 == 7)
            id = count + n; // gone, and a new one in its place
        char hash[41];
        std::snprintf(hash, sizeof hash, "%08x%032x", unsigned(id) * 2654435761u, unsigned(id));
        const std::string name = "Linux.Distro." + std::to_string(id) + ".x86_64.iso";
        const double progress = variant == 1 && n % 3 == 0 ? std::min(1.0, (id % 1000) / 999.0 + 0.01) : (id % 1000) / 999.0;
        const std::string state = states[(id + (variant == 1 && n % 50 == 0 ? 4 : 0)) % 7];
        const std::int64_t size = 700000000LL + id * 1237;
        list.push_back({ { "added_on", 1700000000 + id }, { "amount_left", std::int64_t(size * (1 - progress)) },
            { "auto_tmm", false }, { "availability", -1 }, { "category", categories[id % 5] },
            { "completed", std::int64_t(size * progress) }, { "completion_on", 1700100000 + id },
            { "content_path", "/downloads/" + name }, { "dl_limit", -1 },
            { "dlspeed", std::int64_t(random() % 5000000) }, { "download_path", "" },
            { "downloaded", std::int64_t(size * progress) }, { "downloaded_session", 0 }, { "eta", 8640000 },
            { "f_l_piece_prio", false }, { "force_start", false }, { "hash", hash }, { "infohash_v1", hash },
            { "infohash_v2", "" }, { "last_activity", 1700200000 + id },
            { "magnet_uri", std::string("magnet:?xt=urn:btih:") + hash + "&dn=" + name },
            { "max_ratio", -1 }, { "max_seeding_time", -1 }, { "name", name }, { "num_complete", random() % 200 },
            { "num_incomplete", random() % 50 }, { "num_leechs", random() % 10 }, { "num_seeds", random() % 10 },
            { "priority", n }, { "progress", progress }, { "ratio", (random() % 3000) / 1000.0 },
            { "ratio_limit", -2 }, { "save_path", "/downloads/" }, { "seeding_time", random() % 100000 },
            { "seeding_time_limit", -2 }, { "seen_complete", 1700300000 + id }, { "seq_dl", false },
            { "size", size }, { "state", state }, { "super_seeding", false }, { "tags", id % 4 ? "" : "linux, iso" },
            { "time_active", random() % 1000000 }, { "total_size", size },
            { "tracker", "udp://t.example:1337/announce" }, { "trackers_count", 1 },
            { "up_limit", -1 }, { "uploaded", std::int64_t(random() % 100000000) }, { "uploaded_session", 0 },
            { "upspeed", std::int64_t(random() % 1000000) } });
    }
    // A few torrents change places between the ticks.
    if (variant == 1)
        std::rotate(list.begin() + count / 3, list.begin() + count / 3 + 5, list.begin() + count / 3 + 50);
    return json::dump(list);
}

void measure(int count, int rounds, PromptService &prompts, AppStrings &strings)
{
    const QByteArray bodies[2] = { torrentList(count, 0), torrentList(count, 1) };
    // A page without credential never connects: only what a received list costs is measured.
    QbittorrentMobilePage page(QString(), std::nullopt, { &prompts, &strings });
    page.setFilter(u"downloading"_s);

    const auto refresh = [&page](const QByteArray &body) {
        const OrderedJson json = OrderedJson::parse(body.cbegin(), body.cend());
        page._receive(QbittorrentClient::_recordsFrom<QbittorrentTorrent>(json));
    };
    Clock::time_point start = Clock::now();
    refresh(bodies[0]);
    const double firstFill = millisecondsSince(start);

    std::vector<double> refreshes;
    std::vector<double> parses;
    std::size_t shown = 0;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray &body = bodies[(round + 1) % 2];
        start = Clock::now();
        {
            const nlohmann::json parsed = nlohmann::json::parse(body.cbegin(), body.cend());
            shown += parsed.size();
        }
        parses.push_back(millisecondsSince(start));

        start = Clock::now();
        refresh(body);
        refreshes.push_back(millisecondsSince(start));
    }
    const double refreshMedian = median(refreshes);
    const double parseMedian = median(parses);
    std::printf("%6d torrents  %5.1f MB  refresh %8.2f ms  bare parse %8.2f ms  ratio %.2f  (first fill %.2f ms, "
                "%d rows shown)\n",
        count, bodies[0].size() / 1e6, refreshMedian, parseMedian, refreshMedian / parseMedian, firstFill,
        page.torrentModel()->count());
    if (shown == 0)
        std::printf("nothing parsed\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = bench::rounds(21);
    PromptService prompts;
    AppStrings strings(u"en"_s);
    std::printf("median of %d refreshes, filter \"downloading\", goal at 10,000 torrents: ratio at most 2.0\n", rounds);
    for (const int count : { 1000, 5000, 10000 })
        measure(count, rounds, prompts, strings);
    return 0;
}
