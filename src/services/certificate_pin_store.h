#pragma once

#include "core/certificate_pin.h"
#include "services/app_storage.h"

#include <QList>
#include <QPointer>
#include <QSettings>
#include <QString>

// The certificates the user trusted, one per origin, kept in the settings as
// "trusted_certificates". It is the one store of them: the reachability probe, the agent and
// qBittorrent clients and the pages read it through lookup() at every handshake, and nothing
// keeps a copy, so a certificate trusted or removed counts from the next connection on.
//
// Trust is only for https origins where credentials may live (the home network and the
// tailnet, isCertificateTrustAllowedUrl); the update check is never given a lookup.
class CertificatePinStore
{
public:
    explicit CertificatePinStore(QSettings &preferences);

    [[nodiscard]] QList<TrustedCertificate> trusted() const;
    // The fingerprint trusted for the origin of `address`, empty when none is.
    [[nodiscard]] QString pinFor(const QString &address) const;
    // Trusts the certificate `sha256` names for the origin of `address`, replacing the one
    // trusted before. False when the address may not be trusted or the settings were not written.
    bool trust(const QString &address, const QString &sha256);
    // Forgets the certificate of `origin`; false when none was trusted or the write failed.
    bool remove(const QString &origin);
    // Reads this store at every call; reads nothing once the settings are gone.
    [[nodiscard]] CertificatePinLookup lookup() const;

    // The store of the settings in use, set by the program (and the command line) at start.
    static void install(CertificatePinStore *store);
    [[nodiscard]] static CertificatePinStore *installed();
    // Reads the store installed at the time of each call; none installed: nothing is trusted.
    [[nodiscard]] static CertificatePinLookup installedLookup();

private:
    QPointer<QSettings> _preferences;
};
