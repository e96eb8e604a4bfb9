#include "core/http_client.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

using namespace Qt::StringLiterals;

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpException::HttpException(Kind kind, const QString &detail, CertificateRefusal certificate)
    : std::runtime_error(detail.toStdString())
    , _kind(kind)
    , _certificate(std::move(certificate))
{ }

namespace {

using Kind = HttpException::Kind;

// Why we aborted a reply ourselves; the reply only says "operation cancelled".
enum class AbortReason { None, ConnectTimeout, ResponseTimeout, BodyLimit };

// The watch kept over one reply: its time-outs and the body read so far. It is a child of
// the reply, so it goes away with it whatever happens to the awaiting coroutine.
class Exchange : public QObject
{
public:
    Exchange(QNetworkReply *reply, const HttpRequestOptions &options)
        : QObject(reply)
        , _reply(reply)
        , _options(options)
    {
        _connectTimer = startTimer(options.connectTimeout);
        _headTimer = makeTimer(options.responseHeadTimeout);
        _totalTimer = startTimer(options.totalTimeout);
        _gapTimer = makeTimer(options.bodyGapTimeout);
        if (_connectTimer)
            connect(_connectTimer, &QTimer::timeout, this, [this] { abortFor(AbortReason::ConnectTimeout); });
        if (_headTimer)
            connect(_headTimer, &QTimer::timeout, this, [this] { abortFor(AbortReason::ResponseTimeout); });
        if (_totalTimer)
            connect(_totalTimer, &QTimer::timeout, this, [this] { abortFor(AbortReason::ResponseTimeout); });
        if (_gapTimer)
            connect(_gapTimer, &QTimer::timeout, this, &Exchange::onBodyGap);

        // requestSent (Qt 6.3+) comes once the request head and body are on the wire, which
        // means the TCP connection and any TLS handshake are done: the connect phase ends
        // there. An upload's first bytes on the wire prove the same a little earlier, so a
        // large body does not count against the connect time-out.
        connect(reply, &QNetworkReply::requestSent, this, &Exchange::onSent);
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > 0)
                onSent();
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, &Exchange::onHead);
        // A followed redirect starts a new exchange, possibly with another host: its
        // connect and head phases get their full time again.
        connect(reply, &QNetworkReply::redirected, this, &Exchange::onRedirected);
        connect(reply, &QNetworkReply::readyRead, this, &Exchange::onReadyRead);
        // Errors are ignored only for the very certificate the user trusted for this origin;
        // otherwise the handshake fails and the reply ends with SslHandshakeFailedError. The
        // list and the certificate are kept to say why.
        connect(reply, &QNetworkReply::sslErrors, this, &Exchange::onSslErrors);
    }

    [[nodiscard]] AbortReason abortReason() const { return _abortReason; }
    [[nodiscard]] bool truncated() const { return _truncated; }
    [[nodiscard]] const QStringList &tlsErrors() const { return _tlsErrors; }
    [[nodiscard]] const CertificateRefusal &refusedCertificate() const { return _refused; }

    // The body once the reply finished, what was left in the reply included.
    QByteArray takeBody()
    {
        if (_abortReason == AbortReason::None)
            consume();
        return std::move(_body);
    }

    void stopTimers()
    {
        for (QTimer *timer : { _connectTimer, _headTimer, _totalTimer, _gapTimer }) {
            if (timer)
                timer->stop();
        }
    }

