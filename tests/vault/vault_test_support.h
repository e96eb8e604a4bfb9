#pragma once

#include "core/json.h"
#include "vault/vault_repository.h"

#include <QCoroTask>
#include <QFile>
#include <QString>

#include <exception>
#include <optional>

// Runs `task` to its end in a nested event loop and returns its value or rethrows its exception.
// QCoro::waitFor alone never returns when the task throws.
template<typename T>
T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr failure;
    auto run = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(run());
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void finish(QCoro::Task<> task)
{
    std::exception_ptr failure;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(run());
    if (failure)
        std::rethrow_exception(failure);
}

// The internal message of the VaultException that `task` ends with, "" when it succeeds, and the
// exception's text for any other failure.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        finish(std::move(task));
        return QString();
    } catch (const VaultException &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
