// Whether reachability probes really run side by side: the shell probes every mapped local
// address of the restored tabs at once, and a dead address must not make the others wait.
//
//   N silent addresses at once / one silent address
//                            wall time of probing N loopback servers that accept the
//                            connection and never answer, all started together, against the
//                            wall time of probing one of them alone; each probe ends with its
//                            response-head time-out (goal: at most 1.2 for N = 32)
//
// OAK_BENCH_ROUNDS sets the number of runs of each measure (default 3). OAK_BENCH_HEAD_MS
// shortens the 3000 ms response-head time-out for a quicker run.
#include "services/home_endpoint_resolver.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Starts every probe, then waits for the last one; returns the wall time in milliseconds.
double probeAll(const QStringList &urls, const ProbeTimings &timings, int &reachable)
{
    QObject context;
    QEventLoop loop;
    int done = 0;
    reachable = 0;
    const Clock::time_point start = Clock::now();
    for (const QString &url : urls) {
        QCoro::connect(HomeEndpointResolver::probeUrl(url, timings), &context, [&](bool answered) {
            reachable += answered ? 1 : 0;
            if (++done == urls.size())
                loop.quit();
        });
    }
    if (done < urls.size())
        loop.exec();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int requestedRounds = qEnvironmentVariableIntValue("OAK_BENCH_ROUNDS");
    const int rounds = requestedRounds > 0 ? requestedRounds : 3;
    ProbeTimings timings;
    if (const int headMs = qEnvironmentVariableIntValue("OAK_BENCH_HEAD_MS"); headMs > 0)
        timings.responseHead = std::chrono::milliseconds(headMs);

    std::printf("probe_parallel: response-head time-out %lld ms, connect %lld ms, %d rounds, medians\n",
        static_cast<long long>(timings.responseHead.count()), static_cast<long long>(timings.connect.count()),
        rounds);
    std::printf("%4s %12s %12s %8s\n", "N", "one (ms)", "N (ms)", "ratio");
    int failures = 0;
    for (const int count : { 1, 10, 32 }) {
        std::vector<std::unique_ptr<RawHttpServer>> servers;
        QStringList urls;
        for (int i = 0; i < count; ++i) {
            servers.push_back(std::make_unique<RawHttpServer>(RawHttpServer::Mode::Silent));
            if (!servers.back()->start()) {
                std::fprintf(stderr, "a silent server did not start\n");
                return 1;
            }
            urls << servers.back()->url(u"/health?probe=1"_s).toString();
        }
        std::vector<double> one;
        std::vector<double> all;
        for (int round = 0; round < rounds; ++round) {
            int reachable = 0;
            one.push_back(probeAll(urls.mid(0, 1), timings, reachable));
            failures += reachable;
            all.push_back(probeAll(urls, timings, reachable));
            failures += reachable;
        }
        const double oneMs = median(one);
        const double allMs = median(all);
        std::printf("%4d %12.1f %12.1f %8.3f\n", count, oneMs, allMs, allMs / oneMs);
        std::fflush(stdout);
    }
    if (failures > 0) {
        std::fprintf(stderr, "%d probes of a silent server reported it reachable\n", failures);
        return 1;
    }
    return 0;
}
