#pragma once

#include "core/json.h"
#include "support/test_http_server.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

// A stand-in for qBittorrent's Web API on 127.0.0.1 (a free port), served from torrents that
// tests set and read. What the pages rely on, with qBittorrent's own behaviour:
// - POST api/v2/auth/login: "Ok." with "SID=fixture-session" for the right account, "Fails."
//   otherwise (status 200 either way);
// - every other request without that cookie or the API key as a bearer token: 403;
// - GET torrents/info (all, or the "hashes" asked for), properties (without tags, as
//   qBittorrent 4), files, trackers (with qBittorrent's three pseudo-trackers first); an unknown
//   hash: 404;
// - GET sync/maindata: everything for rid 0 or a rid it does not know, else what changed since
//   (partial objects, torrents_removed), with the summed speeds as server_state;
// - GET app/webapiVersion: 2.11.0, or 2.8.19 with `setOldNames(true)`;
// - POST start/stop, or with `setOldNames(true)` resume/pause while start/stop answer 404 (as
//   qBittorrent before 5.0); delete, add (urls or a .torrent file), filePrio, the four queue
//   moves, reannounce, recheck, setLocation, rename, setDownloadLimit, setUploadLimit,
//   addTags, removeTags, setCategory change the torrents as qBittorrent would.
//
// `fail(path, status)` makes one route answer that status from then on. Every request is in
// `server().requests()`.
class FixtureQbittorrent : public QObject
{
    Q_OBJECT

public:
    struct File
    {
        QString name;
        qint64 size = 0;
        double progress = 0;
        int priority = 1;
    };

    struct Tracker
    {
        QString url;
        int status = 2;
        QString message;
        int peers = 0;
    };

    struct Torrent
    {
        QString hash;
        QString name;
        QString state = QStringLiteral("downloading");
        double progress = 0;
        qint64 downloadSpeed = 0;
        qint64 uploadSpeed = 0;
        double ratio = 0;
        QString category;
        QString tags;
        QString savePath = QStringLiteral("/downloads");
        qint64 totalDownloaded = 0;
        qint64 totalUploaded = 0;
        qint64 downloadLimit = 0;
        qint64 uploadLimit = 0;
        QList<File> files;
        QList<Tracker> trackers;
    };

    static inline const QString username = QStringLiteral("admin");
    static inline const QString password = QStringLiteral("adminadmin");
    static inline const QByteArray cookie = "SID=fixture-session";
    static inline const QString apiKey = QStringLiteral("qbt_fixturefixturefixturefixture");

    explicit FixtureQbittorrent(QObject *parent = nullptr);

    bool start();
    [[nodiscard]] QUrl url(const QString &path = QStringLiteral("/")) const { return _server.url(path); }
    [[nodiscard]] TestHttpServer &server() { return _server; }
    [[nodiscard]] const TestHttpServer &server() const { return _server; }

    [[nodiscard]] QList<Torrent> &torrents() { return _torrents; }
    [[nodiscard]] Torrent *torrent(const QString &hash);
    void setOldNames(bool old) { _oldNames = old; }
    // "/api/v2/torrents/delete" answers `status` from now on.
    void fail(const QString &path, int status) { _failures.insert(path, status); }
    void clearFailures() { _failures.clear(); }

    // The POSTs to `path` since the start, with their decoded forms.
    [[nodiscard]] QList<QUrlQuery> posts(const QString &path) const;
    // The paths of every request after the login, in order.
    [[nodiscard]] QStringList paths() const;

    // A few torrents of every kind, each with files and trackers.
    static QList<Torrent> sample();

private:
    TestHttpReply _answer(const QString &path, const TestHttpRequest &request);
    OrderedJson _torrentJson(const Torrent &torrent) const;
    OrderedJson _mainData(qint64 rid);

    TestHttpServer _server;
    QList<Torrent> _torrents;
    QHash<QString, int> _failures;
    bool _oldNames = false;
    int _added = 0;
    // What each rid of sync/maindata answered, for the changes since.
    qint64 _rid = 0;
    QHash<qint64, OrderedJson> _snapshots;
};
