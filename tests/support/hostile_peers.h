#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

class QTcpSocket;

// Peers that try to keep everyone else out of a server on 127.0.0.1, each from a loopback address
// of its own (127.0.0.2, 127.0.0.3 ...: the whole of 127/8 is this machine). Each holds `count`
// connections and opens a new one, after a short pause, for every one the server closes.
// - silent: the connections never send a byte;
// - slow: each connection sends one more byte of a head that never ends every `interval`.
class ConnectionHog : public QObject
{
public:
    enum class Kind { Silent, Slow };

    ConnectionHog(Kind kind, const QHostAddress &source, quint16 port, int count,
        std::chrono::milliseconds interval = std::chrono::milliseconds(300));
    ~ConnectionHog() override;

    // Connections that are open now.
    [[nodiscard]] int connected() const;
    // Connections opened again after the server closed one.
    [[nodiscard]] int renewed() const { return _renewed; }

private:
    void _open();
    void _trickle();

    Kind _kind;
    QHostAddress _source;
    quint16 _port;
    std::vector<QTcpSocket *> _sockets;
    QTimer _timer;
    int _renewed = 0;
    bool _stopping = false;
};

// The resident memory of process `pid` at its highest so far, in bytes (VmHWM); -1 when unknown.
qint64 peakResidentBytes(qint64 pid);
