#pragma once

#include "core/certificate_pin.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One part of a multipart/form-data upload.
struct HttpFormPart
{
    QByteArray name;
    QByteArray body;
    QByteArray fileName; // empty: a plain field
    QByteArray contentType; // empty: none sent
};

struct HttpRequestOptions
{
    HttpHeaders headers;
    bool followRedirects = true;
    // Zero means no limit of that kind.
    std::chrono::milliseconds connectTimeout { 0 }; // until the request is on the wire (TCP + TLS)
    std::chrono::milliseconds responseHeadTimeout { 0 }; // from then until the status line and headers
    std::chrono::milliseconds totalTimeout { 0 }; // the whole exchange, body included
    // From the response head on: the longest wait for the next body bytes or the end. Once
    // `maxBodyBytes` bytes are in, running out of it ends the read as a truncated response.
    std::chrono::milliseconds bodyGapTimeout { 0 };
    // Stop reading after this many body bytes; the response then holds the first
    // `maxBodyBytes` bytes and `truncated` is set. Zero reads everything.
    qint64 maxBodyBytes = 0;
    // With `maxBodyBytes`: a response whose Content-Length announces more is not read at all;
    // it comes back with its status and headers, an empty body and `truncated` set.
    bool refuseLongerBody = false;
    // Read the body and drop it (reachability probes).
    bool discardBody = false;
    // The client's own jar keeps the cookies its servers set and sends them back. Off: this
    // request neither sends nor keeps any cookie but those in `headers`.
    bool cookieJar = true;
    // Certificates the user trusted for single origins (self-signed services). A certificate
    // the public authorities refuse is accepted only when it is exactly the one trusted for the
    // origin it came from. None: the public authorities alone decide.
    CertificatePinLookup certificatePins;
};

struct HttpResponse
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    bool truncated = false;
    QUrl url; // the final address, after any redirect that was followed

    // Case-insensitive; the first value, or an empty array.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

// A request that got no HTTP status: the connection, TLS, a time-out or `close()`.
class HttpException : public std::runtime_error
{
public:
    enum class Kind {
        ConnectTimeout,
        ResponseTimeout, // no status line in time, or the whole request ran over
        ConnectionFailed, // refused, reset, name not resolved, network unreachable
        Tls, // certificate or handshake failure; never ignored
        Closed, // the client was closed while the request ran
        InvalidRequest, // not an http(s) address
    };

    HttpException(Kind kind, const QString &detail, CertificateRefusal certificate = {});
    [[nodiscard]] Kind kind() const { return _kind; }
    // With Kind::Tls: the server's certificate that was refused, when it showed one.
    [[nodiscard]] const CertificateRefusal &certificate() const { return _certificate; }
    [[nodiscard]] bool isTimeout() const
    {
        return _kind == Kind::ConnectTimeout || _kind == Kind::ResponseTimeout;
    }

private:
    Kind _kind;
    CertificateRefusal _certificate;
};

// The program's one HTTP client, over QNetworkAccessManager and QCoro. Any HTTP status,
// 4xx and 5xx included, is a response; only failures without a status throw HttpException.
// The client owns its network access manager, which outlives every reply awaited on it
// (QCoro 0.8 crashes otherwise): destroying or closing the client aborts what is running
// and the awaiting coroutines receive Kind::Closed. They receive it inside close() with QCoro
// 0.8 and from the event loop with later versions, possibly after the client and its owner
// are gone: an owner's coroutine checks its own lifetime (core/lifetime.h) before it goes on.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    QCoro::Task<HttpResponse> get(QUrl url, HttpRequestOptions options = {});
    QCoro::Task<HttpResponse> head(QUrl url, HttpRequestOptions options = {});
    QCoro::Task<HttpResponse> postForm(
        QUrl url, QList<QPair<QString, QString>> fields, HttpRequestOptions options = {});
    QCoro::Task<HttpResponse> postJson(QUrl url, QByteArray json, HttpRequestOptions options = {});
    QCoro::Task<HttpResponse> postMultipart(
        QUrl url, QList<HttpFormPart> parts, HttpRequestOptions options = {});
    QCoro::Task<HttpResponse> put(
        QUrl url, QByteArray body, QByteArray contentType, HttpRequestOptions options = {});
    // Any method with a raw body (DELETE, PATCH ...).
    QCoro::Task<HttpResponse> send(
        QByteArray method, QUrl url, QByteArray body, HttpRequestOptions options = {});

    // Aborts every running request (they fail with Kind::Closed) and refuses new ones.
    void close();
    [[nodiscard]] bool isClosed() const { return _closed; }

private:
    // `multipart`, when given, is the body; it is handed to the reply, which must keep it alive.
    QCoro::Task<HttpResponse> run(QByteArray method, QUrl url, QByteArray body, HttpRequestOptions options,
        std::unique_ptr<QHttpMultiPart> multipart = {});

    QNetworkAccessManager *_manager;
    QList<QPointer<QNetworkReply>> _running;
    bool _closed = false;
};
