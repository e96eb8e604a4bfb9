#pragma once

// normalizedOrigin, the origin by which credentials are matched to pages, is one of the address
// rules; it is included here because every user of a credential needs it.
#include "browser/address_rules.h"
#include "core/json.h"
#include "core/secret_bytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One stored login. Records are replaced, never changed: `copyWith` makes the edited copy.
struct VaultCredential
{
    QString id; // creation time in microseconds since the epoch, in decimal
    QString name;
    QString origin; // normalised origin of the service's address
    QString username;
    QString password; // exactly as typed
    QStringList origins; // further normalised origins where it may also be filled
    // When it last signed in (a login submitted with it, or it was chosen to fill), in
    // milliseconds since the epoch; 0 for never. Of several for one site, the latest is filled.
    qint64 lastUsedAt = 0;

    bool operator==(const VaultCredential &) const = default;

    // `origin` first, then every entry of `origins`, each once.
    [[nodiscard]] QStringList allowedOrigins() const;

    // A copy with `origins` and/or `password` replaced; the other fields always stay.
    [[nodiscard]] VaultCredential copyWith(std::optional<QStringList> origins = std::nullopt,
        std::optional<QString> password = std::nullopt) const;

    // {"id", "name", "origin", "username", "password"} then "origins" when the list is not empty
    // and "lastUsedAt" when it is not 0.
    [[nodiscard]] OrderedJson toJson() const;

    // The five text members must be strings; "origins", when present and not null, must be an
    // array, of which only the strings are kept; "lastUsedAt" counts when it is a positive
    // integer. Throws FormatException otherwise (also when
    // `json` is not an object).
    static VaultCredential fromJson(const OrderedJson &json);
};

// The access to the dashboard's agent.
struct HomepageAgentConnection
{
    QString url;
    QString localUrl; // "" when there is none
    QString token;

    bool operator==(const HomepageAgentConnection &) const = default;

    // {"url", "localUrl", "token"}, "localUrl" only when it is not "".
    [[nodiscard]] OrderedJson toJson() const;

    // "url" and "token" must be strings; "localUrl" may be absent or null (""). Throws
    // FormatException otherwise.
    static HomepageAgentConnection fromJson(const OrderedJson &json);
};

// The decrypted content of the vault. Its owner changes it in place: screens append, replace
// and remove credentials, in the order they were added.
struct VaultData
{
    QList<VaultCredential> credentials;
    std::optional<HomepageAgentConnection> homepageAgent;

    bool operator==(const VaultData &) const = default;

    // {"version": 1, "credentials": [...], "homepageAgent": {...}}, the last only when set.
    [[nodiscard]] OrderedJson toJson() const;

    // "version" must be 1 (FormatException "Version du coffre non prise en charge.") and
    // "credentials" an array (FormatException "Contenu du coffre invalide."); elements that are
    // not objects are skipped, and a "homepageAgent" that is not an object reads as none. A
    // credential or agent of the wrong shape throws FormatException.
    static VaultData fromJson(const OrderedJson &json);
};

// An unlocked vault: the data, the key it is encrypted with and the salt that key came from.
// One session exists per unlock; it cannot be copied, and dropping it wipes the key.
struct VaultSession
{
    VaultData data;
    SecretBytes key; // 32 bytes
    QByteArray salt; // 16 bytes
};
