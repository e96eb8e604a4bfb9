#include "qbittorrent/qbittorrent_client.h"

#include "core/secret_bytes.h"
#include "services/certificate_pin_store.h"

#include <QVersionNumber>

using namespace Qt::StringLiterals;

namespace {

QString withoutLeadingSlashes(const QString &path)
{
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == u'/')
        ++start;
    return path.mid(start);
}

QbittorrentForm hashQuery(const QString &hash)
{
    return { { u"hash"_s, hash } };
}

// After a wait: a client destroyed meanwhile is not touched again.
void stopIfGone(const std::weak_ptr<int> &alive)
{
    if (alive.expired())
        throw HttpException(HttpException::Kind::Closed, u"the qBittorrent client is gone"_s);
}

} // namespace

const QStringList &QbittorrentClient::queueActions()
{
    static const QStringList actions { u"increasePrio"_s, u"decreasePrio"_s, u"topPrio"_s, u"bottomPrio"_s };
    return actions;
}

QbittorrentClient::QbittorrentClient(const QString &baseUrl, Timeouts timeouts)
    : _base(_normalizeBase(baseUrl))
    , _timeouts(timeouts)
    , _http(new HttpClient)
{ }

QbittorrentClient::~QbittorrentClient()
{
    // Running requests end here while the client is whole; the HTTP client goes from the event
    // loop, since this may run inside a signal of one of its replies.
    close();
    _http->deleteLater();
    if (_account)
        wipe(_account->second);
    wipe(_apiKey);
}

void QbittorrentClient::close()
{
    _http->close();
}

QUrl QbittorrentClient::_normalizeBase(const QString &text)
{
    return QUrl(text);
}

