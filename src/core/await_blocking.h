#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

// Runs `task` to its end in a nested event loop and returns its value or rethrows its failure.
// For the command line and tests only: the program itself never blocks on a task. (QCoro 0.8's
// waitFor alone never returns when the task throws.)
template<typename T>
T awaitBlocking(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr failure;
    const auto run = [](QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &failure) -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), result, failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void awaitBlocking(QCoro::Task<> task)
{
    std::exception_ptr failure;
    const auto run = [](QCoro::Task<> task, std::exception_ptr &failure) -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
}
