/*
 * Reads the system clock as whole microseconds and shares one process-wide instance.
 */
#include "core/clock.h"

#include <chrono>

qint64 Clock::nowMicros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Clock &Clock::system()
{
    static Clock clock;
    return clock;
}
