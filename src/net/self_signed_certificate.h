#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

// A certificate signed by its own key, as PEM text, with that key. Made where no public
// authority can vouch for a server (an address on the home network): its peers pin it by its
// fingerprint instead.
struct SelfSignedCertificate
{
    QByteArray certificatePem;
    QByteArray keyPem;

    [[nodiscard]] bool isNull() const { return certificatePem.isEmpty() || keyPem.isEmpty(); }

    // A new P-256 key and a certificate for `commonName`, valid from an hour ago for
    // `validDays`; `alternativeNames` in OpenSSL's form ("IP:127.0.0.1", "DNS:nas.local").
    // Null when OpenSSL could not make one.
    static SelfSignedCertificate generate(
        const QString &commonName, const QStringList &alternativeNames, int validDays);

    // A server's TLS configuration with this certificate and key; peers are not asked for one.
    [[nodiscard]] QSslConfiguration serverConfiguration() const;
};
