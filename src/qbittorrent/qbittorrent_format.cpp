/*
 * Turns byte counts, byte rates and progress fractions into display text, picking the largest unit
 * the value reaches and dividing by it.
 */
#include "qbittorrent/qbittorrent_format.h"

using namespace Qt::StringLiterals;

namespace qbittorrentText {

namespace {

constexpr qint64 kibi = 1024;
constexpr qint64 mebi = 1024 * 1024;
constexpr qint64 gibi = 1024 * 1024 * 1024;

QString decimal(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

QString rate(qint64 bytesPerSecond, Units units)
{
    const bool binary = units == Units::Binary;
    // MB/s is the largest unit of a rate, so 1073741824 reads "1024.0 MB/s". The unit is chosen
    // before rounding: 1048575 is below the limit and reads "1024.0 KB/s".
    if (bytesPerSecond >= mebi)
        return decimal(double(bytesPerSecond) / mebi, 1) + (binary ? u" MiB/s"_s : u" MB/s"_s);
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
    // Negative counts also end here and print as plain bytes.
    if (count < kibi)
        return QString::number(count) + u" B"_s;
    return decimal(double(count) / kibi, 1) + u" KiB"_s;
}

QString percent(double progress)
{
    return decimal(progress * 100.0, 1) + u'%';
}

} // namespace qbittorrentText
