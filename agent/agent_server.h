#pragma once

#include "agent/agent_api.h"
#include "net/http_server.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The companion agent as one object: its /v1 API served over HTTP on the program's server core
// (a real parser fed as bytes arrive, the body limit checked while it streams, head and body
// deadlines, a connection cap). The command line runs one; a launcher may run one in its own
// process as well, on a folder and an address of its choosing.
class AgentServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 3001;

    struct Options
    {
        // Holds services.yaml, agent.env, backups/ and the shared settings.
        QString configDirectory;
        QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
        quint16 port = defaultPort; // 0: the system chooses, see port()
        QString dockerSocket = QString::fromLatin1(DockerClient::defaultSocket);
        std::chrono::milliseconds dockerTimeout { 5000 };
        HttpServerLimits limits; // 1 MiB bodies, 10 s deadlines, 16 connections
        // HTTPS with the folder's own certificate (made at the first start). Off only behind a
        // proxy on the same machine that speaks TLS for it.
        bool tls = true;
        int backupsKept = BackupStore::defaultKeep;
    };

    // Reads the token from agent.env and, with TLS, the certificate beside it, making one when
    // there is none yet. Throws AgentSetupError when the folder or the token is missing or the
    // certificate cannot be made or read.
    explicit AgentServer(Options options, QObject *parent = nullptr);
    ~AgentServer() override;

    // Throws HttpServerException when the address cannot be used.
    void listen();
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] const Options &options() const { return _options; }
    // The SHA-256 of the certificate served, as the program pins it; empty without TLS.
    [[nodiscard]] const QString &certificateFingerprint() const { return _fingerprint; }
    // Stops listening and drops the open connections. Safe more than once.
    void close();

    // "HOST:PORT" as given to --listen ("[::1]:3001" for IPv6); none when it is not one.
    static std::optional<std::pair<QHostAddress, quint16>> parseListenAddress(const QString &text);

private:
    QCoro::Task<std::optional<HttpServerResponse>> _handle(HttpServerRequest request);

    Options _options;
    QString _fingerprint;
    std::unique_ptr<AgentApi> _api;
    HttpServer *_server;
};
