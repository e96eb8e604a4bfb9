#pragma once

#include "platform/app_lifecycle.h"

// An AppLifecycle that the test drives: setState() and resumeFromSleep() emit its signals like the
// platform would.
class FakeAppLifecycle final : public AppLifecycle
{
public:
    explicit FakeAppLifecycle(QObject *parent = nullptr)
        : AppLifecycle(parent)
    { }

    void setState(AppLifecycleState state) { _setState(state); }
    void resumeFromSleep() { _reportResumeFromSleep(); }
};
