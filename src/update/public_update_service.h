#pragma once

#include "core/json.h"
#include "platform/package_info.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <optional>

class HttpClient;

enum class UpdateStatus {
    unavailable, // the check failed or the manifest was not acceptable
    current, // nothing newer
    incompatible, // a newer release exists, but this system is too old for it
    available,
};

QString updateStatusName(UpdateStatus status);

// A newer release, as the manifest offers it.
struct PublicUpdate
{
    QString version; // three dot-separated numbers
    qint64 build = 0; // above 0
    QString notes; // at most 4000 characters, possibly empty
    QUrl downloadPage; // the maker's page for this release

    bool operator==(const PublicUpdate &) const = default;
};

struct UpdateCheck
{
    UpdateStatus status = UpdateStatus::unavailable;
    std::optional<PublicUpdate> update; // present only with `available`

    bool operator==(const UpdateCheck &) const = default;
};

// The maker's update site: a host, with a port only where it is not 443 (self-hosted mirrors,
// tests). The manifest, the download page and every download address live there.
class UpdateSite
{
public:
    // "oakharbor.app" or "updates.example.net:8443". None for anything else: a scheme, a
    // path, user information, a query or an empty host.
    static std::optional<UpdateSite> fromAuthority(const QString &authority);
    // The build's site (OAKHARBOR_UPDATE_HOST), unless the environment variable of the same
    // name names another one. None when the variable holds something that is not a site: the
    // user asked for another site, so the build's is not used behind their back.
    static std::optional<UpdateSite> configured();

    [[nodiscard]] QString host() const { return _host; } // lower case
    [[nodiscard]] int port() const { return _port; }
    // "oakharbor.app", or "host:port" when the port is not 443.
    [[nodiscard]] QString authority() const;

    // "https://<site>/releases/oakharbor.json"
    [[nodiscard]] QUrl manifestUrl() const;
    // "https://<site>/download?platform=<platform>&version=<version>#<platform>"
    [[nodiscard]] QUrl downloadPage(const QString &platform, const QString &version) const;

    bool operator==(const UpdateSite &) const = default;

private:
    QString _host;
    int _port = 443;
};

// Asks the maker's update site whether a newer public release exists for this platform. It
// fetches one small JSON manifest over HTTPS, checks it strictly and compares the offered
// release with this program and this system. It never downloads or installs anything, and
// never fails: every problem of the network or of the manifest is `unavailable`.
class PublicUpdateService
{
public:
    struct Options
    {
        std::optional<UpdateSite> site = UpdateSite::configured();
        // The whole request, reading included; a later answer is dropped.
        std::chrono::milliseconds timeout { std::chrono::seconds(5) };
        const PackageInfo *package = &PackageInfo::current();
    };

    static constexpr qint64 maxManifestBytes = 65'536;
    static constexpr qsizetype maxNotesLength = 4000;

    // The service asks through `client` (a fresh one per check) and closes it in `close`.
    explicit PublicUpdateService(HttpClient &client);
    PublicUpdateService(HttpClient &client, Options options);

    QCoro::Task<UpdateCheck> check();
    QCoro::Task<UpdateCheck> _fetch(const PackageInfo &package);
    void close();

    // The decision on a decoded manifest; pure. `localBuild` is this program's build number,
    // `localVersion` its version text, `osLevel` the system's level (none when unknown).
    static UpdateCheck parse(const OrderedJson &manifest, qint64 localBuild, const QString &localVersion,
        std::optional<qint64> osLevel, const ReleasePlatform &platform, const UpdateSite &site);
    // The three numbers of "1.4.0"; none for any other value (a suffix, a number too large).
    static std::optional<std::array<qint64, 3>> _version(const OrderedJson &value);
    // The system's level in its version text: the number after "Build", "SDK" or "API" (Windows,
    // Android), else major × 100 + minor of "glibc X.Y" (Linux). None when neither is found.
    static std::optional<qint64> detectOsLevel(const QString &osVersion);
    // The manifest's bytes as JSON: strict UTF-8 and nothing but one JSON value.
    static std::optional<OrderedJson> decodeManifest(const QByteArray &body);

private:
    QPointer<HttpClient> _client;
    Options _options;
};
