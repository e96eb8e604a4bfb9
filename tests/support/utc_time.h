#pragma once

#include <QDateTime>
#include <QTimeZone>

// A date and time in UTC, the same kind of value on Qt 6.4 and 6.8: Qt 6.5 deprecates the
// Qt::TimeSpec constructor, and 6.4's QTimeZone::utc() is a named zone ("+00:00" in text, not "Z").
inline QDateTime utcDateTime(QDate date, QTime time)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime(date, time, QTimeZone::UTC);
#else
    return QDateTime(date, time, Qt::UTC);
#endif
}
