#pragma once

#include "core/json.h"
#include "support/test_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>

// A stand-in for the agent beside the dashboard: every /v1 route of its API, served from
// state that tests set and read, on 127.0.0.1 with ports chosen by the system.
//
// Two listeners serve the same agent:
// - url(): a TestHttpServer that answers at once;
// - slowUrl(): a raw listener that answers each request after `setSlowDelay(ms)`, or never
//   (delay -1, the default): a silent agent for time-outs, a slow one for waits.
//
// Default behaviour of the routes (what the client relies on):
// - every request needs "Authorization: Bearer <token>", else 401 {"error":"Authentification requise."};
// - GET /v1/health: {"status":"ok"};
// - GET /v1/config: `configuration` ({"revision", "groups": [{"name", "services": [...]}]});
// - POST /v1/preview and PUT /v1/config: "add", "update", "delete" (with "service") and
//   "reorder" (with "order"); a "revision" other than the current one gets 409, a PUT without
//   "confirm": true gets 400. The preview answers {"summary", "service"} with the agent's
//   French summaries; the PUT changes `configuration`, records a backup of the previous one,
//   sets a new revision ("r2", "r3" ...) and answers the configuration;
// - GET /v1/containers: {"containers": `containers`};
// - GET /v1/backups: {"backups": `backups`}; POST /v1/rollback {"backupId", "confirm": true}
//   restores a backup recorded by a PUT (404 for an unknown id) and answers the configuration;
// - GET /v1/endpoints: `endpoints`; POST /v1/endpoints/preview {"summary"}; PUT /v1/endpoints
//   (revision and confirm checked like /v1/config) stores the settings, sets "configured"
//   and a new revision, and answers them;
// - anything else: 404 {"error":"Route introuvable."}; a body that is not JSON: 400.
//
// `setAnswer` replaces what one route answers, before the token check, on both listeners:
// any status, content type and bytes (an HTML error page, JSON that lacks members, another
// charset). Every request that reached either listener is in `requests()`.
class FixtureAgent : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;

        static Answer json(const OrderedJson &value, int status = 200);
        // `value` encoded in `charset` and announced as "<mediaType>; charset=<charset>".
        static Answer encoded(const OrderedJson &value, const char *charset,
            QByteArray mediaType = "application/json", int status = 200);
        static Answer raw(QByteArray body, QByteArray contentType, int status);
        static Answer error(const QString &message, int status);
    };

    explicit FixtureAgent(QByteArray token = "fixture-agent-token", QObject *parent = nullptr);
    ~FixtureAgent() override;

    // Serve both listeners over HTTPS with this configuration; call before start().
    void useTls(const QSslConfiguration &configuration);
    // Starts both listeners, the quick one on `port` (0: chosen by the system); false when one
    // cannot listen.
    bool start(quint16 port = 0);
    [[nodiscard]] QUrl url(const QString &path = QStringLiteral("/")) const;
    [[nodiscard]] QUrl slowUrl(const QString &path = QStringLiteral("/")) const;
    // Milliseconds before the slow listener answers; -1: it never answers.
    void setSlowDelay(int milliseconds) { _slowDelay = milliseconds; }
    [[nodiscard]] const QByteArray &token() const { return _token; }

    // Replaces the answer of `method` `path` until clearAnswers().
    void setAnswer(const QByteArray &method, const QString &path, Answer answer);
    void clearAnswers() { _answers.clear(); }

    // The state the routes serve; tests may set any JSON here, malformed included.
    OrderedJson configuration;
    OrderedJson containers = OrderedJson::array();
    OrderedJson backups = OrderedJson::array();
    OrderedJson endpoints;

    [[nodiscard]] const QList<TestHttpRequest> &requests() const { return _requests; }
    // Requests for `path`, any method, on either listener.
    [[nodiscard]] qsizetype requestCount(const QString &path) const;
    void clearRequests() { _requests.clear(); }

    // What the agent answers to one request; both listeners go through here.
    Answer handle(const TestHttpRequest &request);

private:
    Answer _route(const TestHttpRequest &request);
    Answer _changeConfiguration(const OrderedJson &body, bool apply);
    Answer _changeEndpoints(const OrderedJson &body, bool apply);
    QString _nextRevision();
    void _onSlowConnection();

    QByteArray _token;
    TestHttpServer _server;
    std::unique_ptr<QTcpServer> _slow;
    int _slowDelay = -1;
    bool _tls = false;
    QHash<QString, Answer> _answers; // "METHOD path"
    QList<TestHttpRequest> _requests;
    QHash<QString, OrderedJson> _snapshots; // backup id -> configuration before a change
    int _revision = 1;
};
