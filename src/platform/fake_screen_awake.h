#pragma once

#include "platform/screen_awake.h"

#include <QList>

// A ScreenAwake for tests: records every switch, true for enable() and false for disable().
class FakeScreenAwake final : public ScreenAwake
{
public:
    void enable() override { _calls.append(true); }
    void disable() override { _calls.append(false); }

    [[nodiscard]] const QList<bool> &calls() const { return _calls; }
    [[nodiscard]] bool isEnabled() const { return !_calls.isEmpty() && _calls.last(); }

private:
    QList<bool> _calls;
};
