#pragma once

// What every benchmark measures with: wall time, medians and the number of rounds.

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

using Steady = std::chrono::steady_clock;

inline double millisecondsSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// OAK_BENCH_ROUNDS when set (at least 1), else `fallback`.
inline int rounds(int fallback)
{
    return qEnvironmentVariableIsSet("OAK_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("OAK_BENCH_ROUNDS"))
        : fallback;
}

} // namespace bench
