#pragma once

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

// The revision of a stored file: the SHA-256 of its bytes, in lower-case hexadecimal. A change
// made by anyone (the agent, an editor, a restore) gives a new revision; nothing else does.
inline QString revisionOf(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
