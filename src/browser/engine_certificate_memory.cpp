#include "browser/engine_certificate_memory.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int checkTimeoutMs = 10000;

QString hostOf(const QUrl &url)
{
    return url.host().toLower();
}

QString originOf(const QUrl &url)
{
    return url.scheme().toLower() + u"://"_s + hostOf(url) + u':' + QString::number(url.port(443));
}

} // namespace

void EngineCertificateMemory::noteAccepted(const QUrl &url, const QString &sha256)
{
    if (!sha256.isEmpty())
        _accepted[hostOf(url)].insert(sha256);
}

QString EngineCertificateMemory::_memoryKey(const QUrl &url, const QString &pinned) const
{
    QStringList parts { pinned };
    if (const auto remembered = _accepted.find(hostOf(url)); remembered != _accepted.end())
        parts.append(QStringList(remembered->second.begin(), remembered->second.end()));
    return parts.join(u' ');
}

bool EngineCertificateMemory::remembersHostOf(const QUrl &url) const
{
    return url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 && _accepted.contains(hostOf(url));
}

bool EngineCertificateMemory::allowsWithoutCheck(const QUrl &url, const QString &pinned) const
{
    if (url.scheme().compare(u"https"_s, Qt::CaseInsensitive) != 0)
        return true;
    const auto remembered = _accepted.find(hostOf(url));
    if (remembered == _accepted.end())
        return true;
    const bool onlyThePin = std::all_of(remembered->second.begin(), remembered->second.end(),
        [&pinned](const QString &sha256) { return sha256 == pinned; });
    if (onlyThePin)
        return true;
    const auto checked = _checked.find(originOf(url));
    return checked != _checked.end() && checked->second == _memoryKey(url, pinned);
}

void EngineCertificateMemory::noteChecked(const QUrl &url, const QString &pinned)
{
    _checked[originOf(url)] = _memoryKey(url, pinned);
}

void EngineCertificateMemory::checkOrigin(
    const QUrl &url, QObject *context, std::function<void(const Presented &)> done)
{
    auto *socket = new QSslSocket(context);
    auto finished = std::make_shared<bool>(false);
    auto finish = [socket, finished, done = std::move(done)](const Presented &presented) {
        if (*finished)
            return;
        *finished = true;
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        done(presented);
    };
    QObject::connect(socket, &QSslSocket::encrypted, socket,
        [socket, finish] { finish({ true, true, socket->peerCertificate() }); });
    QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket, finish](const QList<QSslError> &) {
        finish({ true, false, socket->peerCertificate() });
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [finish] { finish(Presented()); });
    QTimer::singleShot(checkTimeoutMs, socket, [finish] { finish(Presented()); });
    const QString host = url.host();
    const quint16 port = quint16(url.port(443));
    // Queued, so `done` never runs inside this call, even when the connection fails at once.
    QTimer::singleShot(0, socket, [socket, host, port] {
        socket->setPeerVerifyName(host);
        socket->connectToHostEncrypted(host, port);
    });
}
