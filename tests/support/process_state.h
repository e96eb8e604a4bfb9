#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Whether process `pid` still runs. A child that ended but was not reaped yet still has an entry:
// its state letter tells.
inline bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}
