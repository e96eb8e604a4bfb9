#pragma once

#include "platform/secure_store.h"

#include <QMap>
#include <QStringList>

#include <chrono>
#include <optional>

// An in-memory SecureStore for tests. Entries can be set and inspected directly (to play an
// entry deleted from outside); each operation can be made to fail with a chosen kind, or to
// hang: the call then waits the given time and fails with TimedOut, as KeychainSecureStore does
// against a storage that never answers.
class FakeSecureStore final : public SecureStore
{
public:
    enum class Operation { Read, Write, Remove };

    explicit FakeSecureStore(QString serviceName = {});

    QCoro::Task<QString> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    [[nodiscard]] const QString &serviceName() const { return _serviceName; }
    QMap<QString, QString> &entries() { return _entries; }
    [[nodiscard]] const QMap<QString, QString> &entries() const { return _entries; }

    // Every later call of `operation` (of every operation without one) fails with `kind`;
    // std::nullopt lets it succeed again.
    void setFailure(std::optional<SecureStoreException::Kind> kind);
    void setFailure(Operation operation, std::optional<SecureStoreException::Kind> kind);
    // Every later call waits `timeout`, then fails with TimedOut; std::nullopt ends it.
    void setHang(std::optional<std::chrono::milliseconds> timeout);

    // One line per call, in order: "read <key>", "write <key>", "remove <key>".
    [[nodiscard]] const QStringList &calls() const { return _calls; }

private:
    QCoro::Task<> _enter(Operation operation, const QString &line);

    QString _serviceName;
    QMap<QString, QString> _entries;
    QMap<Operation, SecureStoreException::Kind> _failures;
    std::optional<std::chrono::milliseconds> _hang;
    QStringList _calls;
};
