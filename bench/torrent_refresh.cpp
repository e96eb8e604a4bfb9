// What refreshing the torrent list costs the UI thread, through qBittorrent's sync/maindata.
//
//   first load     the whole list (rid 0). Reading the body runs on a worker thread (shown as
//                  "worker"); the UI thread only merges the records and updates the list
//                  model ("UI"). Against a bare nlohmann::json::parse of the same body: ratio
//                  of worker + UI to the bare parse
//   unchanged      an answer where no torrent changed (only the global speeds), read and
//                  applied on the UI thread
//   100 changed    an answer with 100 torrents' speeds and progress changed
//   reorder        the list model shown in reverse (qBittorrent sorted anew): one layout change
//   longest stall  the longest the UI thread was held by any one step above
//
// Goals at 10,000 torrents: unchanged <= 1 KB on the wire and <= 2 ms, 100 changed <= 5 ms,
// reorder <= 20 ms, longest stall <= 16 ms. The bodies are shaped like qBittorrent's (every
// member it sends, about 1.2 kB a torrent in the first load). N is 1,000, 5,000 and 10,000.
// OAK_BENCH_ROUNDS sets the number of measured rounds of each (default 21); medians.
#include "app/app_strings.h"
#include "bench_support.h"
#include "core/prompt_service.h"
#include "qbittorrent/qbittorrent_mobile_page.h"
#include "qbittorrent/qbittorrent_sync.h"
#include "qbittorrent/qbittorrent_torrent_list_model.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using bench::median;
using bench::millisecondsSince;
using SteadyClock = bench::Steady;

