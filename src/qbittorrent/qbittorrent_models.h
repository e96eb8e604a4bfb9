#pragma once

#include "core/json.h"

#include <QString>
#include <QtGlobal>

// The records qBittorrent's Web API answers with, each read from one JSON object.
//
// Reading rules, the same for the four records:
// - a text member holding anything but a string or null fails the read with
//   nlohmann's type_error;
// - integer members take any JSON number, truncated toward zero (and held within 64 bits);
//   real members take any JSON number;
// - progress is clamped into 0.0 to 1.0;
// - a torrent's numeric members are lenient: anything that is not a number, null included,
//   reads as 0. Those of the other three records are strict: missing or null reads as 0,
//   any other non-number fails the read with a type_error.
//
// The torrent list is the one answer that arrives every few seconds from servers of many
// versions, hence the lenient reading there.

// One element of the torrent list (api/v2/torrents/info).
struct QbittorrentTorrent
{
    QString hash;
    QString name;
    QString state;
    double progress = 0.0; // 0.0 to 1.0
    qint64 downloadSpeed = 0; // bytes per second
    qint64 uploadSpeed = 0; // bytes per second
    double ratio = 0.0;
    QString category;
    // qBittorrent's comma-separated tag list; the details take it from here on servers whose
    // properties lack it.
    QString tags;

    bool operator==(const QbittorrentTorrent &) const = default;

    [[nodiscard]] bool hasError() const;
    [[nodiscard]] bool isStopped() const;

    static QbittorrentTorrent fromJson(const OrderedJson &json);
    // The members `json` holds replace those of this record, the others stay (sync/maindata
    // sends only what changed).
    void merge(const OrderedJson &json);
};

// The properties of one torrent (api/v2/torrents/properties).
struct QbittorrentDetails
{
    QString savePath;
    qint64 totalDownloaded = 0; // bytes
    qint64 totalUploaded = 0; // bytes
    qint64 downloadLimit = 0; // bytes per second; 0 or less is unlimited
    qint64 uploadLimit = 0; // bytes per second; 0 or less is unlimited
    QString tags; // qBittorrent's comma-separated tag list

    bool operator==(const QbittorrentDetails &) const = default;

    static QbittorrentDetails fromJson(const OrderedJson &json);
};

// One file of a torrent (api/v2/torrents/files).
struct QbittorrentFile
{
    qint64 index = 0; // the file's position in the torrent
    QString name;
    qint64 size = 0; // bytes
    double progress = 0.0; // 0.0 to 1.0
    qint64 priority = 0; // qBittorrent's file priority

    bool operator==(const QbittorrentFile &) const = default;

    static QbittorrentFile fromJson(const OrderedJson &json);
};

// One tracker of a torrent (api/v2/torrents/trackers).
struct QbittorrentTracker
{
    QString url;
    qint64 status = 0; // qBittorrent's tracker status code
    QString message;
    qint64 peers = 0;

    bool operator==(const QbittorrentTracker &) const = default;

    // qBittorrent lists DHT, PeX and LSD as pseudo-trackers whose address starts with "**".
    [[nodiscard]] bool isPseudoTracker() const { return url.startsWith(QStringLiteral("**")); }

    static QbittorrentTracker fromJson(const OrderedJson &json);
};
