#pragma once

#include "core/errors.h"
#include "core/http_client.h"
#include "core/json.h"
#include "qbittorrent/qbittorrent_models.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// A failure of the qBittorrent client with its internal code. The codes are never shown to the
// user: the screens show their own texts.
class QbittorrentException : public AppException
{
public:
    // The login was refused, or a later request answered 403 (the cookie is no longer good).
    static inline const QString authenticationFailed = QStringLiteral("authentication_failed");
    // A JSON answer is not of the expected shape (array or object).
    static inline const QString invalidResponse = QStringLiteral("invalid_response");
    // moveInQueue with an action outside its four names.
    static inline const QString invalidAction = QStringLiteral("invalid_action");
    // An add that qBittorrent answered with success yet "Fails.": none of the links was taken.
    static inline const QString notAdded = QStringLiteral("not_added");

    explicit QbittorrentException(const QString &code)
        : AppException(code)
    { }

    // "http_" and the status for any other answer outside 200 to 299.
    static QbittorrentException forStatus(int status)
    {
        return QbittorrentException(QStringLiteral("http_") + QString::number(status));
    }

    [[nodiscard]] const QString &code() const { return message(); }
};

using QbittorrentForm = QList<QPair<QString, QString>>;

// qBittorrent's Web API (version 2, under "api/v2/") with its cookie login. One client per torrent
// list page: made from the tab's address, logged in once, shared with the details page, closed
// when the page goes. The login cookie is kept in memory only.
//
// Failures: status and shape problems raise QbittorrentException; failures of the connection
// (HttpException), JSON syntax errors and the records' type errors reach the caller as they are.
// Nothing is retried but the one fallback of setRunning. Several calls may run at once.
class QbittorrentClient
{
public:
    // Silent servers must not hold a page forever, yet a list of many thousand torrents over a
    // slow remote link may take a while: the connection and the first answer bytes have limits,
    // and then each pause in the body.
    struct Timeouts
    {
        std::chrono::milliseconds connect { 15000 };
        std::chrono::milliseconds responseHead { 30000 };
        std::chrono::milliseconds bodyGap { 30000 };
    };

    static const QStringList &queueActions();

    // `baseUrl` is the address of qBittorrent's web interface, used as it is (a path included).
    explicit QbittorrentClient(const QString &baseUrl, Timeouts timeouts);
    explicit QbittorrentClient(const QString &baseUrl)
        : QbittorrentClient(baseUrl, Timeouts {})
    { }
    ~QbittorrentClient();
    QbittorrentClient(const QbittorrentClient &) = delete;
    QbittorrentClient &operator=(const QbittorrentClient &) = delete;

    [[nodiscard]] const QUrl &base() const { return _base; }
    [[nodiscard]] const std::optional<QByteArray> &cookie() const { return _cookie; }

    // POST auth/login: "Ok." with the session cookie, or a refusal (authentication_failed).
    QCoro::Task<> login(QString username, QString password);
    // GET torrents/info: every torrent, in qBittorrent's order.
    QCoro::Task<QList<QbittorrentTorrent>> torrents();
    // GET torrents/properties: the properties of one torrent; where they lack the tags (qBittorrent
    // 4), GET torrents/info of that torrent for them.
    QCoro::Task<QbittorrentDetails> details(QString hash);
    // GET torrents/files: the files of one torrent, in the torrent's order.
    QCoro::Task<QList<QbittorrentFile>> files(QString hash);
    // GET torrents/trackers: the real trackers of one torrent (DHT, PeX and LSD left out).
    QCoro::Task<QList<QbittorrentTracker>> trackers(QString hash);
    // POST torrents/start or torrents/stop; servers before 5.0 know them as resume and pause and
    // answer 404, so that answer alone gets one more try under the older name.
    QCoro::Task<> setRunning(QString hashes, bool running);
    // POST torrents/delete, with or without the downloaded files.
    QCoro::Task<> deleteTorrents(QString hashes, bool deleteFiles);
    // POST torrents/add: magnet links or addresses, one per line, sent unchanged.
    QCoro::Task<> addUrls(QString urls);
    // POST torrents/add as multipart form data: one .torrent file.
    QCoro::Task<> addTorrentFile(QByteArray bytes, QString fileName);
    // POST torrents/filePrio: one file's priority (0 skip, 1 normal, 6 high, 7 maximum).
    QCoro::Task<> setFilePriority(QString hash, qint64 index, qint64 priority);
    // POST torrents/<action> for one of queueActions(); any other action fails with
    // invalid_action before a request is sent.
    QCoro::Task<> moveInQueue(QString hash, QString action);
    // POST torrents/reannounce.
    QCoro::Task<> reannounce(QString hash);
    // POST torrents/recheck.
    QCoro::Task<> recheck(QString hash);
    // POST torrents/setLocation: moves the torrent's files.
    QCoro::Task<> setLocation(QString hash, QString location);
    // POST torrents/rename.
    QCoro::Task<> rename(QString hash, QString name);
    // POST torrents/setDownloadLimit, then torrents/setUploadLimit (bytes per second, 0 for
    // unlimited). A failure of the first leaves the second unsent.
    QCoro::Task<> setSpeedLimits(QString hash, qint64 downloadLimit, qint64 uploadLimit);
    // POST torrents/removeTags with the old list, then torrents/addTags with the new one; a blank
    // list skips its step.
    QCoro::Task<> setTags(QString hash, QString oldTags, QString newTags);
    // POST torrents/setCategory.
    QCoro::Task<> setCategory(QString hash, QString category);

    // Ends running requests (they fail with HttpException, kind Closed) and refuses new ones.
    void close();

    // Internal steps, public for the tests.
    [[nodiscard]] static QUrl _normalizeBase(const QString &text);
    // `query` none: the base's own query stays.
    [[nodiscard]] QUrl _uri(const QString &path, const std::optional<QbittorrentForm> &query = std::nullopt) const;
    [[nodiscard]] HttpHeaders _headers() const;
    static void _ensureSuccess(const HttpResponse &response);
    QCoro::Task<OrderedJson> _getJson(QString path, std::optional<QbittorrentForm> query = std::nullopt);
    // The answer without the status check.
    QCoro::Task<HttpResponse> _post(QString path, QbittorrentForm form);

    // The records of a decoded answer: an array (else invalid_response) whose objects are read
    // and whose other elements are skipped.
    template<typename Record>
    static QList<Record> _recordsFrom(const OrderedJson &json)
    {
        if (!json.is_array())
            throw QbittorrentException(QbittorrentException::invalidResponse);
        QList<Record> records;
        records.reserve(qsizetype(json.size()));
        for (const OrderedJson &element : json) {
            if (element.is_object())
                records.append(Record::fromJson(element));
        }
        return records;
    }
    static QList<QbittorrentTracker> _trackersFrom(const OrderedJson &json);
    static QbittorrentDetails _detailsFrom(const OrderedJson &json);

private:
    QCoro::Task<> _postChecked(QString path, QbittorrentForm form);
    [[nodiscard]] QByteArray _referer() const;
    [[nodiscard]] HttpRequestOptions _options(HttpHeaders headers) const;

    QUrl _base;
    Timeouts _timeouts;
    HttpClient *_http; // owned; deleted from the event loop
    std::optional<QByteArray> _cookie;
};
