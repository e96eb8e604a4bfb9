#pragma once

#include "platform/secure_store.h"

#include <QHash>

// The demo's device and automatic unlock keys: kept in memory only, so that a demo never
// writes to the user's keyring and never replaces the keys of the user's real vault.
class DemoSecureStore final : public SecureStore
{
public:
    QCoro::Task<QString> read(QString key) override
    {
        const auto found = _entries.constFind(key);
        if (found == _entries.constEnd())
            throw SecureStoreException(SecureStoreException::Kind::NotFound, key);
        co_return *found;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        _entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        _entries.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> _entries;
};