namespace {

std::string hashOf(int id)
{
    char hash[41];
    std::snprintf(hash, sizeof hash, "%08x%032x", unsigned(id) * 2654435761u, unsigned(id));
    return hash;
}

// One torrent with every member qBittorrent sends.
OrderedJson torrentJson(int id, std::mt19937 &random)
{
    const char *states[] = { "downloading", "stalledDL", "uploading", "stalledUP", "stoppedUP", "queuedDL", "error" };
    const char *categories[] = { "", "linux", "films", "music", "backups" };
    const std::string hash = hashOf(id);
    const std::string name = "Linux.Distro." + std::to_string(id) + ".x86_64.iso";
    const double progress = (id % 1000) / 999.0;
    const std::int64_t size = 700000000LL + id * 1237;
    return { { "added_on", 1700000000 + id }, { "amount_left", std::int64_t(size * (1 - progress)) },
        { "auto_tmm", false }, { "availability", -1 }, { "category", categories[id % 5] },
        { "completed", std::int64_t(size * progress) }, { "completion_on", 1700100000 + id },
        { "content_path", "/downloads/" + name }, { "dl_limit", -1 }, { "dlspeed", std::int64_t(random() % 5000000) },
        { "download_path", "" }, { "downloaded", std::int64_t(size * progress) }, { "downloaded_session", 0 },
        { "eta", 8640000 }, { "f_l_piece_prio", false }, { "force_start", false }, { "infohash_v1", hash },
        { "infohash_v2", "" }, { "last_activity", 1700200000 + id },
        { "magnet_uri", "magnet:?xt=urn:btih:" + hash + "&dn=" + name }, { "max_ratio", -1 },
        { "max_seeding_time", -1 }, { "name", name }, { "num_complete", random() % 200 },
        { "num_incomplete", random() % 50 }, { "num_leechs", random() % 10 }, { "num_seeds", random() % 10 },
        { "priority", id }, { "progress", progress }, { "ratio", (random() % 3000) / 1000.0 }, { "ratio_limit", -2 },
        { "save_path", "/downloads/" }, { "seeding_time", random() % 100000 }, { "seeding_time_limit", -2 },
        { "seen_complete", 1700300000 + id }, { "seq_dl", false }, { "size", size }, { "state", states[id % 7] },
        { "super_seeding", false }, { "tags", id % 4 ? "" : "linux, iso" }, { "time_active", random() % 1000000 },
        { "total_size", size }, { "tracker", "udp://t.example:1337/announce" }, { "trackers_count", 1 },
        { "up_limit", -1 }, { "uploaded", std::int64_t(random() % 100000000) }, { "uploaded_session", 0 },
        { "upspeed", std::int64_t(random() % 1000000) } };
}

OrderedJson serverState(std::mt19937 &random)
{
    return { { "dl_info_speed", std::int64_t(random() % 50000000) }, { "dl_info_data", std::int64_t(random()) },
        { "up_info_speed", std::int64_t(random() % 5000000) }, { "up_info_data", std::int64_t(random()) } };
}

QByteArray fullLoad(int count)
{
    std::mt19937 random { unsigned(count) };
    OrderedJson torrents = OrderedJson::object();
    for (int id = 0; id < count; ++id)
        torrents[hashOf(id)] = torrentJson(id, random);
    OrderedJson answer { { "rid", 1 }, { "full_update", true }, { "torrents", std::move(torrents) },
        { "server_state", serverState(random) } };
    return json::dump(answer);
}

// An answer where the global speeds moved and no torrent did.
QByteArray unchanged(int round)
{
    std::mt19937 random { unsigned(round) };
    return json::dump(OrderedJson { { "rid", 1000 + round }, { "server_state", serverState(random) } });
}

// `changed` torrents spread over the list with new speeds, progress and time left.
QByteArray someChanged(int count, int changed, int round)
{
    std::mt19937 random { unsigned(round) };
    OrderedJson torrents = OrderedJson::object();
    for (int n = 0; n < changed; ++n) {
        const int id = int((std::int64_t(n) * count) / changed);
        torrents[hashOf(id)] = { { "dlspeed", std::int64_t(random() % 5000000) },
            { "upspeed", std::int64_t(random() % 1000000) }, { "progress", (random() % 1000) / 999.0 },
            { "eta", std::int64_t(random() % 100000) }, { "num_seeds", random() % 10 } };
    }
    return json::dump(OrderedJson {
        { "rid", 2000 + round }, { "torrents", std::move(torrents) }, { "server_state", serverState(random) } });
}

struct Result
{
    double ms = 0;
    double worst = 0;
};

// The UI thread's share of applying `body`: read (unless done on the worker) and merged.
double applyOnUiThread(QbittorrentMobilePage &page, const QByteArray &body)
{
    const SteadyClock::time_point start = SteadyClock::now();
    page._applySync(QbittorrentSyncAnswer::parse(body), page.syncState().rid());
    return millisecondsSince(start);
}

void measure(int count, int rounds, PromptService &prompts, AppStrings &strings)
{
    const QByteArray full = fullLoad(count);
    double stall = 0;
    std::vector<double> workers, uis, bare, unchangedMs, changedMs, reorderMs;
    qsizetype unchangedBytes = 0;
    qsizetype changedBytes = 0;
    int shown = 0;
    for (int round = 0; round < rounds; ++round) {
        // A page without credential never connects: only what an answer costs is measured.
        QbittorrentMobilePage page(QString(), std::nullopt, { &prompts, &strings });
        page.setFilter(u"downloading"_s);

        SteadyClock::time_point start = SteadyClock::now();
        {
            const nlohmann::json parsed = nlohmann::json::parse(full.cbegin(), full.cend());
            shown += parsed.size() > 0 ? 0 : 1;
        }
        bare.push_back(millisecondsSince(start));

        start = SteadyClock::now();
        QbittorrentSyncAnswer answer = QbittorrentSyncAnswer::parse(full); // on the worker in the program
        workers.push_back(millisecondsSince(start));
        start = SteadyClock::now();
        page._applySync(std::move(answer), 0);
        uis.push_back(millisecondsSince(start));
        stall = std::max(stall, uis.back());

        const QByteArray still = unchanged(round);
        unchangedBytes = still.size();
        unchangedMs.push_back(applyOnUiThread(page, still));
        stall = std::max(stall, unchangedMs.back());

        const QByteArray changed = someChanged(count, 100, round);
        changedBytes = changed.size();
        changedMs.push_back(applyOnUiThread(page, changed));
        stall = std::max(stall, changedMs.back());

        // qBittorrent sorted anew: every row out of place.
        QbittorrentTorrentListModel model;
        model.update(page.syncState().torrents());
        QList<QbittorrentTorrent> reversed(page.syncState().torrents().crbegin(), page.syncState().torrents().crend());
        start = SteadyClock::now();
        model.update(reversed);
        reorderMs.push_back(millisecondsSince(start));
        stall = std::max(stall, reorderMs.back());
        shown = page.torrentModel()->count();
    }
    const double worker = median(workers);
    const double ui = median(uis);
    const double parse = median(bare);
    std::printf("%6d torrents  first load %5.1f MB: worker %7.2f ms, UI %6.2f ms, bare parse %7.2f ms, ratio %.2f  "
                "(%d rows shown)\n",
        count, full.size() / 1e6, worker, ui, parse, (worker + ui) / parse, shown);
    std::printf("                unchanged %5lld B %6.3f ms   100 changed %6lld B %6.3f ms   reorder %6.2f ms   "
                "longest stall %6.2f ms\n",
        static_cast<long long>(unchangedBytes), median(unchangedMs), static_cast<long long>(changedBytes),
        median(changedMs), median(reorderMs), stall);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = bench::rounds(21);
    PromptService prompts;
    AppStrings strings(u"en"_s);
    std::printf("median of %d rounds, filter \"downloading\"; goals at 10,000 torrents: unchanged <= 1 KB and <= 2 ms, "
                "100 changed <= 5 ms, reorder <= 20 ms, longest stall <= 16 ms\n",
        rounds);
    for (const int count : { 1000, 5000, 10000 })
        measure(count, rounds, prompts, strings);
    return 0;
}
