#pragma once

#include "update/public_update_service.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>

#include <functional>

// The update site for tests: HTTPS on 127.0.0.1 (QSslServer, a fresh self-signed certificate)
// that writes each answer byte for byte, so that a test can send what a real web server would
// not: no length, a wrong length, a late head or a late body. While it lives, the test process
// trusts its certificate (it is among the default configuration's CA certificates).
class ManifestServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        QByteArray head; // status line and header lines, each ending in CRLF, without the blank line
        QByteArray body;
        int headDelayMs = 0; // before anything is written
        int bodyDelayMs = 0; // between the head and the body
    };
    using Responder = std::function<Answer(const QByteArray &requestHead)>;

    explicit ManifestServer(QObject *parent = nullptr);
    ~ManifestServer() override;

    bool start();
    // Stops listening: the site is unreachable from then on.
    void close() { _server.close(); }
    // "127.0.0.1:<port>": the update site to configure.
    [[nodiscard]] QString authority() const;
    [[nodiscard]] UpdateSite site() const;

    void setResponder(Responder responder) { _responder = std::move(responder); }
    // 200 with a Content-Length and `json` as the body.
    void serve(const QByteArray &json);

    [[nodiscard]] const QList<QByteArray> &requests() const { return _requests; }
    [[nodiscard]] int requestCount() const { return int(_requests.size()); }

    // A whole answer with a status line, a JSON content type, and a Content-Length unless
    // `announceLength` is false (the body then runs until the connection closes).
    static Answer answer(int status, const QByteArray &body, bool announceLength = true, QByteArray extraHeaders = {});

private:
    void onConnection();

    QSslServer _server;
    QSslConfiguration _tls;
    QSslConfiguration _previousDefault;
    Responder _responder;
    QList<QByteArray> _requests;
};

// A manifest as the update site publishes it, with one release for `platform` (default: a
// Linux x64 build 41 of 1.4.0 that needs glibc 2.31) on `site`. Tests change what they need.
OrderedJson sampleManifest(const QString &site, const QString &platform = QStringLiteral("linux"));
