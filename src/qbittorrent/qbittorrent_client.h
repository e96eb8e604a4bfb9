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
#include <functional>
#include <memory>
#include <optional>

// A failure of the qBittorrent client with its internal code. The codes are never shown to the
// user: the screens show their own texts.
class QbittorrentException : public AppException
{
public:
    // The login was refused (wrong user or password), the API key was refused, or a request
    // still answered 403 after a new login.
    static inline const QString authenticationFailed = QStringLiteral("authentication_failed");
    // The login answered 403: the server bans this address after too many failed logins.
    static inline const QString banned = QStringLiteral("banned");
    // A JSON answer is not of the expected shape (array or object).
    static inline const QString invalidResponse = QStringLiteral("invalid_response");
    // moveInQueue with an action outside its four names.
    static inline const QString invalidAction = QStringLiteral("invalid_action");
    // An add of which qBittorrent took nothing: 200 "Fails." (before 5.2), 409, or counts of
    // nothing added and nothing pending.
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
// A call that answers 403 after a good login (the session expired, or the server was restarted)
// logs in again once and is sent once more; nothing else is retried. Several calls may run at
// once. A coroutine of the client that resumes after the client was destroyed stops there with
// HttpException (kind Closed) and touches nothing of it.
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

    // POST auth/login. Accepted: 200 "Ok." (qBittorrent before 5.2) or 204 with an empty body;
    // refused: 401 or 200 "Fails." (authentication_failed); 403: banned. The cookies the answer
    // sets (their names differ between versions) go with every later call, and the account is
    // kept for the one new login after a 403.
    QCoro::Task<> login(QString username, QString password);
    // qBittorrent 5.2's API key instead of a login: every call carries "Authorization: Bearer
    // <key>" and no cookie. A refused key answers 403 (authentication_failed).
    void useApiKey(QString key);
    // GET app/webapiVersion, asked once per client: from 2.11.0 on (qBittorrent 5.0) a torrent
    // is stopped and started, before that paused and resumed.
    QCoro::Task<bool> usesStopAndStart();
    // GET sync/maindata from `rid` (0: everything): the body as it came (gzip is taken and
    // unpacked on the way), for QbittorrentSyncAnswer::parse.
    QCoro::Task<QByteArray> mainData(qint64 rid);
    // GET torrents/info: every torrent, in qBittorrent's order.
    QCoro::Task<QList<QbittorrentTorrent>> torrents();
    // GET torrents/properties: the properties of one torrent; where they lack the tags (qBittorrent
    // 4), GET torrents/info of that torrent for them.
    QCoro::Task<QbittorrentDetails> details(QString hash);
    // GET torrents/files: the files of one torrent, in the torrent's order.
    QCoro::Task<QList<QbittorrentFile>> files(QString hash);
    // GET torrents/trackers: the real trackers of one torrent (DHT, PeX and LSD left out).
    QCoro::Task<QList<QbittorrentTracker>> trackers(QString hash);
    // POST torrents/start or torrents/stop, or resume and pause on servers before 5.0 (the
    // names follow usesStopAndStart()).
    QCoro::Task<> setRunning(QString hashes, bool running);
    // POST torrents/delete, with or without the downloaded files.
    QCoro::Task<> deleteTorrents(QString hashes, bool deleteFiles);
    // POST torrents/add: magnet links or addresses, one per line, sent unchanged. 202 (5.2: a
    // link still being fetched) counts as taken.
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
    // The login's answer: throws unless it accepts.
    static void _ensureLoggedIn(const HttpResponse &response);
    // The session cookies a login answer sets: "name=value" of each Set-Cookie, joined by "; ".
    [[nodiscard]] static QByteArray _cookiesFrom(const HttpResponse &response);
    // An add's answer: throws when it took nothing.
    static void _ensureAdded(const HttpResponse &response);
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
    // One request made by `send` with the session's headers of the moment; a 403 after a good
    // login logs in again once and sends it once more.
    using Send = std::function<QCoro::Task<HttpResponse>(HttpClient &, HttpRequestOptions)>;
    QCoro::Task<HttpResponse> _exchange(Send send);
    QCoro::Task<> _postChecked(QString path, QbittorrentForm form);
    [[nodiscard]] QByteArray _referer() const;
    [[nodiscard]] HttpRequestOptions _options(HttpHeaders headers) const;

    QUrl _base;
    Timeouts _timeouts;
    HttpClient *_http; // owned; deleted from the event loop
    std::optional<QByteArray> _cookie;
    // The account of the last good login, for the new login after a 403.
    std::optional<std::pair<QString, QString>> _account;
    QByteArray _apiKey;
    std::optional<bool> _stopAndStart;
    // Expires with the client: its coroutines check it after every wait.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
