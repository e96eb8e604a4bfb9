#pragma once

#include "net/http_server.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <stdexcept>

// The demo could not be set up (no folder, a port, the agent would not start).
class DemoException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A small home server on this computer, for people who have none yet: a dashboard page drawn
// from a services.yaml, the companion agent on that file, two small services (one with a login
// form), a stand-in for the Docker Engine's socket that lists the demo's containers, and, when
// it is installed, qbittorrent-nox with a few local torrents. Everything listens
// on 127.0.0.1 only, on ports the system chooses, and lives in one throwaway folder that goes
// away with this object, together with the programs it started.
class QLocalServer;

class DemoHomelab : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // The folder the throwaway one is made in; the system's temporary folder when empty.
        QString parentFolder;
        // oakharbor-agent; looked for beside this program, then on PATH, when empty.
        QString agentProgram;
        bool startAgent = true;
        // qbittorrent-nox from PATH, when found.
        bool startQbittorrent = true;
    };

    // A login the demo made and that the vault should hold so that the demo works as it is.
    struct Login
    {
        QString name;
        QString url;
        QString username;
        QString password;
    };

    // Sets everything up and starts it. Throws DemoException.
    explicit DemoHomelab(Options options, QObject *parent = nullptr);
    // Stops what it started and deletes the folder.
    ~DemoHomelab() override;

    [[nodiscard]] QString folder() const { return _folder.path(); }
    [[nodiscard]] QString settingsFile() const;
    [[nodiscard]] QString dataFolder() const;
    [[nodiscard]] QString servicesFile() const;

    [[nodiscard]] QString dashboardUrl() const;
    [[nodiscard]] QString notesUrl() const;
    [[nodiscard]] QString statusUrl() const;
    // "" when the agent was not started.
    [[nodiscard]] QString agentLocalUrl() const;
    [[nodiscard]] const QString &agentToken() const { return _agentToken; }
    // The SHA-256 of the certificate the agent serves, as the program pins it.
    [[nodiscard]] const QString &agentCertificateSha256() const { return _agentCertificate; }
    // "" when qbittorrent-nox was not started.
    [[nodiscard]] QString qbittorrentUrl() const;
    [[nodiscard]] std::optional<Login> qbittorrentLogin() const;

    // The process ids of the programs it started and that still run.
    [[nodiscard]] QList<qint64> childProcesses() const;

    // The dashboard page for a services.yaml; a file it cannot read gives a page that says so.
    [[nodiscard]] static QByteArray dashboardPage(const QByteArray &servicesYaml, const QString &title);
    // A single-file .torrent with no tracker, marked private so that clients look for peers
    // nowhere but where they are told.
    [[nodiscard]] static QByteArray torrentFile(const QString &name, const QByteArray &content, int pieceLength);

private:
    struct Site;

    void _writeServices();
    void _startSites();
    void _startDockerEngine();
    [[nodiscard]] QByteArray _containers() const;
    void _startAgent(const QString &program);
    void _startQbittorrent(const QString &program);
    void _stopProcess(QProcess &process);
    HttpServer *_serve(std::function<HttpServerResponse(const HttpServerRequest &)> handler);
    HttpServerResponse _notes(const HttpServerRequest &request);
    HttpServerResponse _status(const HttpServerRequest &request) const;

    QTemporaryDir _folder;
    HttpServer *_dashboard = nullptr;
    HttpServer *_notesSite = nullptr;
    HttpServer *_statusSite = nullptr;
    QLocalServer *_docker = nullptr;
    QProcess _agent;
    quint16 _agentPort = 0;
    QString _agentToken;
    QString _agentCertificate;
    QProcess _qbittorrent;
    quint16 _qbittorrentPort = 0;
    QString _qbittorrentPassword;
    // The notes site's sessions: cookie value -> the name signed in with.
    QHash<QByteArray, QString> _notesSessions;
};
