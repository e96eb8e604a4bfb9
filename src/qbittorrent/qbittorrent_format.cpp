/*
 * Turns raw byte counts, rates, progress fractions and state names into display text. The
 * functions share no mutable state. The two size formatters pick a unit by comparing against
 * powers of 1024, then hand the scaled value to one rounding helper.
 */
#include "qbittorrent/qbittorrent_format.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace qbittorrentText {

namespace {

constexpr qint64 kibi = 1024;
constexpr qint64 mebi = 1024 * 1024;
// The product is worked out in int: 1073741824 still fits in 32 bits, but one more factor of 1024
// would not.
constexpr qint64 gibi = 1024 * 1024 * 1024;

// QString::number ignores the user's locale, so the separator is a dot everywhere.
QString decimal(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

QString rate(qint64 bytesPerSecond, Units units)
{
    const bool binary = units == Units::Binary;
    if (bytesPerSecond >= mebi)
        return decimal(double(bytesPerSecond) / mebi, 1) + (binary ? u" MiB/s"_s : u" MB/s"_s);
    // The unit is chosen before rounding: 1048575 gives "1024.0 KB/s", not "1.0 MB/s". Negative
    // values also end here, as plain bytes.
    if (bytesPerSecond < kibi)
        return QString::number(bytesPerSecond) + u" B/s"_s;
    return decimal(double(bytesPerSecond) / kibi, 1) + (binary ? u" KiB/s"_s : u" KB/s"_s);
}

QString bytes(qint64 count)
{
    if (count >= gibi)
        return decimal(double(count) / gibi, 2) + u" GiB"_s;
    if (count >= mebi)
        return decimal(double(count) / mebi, 1) + u" MiB"_s;
    if (count < kibi)
        return QString::number(count) + u" B"_s;
    return decimal(double(count) / kibi, 1) + u" KiB"_s;
}

QString percent(double progress)
{
    // Nothing is clamped, and rounding can reach the top early: 0.9996 becomes "100.0%".
    return decimal(progress * 100.0, 1) + u'%';
}

QString stateKey(const QString &state)
{
    // Every state qBittorrent 4.5 to 5.2 reports; paused* became stopped* in 5.0.
    static const QHash<QString, QString> keys {
        { u"downloading"_s, u"qb_state_downloading"_s },
        { u"forcedDL"_s, u"qb_state_downloading"_s },
        { u"stalledDL"_s, u"qb_state_stalled"_s },
        { u"pausedDL"_s, u"qb_state_stopped"_s },
        { u"stoppedDL"_s, u"qb_state_stopped"_s },
        { u"pausedUP"_s, u"qb_state_completed"_s },
        { u"stoppedUP"_s, u"qb_state_completed"_s },
        { u"queuedDL"_s, u"qb_state_queued"_s },
        { u"queuedUP"_s, u"qb_state_queued"_s },
        { u"checkingDL"_s, u"qb_state_checking"_s },
        { u"checkingUP"_s, u"qb_state_checking"_s },
        { u"checkingResumeData"_s, u"qb_state_checking"_s },
        { u"uploading"_s, u"qb_state_seeding"_s },
        { u"forcedUP"_s, u"qb_state_seeding"_s },
        { u"stalledUP"_s, u"qb_state_seeding"_s },
        { u"error"_s, u"qb_state_error"_s },
        { u"missingFiles"_s, u"qb_state_missing_files"_s },
        { u"metaDL"_s, u"qb_state_metadata"_s },
        { u"forcedMetaDL"_s, u"qb_state_metadata"_s },
        { u"moving"_s, u"qb_state_moving"_s },
        { u"allocating"_s, u"qb_state_allocating"_s },
    };
    // The lookup is case-sensitive, and an empty state takes the fallback too.
    return keys.value(state, u"qb_state_unknown"_s);
}

} // namespace qbittorrentText
