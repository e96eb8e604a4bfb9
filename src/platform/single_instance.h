#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running program per profile. The first start listens on a local socket in the profile's
// data folder, which is the user's alone; a later start with the same profile hands its message
// (a link to open, or "" to be brought forward) to the running one and exits. Both sides check
// that the other end runs as the same user (SO_PEERCRED) before they read or send anything: a
// socket another user managed to put there (a data folder whose rights were loosened) gets no
// link, and the key it carries, from a later start.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `key` is the socket's path; keyFor() gives the one of a data folder.
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "<data folder>/instance.socket", the folder however it is written (links resolved): two
    // profiles never meet, two starts of one always do. A path too long for a Unix socket goes to
    // the runtime folder instead ($XDG_RUNTIME_DIR, owner-only too), as
    // "oakharbor-<hash of the folder>"; never to the shared temporary folder.
    static QString keyFor(const QString &dataDirectory);

    // The socket's path.
    [[nodiscard]] const QString &socketPath() const { return _path; }

    // Hands `message` to a running instance; true when one took it. False, with nothing sent,
    // when whoever listens runs as another user.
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
