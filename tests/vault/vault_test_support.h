#pragma once

#include "core/await_blocking.h"
#include "core/json.h"
#include "vault/vault_repository.h"

#include <QCoroTask>
#include <QFile>
#include <QString>

// The internal message of the VaultException that `task` ends with, "" when it succeeds, and the
// exception's text for any other failure.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitBlocking(std::move(task));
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
