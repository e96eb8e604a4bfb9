#pragma once

#include "core/certificate_pin.h"

#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <set>

// What the web engine remembers of the certificates it was told to accept, and the check that
// keeps that memory from counting for another origin.
//
// Once a refused certificate is accepted, the engine takes that certificate again without asking,
// on any port of the same host, until the profile ends; a removed pin is therefore still honoured
// and a pin of one origin lets the same certificate through on another. The engine has no way
// to forget. So every load of an https address whose host holds such a memory is checked here
// first: unless every remembered certificate of that host is the one trusted for the load's
// origin, the origin's certificate is looked at with a connection of our own (checkOrigin), and
// the load goes ahead only when that certificate passes the public authorities or is the one
// pinned for the origin.
class EngineCertificateMemory
{
public:
    // The engine was told to accept `sha256` (the leaf's fingerprint) on the host of `url`.
    void noteAccepted(const QUrl &url, const QString &sha256);

    // Whether the engine takes some certificate without asking on the host of an https `url`;
    // only then does a load of it need allowsWithoutCheck.
    [[nodiscard]] bool remembersHostOf(const QUrl &url) const;
    // Whether a load of `url` (the origin trusting `pinned`, empty for none) can go ahead without
    // a check: not https, nothing remembered on its host but that pin, or checked before with
    // the same pin and memory.
    [[nodiscard]] bool allowsWithoutCheck(const QUrl &url, const QString &pinned) const;
    // The check of `url`'s origin under `pinned` passed.
    void noteChecked(const QUrl &url, const QString &pinned);

    // What a check found.
    struct Presented
    {
        // The connection and handshake got as far as a certificate.
        bool reached = false;
        // The public authorities accept it for the host.
        bool publiclyTrusted = false;
        QSslCertificate leaf;
    };
    // Connects to the origin of `url` and calls `done` once (on this thread, never from inside
    // this call) with the certificate it presents; nothing is sent. Ends with `context`.
    static void checkOrigin(const QUrl &url, QObject *context, std::function<void(const Presented &)> done);

private:
    [[nodiscard]] QString _memoryKey(const QUrl &url, const QString &pinned) const;

    // Host, lower case → fingerprints the engine takes there without asking.
    std::map<QString, std::set<QString>> _accepted;
    // Origin → the pin and memory it was checked under.
    std::map<QString, QString> _checked;
};
