#include "support/hostile_peers.h"

#include <QFile>
#include <QTcpSocket>

#include <algorithm>

ConnectionHog::ConnectionHog(
    Kind kind, const QHostAddress &source, quint16 port, int count, std::chrono::milliseconds interval)
    : _kind(kind)
    , _source(source)
    , _port(port)
{
    for (int index = 0; index < count; ++index)
        _open();
    if (_kind == Kind::Slow) {
        connect(&_timer, &QTimer::timeout, this, [this] { _trickle(); });
        _timer.start(interval);
    }
}

ConnectionHog::~ConnectionHog()
{
    _stopping = true;
    for (QTcpSocket *socket : _sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

int ConnectionHog::connected() const
{
    return int(std::count_if(_sockets.cbegin(), _sockets.cend(),
        [](const QTcpSocket *socket) { return socket->state() == QAbstractSocket::ConnectedState; }));
}

void ConnectionHog::_open()
{
    auto *socket = new QTcpSocket;
    _sockets.push_back(socket);
    socket->bind(_source);
    socket->setProperty("sent", 0);
    const auto renew = [this, socket] {
        if (_stopping)
            return;
        std::erase(_sockets, socket);
        socket->deleteLater();
        ++_renewed;
        // A pause, so that the peers, the server and the test share the processor.
        QTimer::singleShot(10, this, [this] { _open(); });
    };
    connect(socket, &QTcpSocket::disconnected, this, renew);
    connect(socket, &QTcpSocket::errorOccurred, this, [socket, renew](QAbstractSocket::SocketError) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            renew();
    });
    socket->connectToHost(QHostAddress::LocalHost, _port);
}

void ConnectionHog::_trickle()
{
    // "GET / HTTP/1.1", then one header field whose value never ends.
    static const QByteArray start = "GET / HTTP/1.1\r\nX-Slow: ";
    for (QTcpSocket *socket : _sockets) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const int sent = socket->property("sent").toInt();
        socket->write(sent < start.size() ? start.mid(sent, 1) : QByteArray("a"));
        socket->setProperty("sent", sent + 1);
    }
}

qint64 peakResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}
