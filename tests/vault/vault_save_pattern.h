#pragma once

#include "vault/vault_models.h"

#include <QString>

// The data the durability helper saves: every credential carries the same counter, and the
// padding makes consecutive files differ in length, so a file stitched from two saves or cut
// short cannot pass for a complete one.
namespace vaultpattern {

inline constexpr int credentialCount = 6;

inline QString padding(qint64 counter, int index)
{
    return QString(int((counter * 37 + index * 101) % 1500), QLatin1Char('p'));
}

inline VaultData dataFor(qint64 counter)
{
    VaultData data;
    const QString value = QString::number(counter);
    for (int index = 0; index < credentialCount; ++index) {
        data.credentials.append({ QString::number(index), value, QStringLiteral("https://counter.example"),
            padding(counter, index), value, {} });
    }
    return data;
}

// The counter of a vault written by dataFor, 0 for an empty vault, -1 for anything else.
inline qint64 counterOf(const VaultData &data)
{
    if (data.credentials.isEmpty())
        return 0;
    bool ok = false;
    const qint64 counter = data.credentials.first().password.toLongLong(&ok);
    if (!ok || counter <= 0)
        return -1;
    return data == dataFor(counter) ? counter : -1;
}

} // namespace vaultpattern