QUrl QbittorrentClient::_uri(const QString &path, const std::optional<QbittorrentForm> &query) const
{
    // Said as the address the user typed is wrong, not as the API route it failed on.
    const QString scheme = _base.scheme().toLower();
    if (!_base.isValid() || (scheme != u"http" && scheme != u"https") || _base.host().isEmpty())
        throw FormatException(u"Adresse HTTP ou HTTPS invalide."_s);
    QUrl url = _base;
    QString fullPath = _base.path(QUrl::FullyEncoded);
    if (!fullPath.endsWith(u'/'))
        fullPath += u'/';
    fullPath += withoutLeadingSlashes(path);
    url.setPath(fullPath, QUrl::TolerantMode);
    if (query) {
        // Encoded here, so that a hash holding '&', '=' or '#' stays one value.
        QByteArray encoded;
        for (const auto &[name, value] : *query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    url.setFragment(QString());
    return url;
}

HttpHeaders QbittorrentClient::_headers() const
{
    HttpHeaders headers;
    if (!_apiKey.isEmpty())
        headers.append({ "Authorization", _apiKey });
    else if (_cookie)
        headers.append({ "Cookie", *_cookie });
    headers.append({ "Referer", _referer() });
    return headers;
}

QByteArray QbittorrentClient::_referer() const
{
    // qBittorrent refuses requests whose Referer names another host (its CSRF check). As
    // browsers do, the Referer carries neither user info nor fragment.
    return _base.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

HttpRequestOptions QbittorrentClient::_options(HttpHeaders headers) const
{
    HttpRequestOptions options;
    options.headers = std::move(headers);
    // The API never redirects; following one would carry the session cookie, or the password
    // of a login, to wherever it points.
    options.followRedirects = false;
    // The login's cookie alone goes along, as a header; nothing else a server sets is kept.
    options.cookieJar = false;
    // A self-signed qBittorrent the user trusted on this origin.
    options.certificatePins = CertificatePinStore::installedLookup();
    options.connectTimeout = _timeouts.connect;
    options.responseHeadTimeout = _timeouts.responseHead;
    options.bodyGapTimeout = _timeouts.bodyGap;
    return options;
}

void QbittorrentClient::_ensureSuccess(const HttpResponse &response)
{
    if (response.status >= 200 && response.status <= 299)
        return;
    if (response.status == 403)
        throw QbittorrentException(QbittorrentException::authenticationFailed);
    throw QbittorrentException::forStatus(response.status);
}

QCoro::Task<HttpResponse> QbittorrentClient::_exchange(Send send)
{
    const std::weak_ptr<int> alive = _alive;
    const std::optional<QByteArray> sentWith = _cookie;
    HttpResponse response = co_await send(*_http, _options(_headers()));
    stopIfGone(alive);
    // An API key is never swapped for a login; without a login there is nothing to renew.
    if (response.status != 403 || !_account || !_apiKey.isEmpty())
        co_return response;
    // A call that ran beside this one may have logged in already: its cookie is tried as it is.
    if (_cookie == sentWith) {
        const auto [username, password] = *_account;
        co_await login(username, password);
        stopIfGone(alive);
    }
    response = co_await send(*_http, _options(_headers()));
    stopIfGone(alive);
    co_return response;
}

QCoro::Task<OrderedJson> QbittorrentClient::_getJson(QString path, std::optional<QbittorrentForm> query)
{
    // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
    Send send = [url = _uri(path, query)](HttpClient &http, HttpRequestOptions options) {
        return http.get(url, std::move(options));
    };
    const HttpResponse response = co_await _exchange(std::move(send));
    _ensureSuccess(response);
    co_return OrderedJson::parse(response.body.cbegin(), response.body.cend());
}

QCoro::Task<HttpResponse> QbittorrentClient::_post(QString path, QbittorrentForm form)
{
    Send send = [url = _uri(path), form = std::move(form)](HttpClient &http, HttpRequestOptions options) {
        return http.postForm(url, form, std::move(options));
    };
    co_return co_await _exchange(std::move(send));
}

QCoro::Task<> QbittorrentClient::_postChecked(QString path, QbittorrentForm form)
{
    const HttpResponse response = co_await _post(std::move(path), std::move(form));
    _ensureSuccess(response);
}

void QbittorrentClient::_ensureLoggedIn(const HttpResponse &response)
{
    // Before 5.2: 200 "Ok." or 200 "Fails."; from 5.2 on: 204 or 401.
    if (response.status == 200 && response.body.trimmed() == "Ok.")
        return;
    if (response.status == 204 && response.body.trimmed().isEmpty())
        return;
    if (response.status == 403)
        throw QbittorrentException(QbittorrentException::banned);
    if (response.status == 200 || response.status == 401)
        throw QbittorrentException(QbittorrentException::authenticationFailed);
    throw QbittorrentException::forStatus(response.status);
}

QByteArray QbittorrentClient::_cookiesFrom(const HttpResponse &response)
{
    // "SID=...; HttpOnly; path=/" (qBittorrent 4 and 5.1) or "QBT_SID_8080=..." (5.2): the name
    // and value alone. Several Set-Cookie lines arrive joined by line breaks, which must never
    // reach a request header.
    QByteArrayList cookies;
    for (const QByteArray &line : response.header("set-cookie").split('\n')) {
        const qsizetype end = line.indexOf(';');
        const QByteArray cookie = (end < 0 ? line : line.left(end)).trimmed();
        if (cookie.contains('=') && !cookie.startsWith('='))
            cookies.append(cookie);
    }
    return cookies.join("; ");
}

QCoro::Task<> QbittorrentClient::login(QString username, QString password)
{
    const std::weak_ptr<int> alive = _alive;
    // The login goes without any earlier cookie.
    const HttpHeaders headers { { QByteArrayLiteral("Referer"), _referer() } };
    const QbittorrentForm form { { u"username"_s, username }, { u"password"_s, password } };
    const HttpResponse response = co_await _http->postForm(_uri(u"api/v2/auth/login"_s), form, _options(headers));
    stopIfGone(alive);
    _ensureLoggedIn(response);
    const QByteArray cookie = _cookiesFrom(response);
    if (!cookie.isEmpty())
        _cookie = cookie;
    if (_account)
        wipe(_account->second);
    _account.emplace(std::move(username), std::move(password));
}

void QbittorrentClient::useApiKey(QString key)
{
    _apiKey = "Bearer " + key.trimmed().toUtf8();
    wipe(key);
}

QCoro::Task<bool> QbittorrentClient::usesStopAndStart()
{
    if (_stopAndStart)
        co_return *_stopAndStart;
    const std::weak_ptr<int> alive = _alive;
    Send send = [url = _uri(u"api/v2/app/webapiVersion"_s)](HttpClient &http, HttpRequestOptions options) {
        return http.get(url, std::move(options));
    };
    const HttpResponse response = co_await _exchange(std::move(send));
    stopIfGone(alive);
    _ensureSuccess(response);
    // "2.11.0"; anything unreadable is taken for an old server.
    const QVersionNumber version = QVersionNumber::fromString(QString::fromLatin1(response.body.trimmed()));
    _stopAndStart = version >= QVersionNumber(2, 11, 0);
    co_return *_stopAndStart;
}

QCoro::Task<QByteArray> QbittorrentClient::mainData(qint64 rid)
{
    const QbittorrentForm query { { u"rid"_s, QString::number(rid) } };
    Send send = [url = _uri(u"api/v2/sync/maindata"_s, query)](HttpClient &http, HttpRequestOptions options) {
        return http.get(url, std::move(options));
    };
    const HttpResponse response = co_await _exchange(std::move(send));
    _ensureSuccess(response);
    co_return response.body;
}

QCoro::Task<QList<QbittorrentTorrent>> QbittorrentClient::torrents()
{
    const OrderedJson json = co_await _getJson(u"api/v2/torrents/info"_s);
    co_return _recordsFrom<QbittorrentTorrent>(json);
}

QCoro::Task<QbittorrentDetails> QbittorrentClient::details(QString hash)
{
    const std::weak_ptr<int> alive = _alive;
    const OrderedJson json = co_await _getJson(u"api/v2/torrents/properties"_s, hashQuery(hash));
    stopIfGone(alive);
    QbittorrentDetails details = _detailsFrom(json);
    // qBittorrent 4 leaves the tags out of the properties; its torrent list has them. Without
    // them the options would show no tags and could never remove the ones set.
    if (!json.contains("tags")) {
        const QbittorrentForm query { { u"hashes"_s, hash } };
        const OrderedJson list = co_await _getJson(u"api/v2/torrents/info"_s, query);
        const QList<QbittorrentTorrent> torrents = _recordsFrom<QbittorrentTorrent>(list);
        for (const QbittorrentTorrent &torrent : torrents) {
            if (torrent.hash == hash)
                details.tags = torrent.tags;
        }
    }
    co_return details;
}

QCoro::Task<QList<QbittorrentFile>> QbittorrentClient::files(QString hash)
{
    const OrderedJson json = co_await _getJson(u"api/v2/torrents/files"_s, hashQuery(hash));
    co_return _recordsFrom<QbittorrentFile>(json);
}

QCoro::Task<QList<QbittorrentTracker>> QbittorrentClient::trackers(QString hash)
{
    const OrderedJson json = co_await _getJson(u"api/v2/torrents/trackers"_s, hashQuery(hash));
    co_return _trackersFrom(json);
}

QbittorrentDetails QbittorrentClient::_detailsFrom(const OrderedJson &json)
{
    if (!json.is_object())
        throw QbittorrentException(QbittorrentException::invalidResponse);
    return QbittorrentDetails::fromJson(json);
}

QList<QbittorrentTracker> QbittorrentClient::_trackersFrom(const OrderedJson &json)
{
    QList<QbittorrentTracker> trackers = _recordsFrom<QbittorrentTracker>(json);
    trackers.removeIf([](const QbittorrentTracker &tracker) { return tracker.isPseudoTracker(); });
    return trackers;
}

QCoro::Task<> QbittorrentClient::setRunning(QString hashes, bool running)
{
    const std::weak_ptr<int> alive = _alive;
    const bool stopAndStart = co_await usesStopAndStart();
    stopIfGone(alive);
    const QString action = stopAndStart ? (running ? u"start"_s : u"stop"_s) : (running ? u"resume"_s : u"pause"_s);
    const QbittorrentForm form { { u"hashes"_s, hashes } };
    co_await _postChecked(u"api/v2/torrents/"_s + action, form);
}

QCoro::Task<> QbittorrentClient::deleteTorrents(QString hashes, bool deleteFiles)
{
    return _postChecked(u"api/v2/torrents/delete"_s,
        { { u"hashes"_s, hashes }, { u"deleteFiles"_s, deleteFiles ? u"true"_s : u"false"_s } });
}

void QbittorrentClient::_ensureAdded(const HttpResponse &response)
{
    // qBittorrent 5.2 answers 409 when it took nothing, where earlier versions answer 200
    // "Fails."; passing either on as success would tell the user a torrent was added when
    // nothing was.
    if (response.status == 409)
        throw QbittorrentException(QbittorrentException::notAdded);
    _ensureSuccess(response);
    const QByteArray body = response.body.trimmed();
    if (body == "Fails.")
        throw QbittorrentException(QbittorrentException::notAdded);
    // 5.2: {"success_count":1,"failure_count":0,"pending_count":0,...}; 202 when links are
    // still being fetched (pending).
    if (!body.startsWith('{'))
        return;
    const OrderedJson counts = OrderedJson::parse(body.cbegin(), body.cend(), nullptr, false);
    if (!counts.is_object())
        return;
    const auto count = [&counts](const char *name) {
        const auto found = counts.find(name);
        return found != counts.end() && found->is_number() ? found->get<double>() : 0.0;
    };
    if (count("success_count") <= 0 && count("pending_count") <= 0)
        throw QbittorrentException(QbittorrentException::notAdded);
}

QCoro::Task<> QbittorrentClient::addUrls(QString urls)
{
    const QbittorrentForm form { { u"urls"_s, urls } };
    const HttpResponse response = co_await _post(u"api/v2/torrents/add"_s, form);
    _ensureAdded(response);
}

QCoro::Task<> QbittorrentClient::addTorrentFile(QByteArray bytes, QString fileName)
{
    const QList<HttpFormPart> parts { { QByteArrayLiteral("torrents"), std::move(bytes), fileName.toUtf8(),
        QByteArrayLiteral("application/octet-stream") } };
    Send send = [url = _uri(u"api/v2/torrents/add"_s), parts](HttpClient &http, HttpRequestOptions options) {
        return http.postMultipart(url, parts, std::move(options));
    };
    const HttpResponse response = co_await _exchange(std::move(send));
    _ensureAdded(response);
}

QCoro::Task<> QbittorrentClient::setFilePriority(QString hash, qint64 index, qint64 priority)
{
    return _postChecked(u"api/v2/torrents/filePrio"_s,
        { { u"hash"_s, hash }, { u"id"_s, QString::number(index) }, { u"priority"_s, QString::number(priority) } });
}

QCoro::Task<> QbittorrentClient::moveInQueue(QString hash, QString action)
{
    // The action becomes part of the path: only the four names qBittorrent knows go out.
    if (!queueActions().contains(action))
        throw QbittorrentException(QbittorrentException::invalidAction);
    const QbittorrentForm form { { u"hashes"_s, hash } };
    co_await _postChecked(u"api/v2/torrents/"_s + action, form);
}

QCoro::Task<> QbittorrentClient::reannounce(QString hash)
{
    return _postChecked(u"api/v2/torrents/reannounce"_s, { { u"hashes"_s, hash } });
}

QCoro::Task<> QbittorrentClient::recheck(QString hash)
{
    return _postChecked(u"api/v2/torrents/recheck"_s, { { u"hashes"_s, hash } });
}

QCoro::Task<> QbittorrentClient::setLocation(QString hash, QString location)
{
    return _postChecked(u"api/v2/torrents/setLocation"_s, { { u"hashes"_s, hash }, { u"location"_s, location } });
}

QCoro::Task<> QbittorrentClient::rename(QString hash, QString name)
{
    return _postChecked(u"api/v2/torrents/rename"_s, { { u"hash"_s, hash }, { u"name"_s, name } });
}

QCoro::Task<> QbittorrentClient::setSpeedLimits(QString hash, qint64 downloadLimit, qint64 uploadLimit)
{
    const std::weak_ptr<int> alive = _alive;
    const QbittorrentForm download { { u"hashes"_s, hash }, { u"limit"_s, QString::number(downloadLimit) } };
    co_await _postChecked(u"api/v2/torrents/setDownloadLimit"_s, download);
    stopIfGone(alive);
    const QbittorrentForm upload { { u"hashes"_s, hash }, { u"limit"_s, QString::number(uploadLimit) } };
    co_await _postChecked(u"api/v2/torrents/setUploadLimit"_s, upload);
}

QCoro::Task<> QbittorrentClient::setTags(QString hash, QString oldTags, QString newTags)
{
    const std::weak_ptr<int> alive = _alive;
    if (!oldTags.trimmed().isEmpty()) {
        const QbittorrentForm form { { u"hashes"_s, hash }, { u"tags"_s, oldTags } };
        co_await _postChecked(u"api/v2/torrents/removeTags"_s, form);
        stopIfGone(alive);
    }
    if (!newTags.trimmed().isEmpty()) {
        const QbittorrentForm form { { u"hashes"_s, hash }, { u"tags"_s, newTags } };
        co_await _postChecked(u"api/v2/torrents/addTags"_s, form);
    }
}

QCoro::Task<> QbittorrentClient::setCategory(QString hash, QString category)
{
    return _postChecked(u"api/v2/torrents/setCategory"_s, { { u"hashes"_s, hash }, { u"category"_s, category } });
}
