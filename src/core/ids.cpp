/*
 * A compare-and-swap loop on one process-wide atomic keeps ids strictly rising, across threads
 * too.
 */
#include "core/ids.h"

#include <atomic>

QString newId(const Clock &clock)
{
    static std::atomic<qint64> last { 0 };
    qint64 now = clock.nowMicros();
    qint64 previous = last.load();
    qint64 chosen;
    do {
        // A clock that steps back to 90 after id 100 gives 101.
        chosen = now > previous ? now : previous + 1;
    } while (!last.compare_exchange_weak(previous, chosen));
    return QString::number(chosen);
}
