#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running program per profile. The first start listens on a local socket in the user's
// runtime folder (owner-only); a later start with the same profile hands its message (a link to
// open, or "" to be brought forward) to the running one and exits. Only peers of the same user
// are heard.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `key` names the profile; keyFor() makes one from the data folder.
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "oakharbor-<hash of the folder>": two profiles never meet, two starts of one always do.
    static QString keyFor(const QString &dataDirectory);

    // The socket's path.
    [[nodiscard]] const QString &socketPath() const { return _path; }

    // Hands `message` to a running instance; true when one took it.
    bool sendToRunning(const QString &message, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // Starts listening; false when the socket cannot be made.
    bool listen();

Q_SIGNALS:
    // A later start's message: a link, or "" (come forward).
    void messageReceived(const QString &message);

private:
    void _accept();
    void _read(QLocalSocket *socket);

    QString _path;
    QLocalServer *_server = nullptr;
};
