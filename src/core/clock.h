#pragma once

#include <QtGlobal>

// The one source of "now" for ids, timeouts and stored timestamps. Code takes a Clock& so that
// tests can drive time by hand (see tests/support/manual_clock.h).
class Clock
{
public:
    virtual ~Clock() = default;

    // Microseconds since the Unix epoch.
    [[nodiscard]] virtual qint64 nowMicros() const;
    [[nodiscard]] qint64 nowMillis() const { return nowMicros() / 1000; }

    // The wall clock of the machine.
    static Clock &system();
};
