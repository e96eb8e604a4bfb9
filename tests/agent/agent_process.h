#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// The real oakharbor-agent in a process of its own, on 127.0.0.1 with a port the system chose,
// serving HTTPS from a folder of its own (services.yaml, agent.env, its certificate, backups/,
// the shared settings).
class AgentProcess
{
public:
    static constexpr const char *token = "agent-test-token_0123456789-abcdefghijklmno";

    // Writes `services` and the token into a new folder; nothing runs yet.
    explicit AgentProcess(const QByteArray &services);
    ~AgentProcess();

    // Starts the agent with `dockerSocket` as the engine's socket, on `port` (0: the system
    // chooses); false when it did not come up (its standard error is then in `output()`).
    bool start(const QString &dockerSocket, quint16 port = 0);
    // The same over plain HTTP (allowed on loopback only), for tests that speak raw bytes.
    bool startPlain(const QString &dockerSocket);
    void stop();

    [[nodiscard]] QString folder() const { return _folder.path(); }
    [[nodiscard]] QString path(const QString &name) const { return _folder.filePath(name); }
    [[nodiscard]] QUrl url() const;
    [[nodiscard]] quint16 port() const { return _port; }
    // The SHA-256 of its certificate, from the line it printed at start.
    [[nodiscard]] const QString &fingerprint() const { return _fingerprint; }
    [[nodiscard]] qint64 processId() const { return _process.processId(); }
    [[nodiscard]] QByteArray output() const { return _output; }
    [[nodiscard]] QByteArray servicesFile() const;

private:
    bool _start(const QStringList &arguments, bool tls);

    QTemporaryDir _folder;
    QProcess _process;
    QByteArray _output;
    quint16 _port = 0;
    QString _fingerprint;
};

// A raw HTTP/1.1 exchange with a server on 127.0.0.1, inside TLS when `fingerprint` (the
// certificate it must show) is given: the status and body of its answer, or status 0 when none
// came. The body is sent in pieces; the answer may come before all of it left.
struct RawAnswer
{
    int status = 0;
    QByteArray body;
};
RawAnswer rawExchange(quint16 port, const QByteArray &head, const QList<QByteArray> &bodyPieces = {},
    const QString &fingerprint = {});

// A stand-in for the Docker Engine on a unix socket: every request gets `answer` (bytes as
// they go on the wire), and the request lines are recorded.
class FakeDockerEngine : public QObject
{
public:
    explicit FakeDockerEngine(QString path);
    bool start();
    void stop();

    QByteArray answer;
    QList<QByteArray> requestLines;

    // An answer with a Content-Length, or in chunks as the engine may send it.
    static QByteArray plainAnswer(const QByteArray &body, int status = 200);
    static QByteArray chunkedAnswer(const QByteArray &body);

private:
    void _onConnection();

    QString _path;
    QLocalServer _server;
};
