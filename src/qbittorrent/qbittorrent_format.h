#pragma once

#include <QString>
#include <QtGlobal>

// The numbers of the torrent screens as text. Every unit steps by 1024; the list page names them
// KB/s and MB/s, the details page KiB/s and MiB/s.
namespace qbittorrentText {

enum class Units { Short, Binary };

// Below 1024: "512 B/s"; below 1048576: "1.5 KB/s" (one decimal); else "2.0 MB/s".
QString rate(qint64 bytesPerSecond, Units units);
// "512 B", "1.5 KiB", "2.0 MiB", from 1073741824 on "1.00 GiB".
QString bytes(qint64 count);
// A progress of 0.0 to 1.0 as "95.3%".
QString percent(double progress);
// The catalogue key that names qBittorrent's raw state ("stalledDL", "stoppedUP", ...) in
// words; "qb_state_unknown" for a state it does not know.
QString stateKey(const QString &state);

} // namespace qbittorrentText
