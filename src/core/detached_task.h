#pragma once

#include <QCoroTask>
#include <QObject>

#include <exception>

// Runs a step that nobody waits for, started by a click, a page event or a timer: whatever it
// could not do has nowhere to go (the steps that have something to say say it themselves). The
// step runs to its end even when `context` goes first.
inline void runDetached(QCoro::Task<> task, QObject *context)
{
    auto quietly = [](QCoro::Task<> step) -> QCoro::Task<> {
        try {
            co_await step;
        } catch (const std::exception &) { }
    };
    QCoro::connect(quietly(std::move(task)), context, [] {});
}
