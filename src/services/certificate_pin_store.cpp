/*
 * Keeps one accepted certificate fingerprint for each https origin and answers which one belongs
 * to an address. Nothing is cached: each query reads the settings again through AppStorage, so
 * stores over the same preferences see each other's changes. An empty string means no pin, and a
 * process-wide pointer serves callers that hold no store.
 */
#include "services/certificate_pin_store.h"

#include "browser/address_rules.h"
#include "core/errors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

CertificatePinStore *installedStore = nullptr;

} // namespace

CertificatePinStore::CertificatePinStore(QSettings &preferences)
    : _preferences(&preferences)
{ }

QList<TrustedCertificate> CertificatePinStore::trusted() const
{
    if (!_preferences)
        return {};
    return AppStorage(*_preferences).loadTrustedCertificates();
}

QString CertificatePinStore::pinFor(const QString &address) const
{
    const auto origin = normalizedOriginIfAny(address);
    if (!origin)
        return {};
    for (const TrustedCertificate &certificate : trusted()) {
        if (certificate.origin == *origin)
            return certificate.sha256;
    }
    return {};
}

bool CertificatePinStore::trust(const QString &address, const QString &sha256)
{
    const auto origin = normalizedOriginIfAny(address);
    if (!_preferences || !origin || !isCertificateTrustAllowedUrl(*origin) || sha256.size() != 64)
        return false;
    QList<TrustedCertificate> certificates = trusted();
    // The old pin has to go first: reading keeps the first entry for an origin, so the appended
    // one would otherwise be ignored.
    certificates.removeIf(
        [&origin](const TrustedCertificate &certificate) { return certificate.origin == *origin; });
    certificates.append({ *origin, sha256.toLower() });
    return AppStorage(*_preferences).saveTrustedCertificates(certificates);
}

// Compares the origin as given, without normalising it. False means nothing matched, or the write
// failed.
bool CertificatePinStore::remove(const QString &origin)
{
    if (!_preferences)
        return false;
    QList<TrustedCertificate> certificates = trusted();
    const qsizetype removed = certificates.removeIf(
        [&origin](const TrustedCertificate &certificate) { return certificate.origin == origin; });
    return removed > 0 && AppStorage(*_preferences).saveTrustedCertificates(certificates);
}

CertificatePinLookup CertificatePinStore::lookup() const
{
    // Captures the preferences rather than `this`, so the function can outlive the store it came
    // from.
    return [preferences = _preferences](const QUrl &address) -> QString {
        if (!preferences)
            return {};
        return CertificatePinStore(*preferences).pinFor(address.toString());
    };
}

void CertificatePinStore::install(CertificatePinStore *store)
{
    // Only the pointer is kept; the store must live until another, or null, is installed.
    installedStore = store;
}

CertificatePinStore *CertificatePinStore::installed()
{
    return installedStore;
}

CertificatePinLookup CertificatePinStore::installedLookup()
{
    // Reads the pointer at each call, so a function obtained earlier follows a later install().
    return [](const QUrl &address) -> QString {
        return installedStore ? installedStore->pinFor(address.toString()) : QString();
    };
}
