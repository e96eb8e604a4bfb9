#pragma once

#include "core/clock.h"

// A clock that moves only when the test says so.
class ManualClock : public Clock
{
public:
    explicit ManualClock(qint64 startMicros = 1'700'000'000'000'000)
        : _now(startMicros)
    {
    }
    [[nodiscard]] qint64 nowMicros() const override { return _now; }
    void advanceMillis(qint64 millis) { _now += millis * 1000; }
    void setMicros(qint64 micros) { _now = micros; }

private:
    qint64 _now;
};
