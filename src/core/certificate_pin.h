#pragma once

#include <QDateTime>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

// Lower-case hex of the SHA-256 of the certificate's DER: how a trusted certificate is named
// and compared.
QString certificateFingerprint(const QSslCertificate &certificate);

// The fingerprint as people read it: groups of four hex digits with a space between.
QString displayedFingerprint(const QString &sha256);

// The fingerprint trusted for the origin of `address`, empty when none is. Given to a request
// that may meet a self-signed service; a request without one keeps the public authorities only.
using CertificatePinLookup = std::function<QString(const QUrl &address)>;

// A certificate that was refused: what the user is shown to decide whether to trust it.
struct CertificateRefusal
{
    QString sha256;
    QString subject;
    QDateTime notBefore;
    QDateTime notAfter;
    // The fingerprint trusted for this origin when another one is: the service's certificate
    // changed. Empty when the origin has no trusted certificate.
    QString pinned;

    [[nodiscard]] bool changed() const { return !pinned.isEmpty(); }
    [[nodiscard]] bool isNull() const { return sha256.isEmpty(); }

    // The leaf's details, with the fingerprint trusted for its origin (if any).
    static CertificateRefusal of(const QSslCertificate &leaf, const QString &pinned);
};

// Whether `leaf` is the certificate `pinned` names; never for an empty pin or a null certificate.
bool matchesPin(const QSslCertificate &leaf, const QString &pinned);