private:
    void onSslErrors(const QList<QSslError> &errors)
    {
        // The reply learns the peer's chain just before it reports the errors; the errors'
        // own certificates stand in should it not have.
        QSslCertificate leaf = _reply->sslConfiguration().peerCertificate();
        for (qsizetype index = 0; leaf.isNull() && index < errors.size(); ++index)
            leaf = errors.at(index).certificate();
        const QString pinned = _options.certificatePins ? _options.certificatePins(_reply->url()) : QString();
        if (matchesPin(leaf, pinned)) {
            _reply->ignoreSslErrors(errors);
            return;
        }
        for (const QSslError &error : errors)
            _tlsErrors.append(error.errorString());
        if (!leaf.isNull())
            _refused = CertificateRefusal::of(leaf, pinned);
    }

    QTimer *makeTimer(std::chrono::milliseconds timeout)
    {
        if (timeout.count() <= 0)
            return nullptr;
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(timeout);
        return timer;
    }

    QTimer *startTimer(std::chrono::milliseconds timeout)
    {
        QTimer *timer = makeTimer(timeout);
        if (timer)
            timer->start();
        return timer;
    }

    void onSent()
    {
        if (_phase != Phase::Connecting)
            return;
        _phase = Phase::AwaitingHead;
        if (_connectTimer)
            _connectTimer->stop();
        if (_headTimer)
            _headTimer->start();
    }

    void onHead()
    {
        // metaDataChanged can come for a redirect that is about to be followed; only a status
        // that ends the exchange stops the head time-out.
        if (!_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        if (_options.followRedirects
            && _reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
            return;
        if (_phase == Phase::Connecting)
            onSent();
        _phase = Phase::Reading;
        if (_headTimer)
            _headTimer->stop();
        if (announcesLongerBody()) {
            _truncated = true;
            abortFor(AbortReason::BodyLimit);
            return;
        }
        if (_gapTimer)
            _gapTimer->start();
    }

    bool announcesLongerBody() const
    {
        if (!_options.refuseLongerBody || _options.maxBodyBytes <= 0
            || !_reply->hasRawHeader("Content-Length"))
            return false;
        bool ok = false;
        const qint64 announced = _reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        // A length too large for a number is longer than any limit.
        return !ok || announced > _options.maxBodyBytes;
    }

    void onRedirected()
    {
        _phase = Phase::Connecting;
        if (_headTimer)
            _headTimer->stop();
        if (_gapTimer)
            _gapTimer->stop();
        if (_connectTimer)
            _connectTimer->start();
    }

    void onReadyRead()
    {
        if (_abortReason != AbortReason::None)
            return;
        consume();
        if (_truncated)
            abortFor(AbortReason::BodyLimit);
        else if (_gapTimer && _phase == Phase::Reading)
            _gapTimer->start();
    }

    void onBodyGap()
    {
        // A reader that already holds all it asked for stops here rather than fail: the
        // body has not ended, so what it got is a truncated one.
        if (_options.maxBodyBytes > 0 && _received >= _options.maxBodyBytes) {
            _truncated = true;
            abortFor(AbortReason::BodyLimit);
        } else {
            abortFor(AbortReason::ResponseTimeout);
        }
    }

    // Moves what the reply holds into the body (or drops it), stopping at the limit. The
    // body is truncated only when a byte beyond the limit was actually seen: a body of
    // exactly `maxBodyBytes` bytes is complete.
    void consume()
    {
        const qint64 limit = _options.maxBodyBytes;
        while (_reply->bytesAvailable() > 0) {
            if (limit > 0 && _received >= limit) {
                _truncated = true;
                return;
            }
            const qint64 room = limit > 0 ? limit - _received : _reply->bytesAvailable();
            const QByteArray chunk = _reply->read(qMin(room, qint64(1) << 20));
            if (chunk.isEmpty())
                return;
            _received += chunk.size();
            if (!_options.discardBody)
                _body.append(chunk);
        }
    }

    void abortFor(AbortReason reason)
    {
        if (_abortReason != AbortReason::None || _reply->isFinished())
            return;
        _abortReason = reason;
        stopTimers();
        // abort() emits finished() at once, which may resume the awaiting coroutine (QCoro 0.8):
        // nothing of this object may be touched after it (the reply is only deleted later).
        _reply->abort();
    }

    enum class Phase { Connecting, AwaitingHead, Reading };

    QNetworkReply *_reply;
    HttpRequestOptions _options;
    QTimer *_connectTimer = nullptr;
    QTimer *_headTimer = nullptr;
    QTimer *_totalTimer = nullptr;
    QTimer *_gapTimer = nullptr;
    Phase _phase = Phase::Connecting;
    AbortReason _abortReason = AbortReason::None;
    QByteArray _body;
    qint64 _received = 0;
    bool _truncated = false;
    QStringList _tlsErrors;
    CertificateRefusal _refused;
};

// The server a message names: its scheme, host and port. The path and query are the program's
// own business (an API route, a token), not the reader's.
QString serverOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toDisplayString();
}

bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http"_L1 || scheme == "https"_L1) && !url.host().isEmpty();
}

// application/x-www-form-urlencoded: every byte but the unreserved ones is percent-encoded,
// '&' and '=' inside names and values included.
QByteArray formEncode(const QList<QPair<QString, QString>> &fields)
{
    QByteArray encoded;
    for (const auto &[name, value] : fields) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

// Names and file names inside the quoted Content-Disposition parameters are escaped as
// browsers do for multipart/form-data, so that a file name cannot end the quoted string or
// start a header line of its own.
QByteArray dispositionQuoted(const QByteArray &text)
{
    QByteArray escaped = text;
    escaped.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + escaped + '"';
}

std::unique_ptr<QHttpMultiPart> buildMultipart(const QList<HttpFormPart> &parts)
{
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const HttpFormPart &part : parts) {
        QHttpPart httpPart;
        QByteArray disposition = "form-data; name=" + dispositionQuoted(part.name);
        if (!part.fileName.isEmpty())
            disposition += "; filename=" + dispositionQuoted(part.fileName);
        httpPart.setRawHeader("Content-Disposition", disposition);
        if (!part.contentType.isEmpty())
            httpPart.setRawHeader("Content-Type", part.contentType);
        httpPart.setBody(part.body);
        multipart->append(httpPart);
    }
    return multipart;
}

Kind failureKind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return Kind::Tls;
    case QNetworkReply::TimeoutError:
        return Kind::ResponseTimeout;
    case QNetworkReply::ProtocolUnknownError:
        return Kind::InvalidRequest;
    default:
        // Refused, reset, closed mid-body, name not resolved, unreachable, malformed
        // answers, redirect loops and https-to-http redirects: the exchange did not happen.
        return Kind::ConnectionFailed;
    }
}

// Errors Qt raises for an answer that carries an HTTP status (4xx and 5xx map to content,
// server and "invalid operation" errors); those are responses, not failures.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError
        || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

HttpException closed(const QUrl &url)
{
    return HttpException(Kind::Closed, u"request to "_s + url.toDisplayString() + u" abandoned: the client was closed"_s);
}

} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , _manager(new QNetworkAccessManager(this))
{
    // Loopback servers in tests and local services at home must never be reached through a
    // system proxy.
    _manager->setProxy(QNetworkProxy::NoProxy);
}

HttpClient::~HttpClient()
{
    // Every reply awaited on the manager must have finished before the manager goes, or QCoro
    // 0.8 resumes into a dead reply: close() aborts them (their coroutines resume inside it with
    // QCoro 0.8, from the event loop with later versions).
    close();
    // The client may be destroyed by a coroutine that one of its replies (or time-outs) has just
    // resumed, from inside that reply's signal. Deleting the manager here would delete the reply
    // under its own emission, so the event loop deletes it, and its replies, afterwards.
    _manager->setParent(nullptr);
    _manager->deleteLater();
}

