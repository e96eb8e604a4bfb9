/*
 * Identifies a certificate by the SHA-256 of its DER and uses that one string form both to check a
 * pin and to describe a refused certificate.
 */
#include "core/certificate_pin.h"

#include <QCryptographicHash>
#include <QStringList>

using namespace Qt::StringLiterals;

QString certificateFingerprint(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

QString displayedFingerprint(const QString &sha256)
{
    QStringList groups;
    // mid stops at the end of the string, so 64 digits give 16 groups and a length not divisible
    // by 4 leaves a shorter last one.
    for (qsizetype start = 0; start < sha256.size(); start += 4)
        groups.append(sha256.mid(start, 4));
    return groups.join(u' ');
}

CertificateRefusal CertificateRefusal::of(const QSslCertificate &leaf, const QString &pinned)
{
    CertificateRefusal refusal;
    refusal.sha256 = certificateFingerprint(leaf);
    refusal.subject = leaf.subjectDisplayName();
    if (refusal.subject.isEmpty())
        refusal.subject = leaf.subjectInfo(QSslCertificate::Organization).join(u", "_s);
    refusal.notBefore = leaf.effectiveDate();
    refusal.notAfter = leaf.expiryDate();
    // A pin equal to this certificate refused nothing; it is no change either.
    if (pinned != refusal.sha256)
        refusal.pinned = pinned;
    return refusal;
}

bool matchesPin(const QSslCertificate &leaf, const QString &pinned)
{
    // The comparison is exact, so a pin must be lower-case hex without the spaces that
    // displayedFingerprint adds.
    return !pinned.isEmpty() && !leaf.isNull() && certificateFingerprint(leaf) == pinned;
}
