#include "qbittorrent/qbittorrent_client.h"

#include "services/certificate_pin_store.h"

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
    if (_cookie)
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

QCoro::Task<OrderedJson> QbittorrentClient::_getJson(QString path, std::optional<QbittorrentForm> query)
{
    const HttpResponse response = co_await _http->get(_uri(path, query), _options(_headers()));
    _ensureSuccess(response);
    co_return OrderedJson::parse(response.body.cbegin(), response.body.cend());
}

QCoro::Task<HttpResponse> QbittorrentClient::_post(QString path, QbittorrentForm form)
{
    co_return co_await _http->postForm(_uri(path), std::move(form), _options(_headers()));
}

QCoro::Task<> QbittorrentClient::_postChecked(QString path, QbittorrentForm form)
{
    const HttpResponse response = co_await _post(std::move(path), std::move(form));
    _ensureSuccess(response);
}

QCoro::Task<> QbittorrentClient::login(QString username, QString password)
{
    // The login goes without any earlier cookie.
    const HttpHeaders headers { { QByteArrayLiteral("Referer"), _referer() } };
    const QbittorrentForm form { { u"username"_s, username }, { u"password"_s, password } };
    const HttpResponse response = co_await _http->postForm(_uri(u"api/v2/auth/login"_s), form, _options(headers));
    // qBittorrent answers 200 either way; only "Ok." means the login was accepted.
    if (response.status != 200 || response.body.trimmed() != "Ok.")
        throw QbittorrentException(QbittorrentException::authenticationFailed);
    // "SID=...; HttpOnly; path=/": the name and value alone. Several Set-Cookie lines arrive
    // joined by line breaks, which must never reach a request header.
    QByteArray cookie = response.header("set-cookie");
    for (const char end : { '\n', ';' }) {
        const qsizetype at = cookie.indexOf(end);
        if (at >= 0)
            cookie.truncate(at);
    }
    cookie = cookie.trimmed();
    if (!cookie.isEmpty())
        _cookie = cookie;
}

QCoro::Task<QList<QbittorrentTorrent>> QbittorrentClient::torrents()
{
    const OrderedJson json = co_await _getJson(u"api/v2/torrents/info"_s);
    co_return _recordsFrom<QbittorrentTorrent>(json);
}

QCoro::Task<QbittorrentDetails> QbittorrentClient::details(QString hash)
{
    const OrderedJson json = co_await _getJson(u"api/v2/torrents/properties"_s, hashQuery(hash));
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
    const QbittorrentForm form { { u"hashes"_s, hashes } };
    HttpResponse response = co_await _post(running ? u"api/v2/torrents/start"_s : u"api/v2/torrents/stop"_s, form);
    if (response.status == 404)
        response = co_await _post(running ? u"api/v2/torrents/resume"_s : u"api/v2/torrents/pause"_s, form);
    _ensureSuccess(response);
}

QCoro::Task<> QbittorrentClient::deleteTorrents(QString hashes, bool deleteFiles)
{
    return _postChecked(u"api/v2/torrents/delete"_s,
        { { u"hashes"_s, hashes }, { u"deleteFiles"_s, deleteFiles ? u"true"_s : u"false"_s } });
}

namespace {

bool tookNothing(const HttpResponse &response)
{
    return response.body.trimmed() == "Fails.";
}

} // namespace

QCoro::Task<> QbittorrentClient::addUrls(QString urls)
{
    const QbittorrentForm form { { u"urls"_s, urls } };
    const HttpResponse response = co_await _post(u"api/v2/torrents/add"_s, form);
    _ensureSuccess(response);
    // qBittorrent 4 answers 200 "Fails." when it took none of the links; passing that on as
    // success would tell the user a torrent was added when nothing was.
    if (tookNothing(response))
        throw QbittorrentException(QbittorrentException::notAdded);
}

QCoro::Task<> QbittorrentClient::addTorrentFile(QByteArray bytes, QString fileName)
{
    const QList<HttpFormPart> parts { { QByteArrayLiteral("torrents"), std::move(bytes), fileName.toUtf8(),
        QByteArrayLiteral("application/octet-stream") } };
    const HttpResponse response = co_await _http->postMultipart(_uri(u"api/v2/torrents/add"_s), parts, _options(_headers()));
    _ensureSuccess(response);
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
    const QbittorrentForm download { { u"hashes"_s, hash }, { u"limit"_s, QString::number(downloadLimit) } };
    co_await _postChecked(u"api/v2/torrents/setDownloadLimit"_s, download);
    const QbittorrentForm upload { { u"hashes"_s, hash }, { u"limit"_s, QString::number(uploadLimit) } };
    co_await _postChecked(u"api/v2/torrents/setUploadLimit"_s, upload);
}

QCoro::Task<> QbittorrentClient::setTags(QString hash, QString oldTags, QString newTags)
{
    if (!oldTags.trimmed().isEmpty()) {
        const QbittorrentForm form { { u"hashes"_s, hash }, { u"tags"_s, oldTags } };
        co_await _postChecked(u"api/v2/torrents/removeTags"_s, form);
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