void HttpClient::close()
{
    _closed = true;
    // abort() may resume the awaiting coroutine right away (QCoro 0.8), and it then removes its
    // reply from `_running`: walk a copy.
    const QList<QPointer<QNetworkReply>> running = _running;
    for (const QPointer<QNetworkReply> &reply : running) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpRequestOptions options)
{
    return run("GET", std::move(url), {}, std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::head(QUrl url, HttpRequestOptions options)
{
    return run("HEAD", std::move(url), {}, std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::postForm(
    QUrl url, QList<QPair<QString, QString>> fields, HttpRequestOptions options)
{
    options.headers.prepend({ "Content-Type", "application/x-www-form-urlencoded" });
    return run("POST", std::move(url), formEncode(fields), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, QByteArray json, HttpRequestOptions options)
{
    options.headers.prepend({ "Content-Type", "application/json" });
    return run("POST", std::move(url), std::move(json), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::postMultipart(
    QUrl url, QList<HttpFormPart> parts, HttpRequestOptions options)
{
    return run("POST", std::move(url), {}, std::move(options), buildMultipart(parts));
}

QCoro::Task<HttpResponse> HttpClient::put(
    QUrl url, QByteArray body, QByteArray contentType, HttpRequestOptions options)
{
    if (!contentType.isEmpty())
        options.headers.prepend({ "Content-Type", std::move(contentType) });
    return run("PUT", std::move(url), std::move(body), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::send(
    QByteArray method, QUrl url, QByteArray body, HttpRequestOptions options)
{
    return run(std::move(method), std::move(url), std::move(body), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::run(QByteArray method, QUrl url, QByteArray body,
    HttpRequestOptions options, std::unique_ptr<QHttpMultiPart> multipart)
{
    if (_closed)
        throw HttpException(Kind::Closed, u"the HTTP client is closed"_s);
    if (!isHttpUrl(url))
        throw HttpException(Kind::InvalidRequest, u"not an http(s) address: "_s + serverOf(url));

    QNetworkRequest request(url);
    for (const auto &[name, value] : std::as_const(options.headers))
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        options.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                : QNetworkRequest::ManualRedirectPolicy);
    if (!options.cookieJar) {
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    // HTTP/2 would multiplex requests over one connection and blur when a request is "sent";
    // the servers this program talks to are fine with HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply *reply = nullptr;
    if (multipart) {
        reply = _manager->post(request, multipart.get());
        multipart.release()->setParent(reply);
    } else if (method == "GET") {
        reply = _manager->get(request);
    } else if (method == "HEAD") {
        reply = _manager->head(request);
    } else if (method == "POST") {
        reply = _manager->post(request, body);
    } else if (method == "PUT") {
        reply = _manager->put(request, body);
    } else if (body.isEmpty() && method != "PATCH") {
        // No body at all (DELETE, OPTIONS ...): no Content-Length: 0 either.
        reply = _manager->sendCustomRequest(request, method);
    } else {
        reply = _manager->sendCustomRequest(request, method, body);
    }

    auto *exchange = new Exchange(reply, options);
    _running.append(reply);
    QPointer<HttpClient> self(this);
    QPointer<QNetworkReply> watched(reply);

    co_await reply;

    // QCoro 0.8 resumes here inside the reply's finished(), so possibly inside close() or the
    // destructor; later versions resume from the event loop, by when the client, and with its
    // manager the reply and its exchange, may be gone. Either way a closed client's requests
    // end as closed, even one whose answer came in just before.
    if (!watched)
        throw closed(url);
    exchange->stopTimers();
    reply->deleteLater();
    if (!self || _closed)
        throw closed(url);
    _running.removeAll(reply);

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString target = serverOf(url);

    switch (exchange->abortReason()) {
    case AbortReason::ConnectTimeout:
        throw HttpException(Kind::ConnectTimeout, u"no connection to "_s + target + u" in time"_s);
    case AbortReason::ResponseTimeout:
        throw HttpException(Kind::ResponseTimeout, u"no answer from "_s + target + u" in time"_s);
    case AbortReason::BodyLimit:
        break;
    case AbortReason::None:
        if (error == QNetworkReply::OperationCanceledError)
            throw closed(url);
        if (!status.isValid() || !isStatusError(error)) {
            QString detail = reply->errorString();
            if (!exchange->tlsErrors().isEmpty())
                detail += u" ("_s + exchange->tlsErrors().join(u"; "_s) + u')';
            throw HttpException(failureKind(error), detail, exchange->refusedCertificate());
        }
        break;
    }

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.url = reply->url();
    response.body = exchange->takeBody();
    response.truncated = exchange->truncated();
    co_return response;
}
