/*
 * Fetches the release manifest from the update site and turns it into one of four statuses.
 * `check` wraps `_fetch` and maps exceptions to `unavailable`; `_fetch` makes the request, decodes
 * the body and hands it with the local build, version and system level to `parse`. That function
 * validates the whole entry for this platform before it compares anything, so a malformed entry is
 * not mistaken for "nothing newer". The installer address in the manifest is only checked; the
 * result carries a download page built from the site itself.
 */
#include "update/public_update_service.h"

#include "core/http_client.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A JSON integer above 0 that fits the program's numbers; none for anything else (41.0, "41").
std::optional<qint64> positiveInteger(const OrderedJson &value)
{
    // Must come before the general integer test, which is also true for unsigned values. Read as
    // signed, 9223372036854775808 would turn negative; here it is refused as too large.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number == 0 || number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number > 0 ? std::optional<qint64>(number) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> text(const OrderedJson &object, const char *key)
{
    // A missing key and a value of another type both give none, so callers can compare the result
    // directly: none never equals the expected text.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

std::optional<qint64> integer(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : positiveInteger(*found);
}

bool isDigest(const QString &value)
{
    // The anchors cover the whole text: 63 digits, upper-case letters or a trailing line break are
    // refused. With `$` a final line break would pass.
    static const QRegularExpression digest(u"\\A[a-f0-9]{64}\\z"_s);
    return digest.match(value).hasMatch();
}

// An ISO 8601 date, alone or with a time (and an offset or "Z"): what release tools write.
bool isDateTime(const QString &value)
{
    return QDateTime::fromString(value, Qt::ISODateWithMs).isValid();
}

// The installer's address: HTTPS on the update site itself (its port, 443 unless the site names
// another), nothing but a path under /releases/oakharbor/ ending in this platform's installer.
bool isDownloadUrl(const QString &value, const ReleasePlatform &platform, const UpdateSite &site)
{
    // An address without a port counts as 443, so a site on port 8443 refuses an installer address
    // that leaves the port out.
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https"_L1 || url.host() != site.host()
        || url.port(443) != site.port() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    // The path is compared in its encoded form, so an escaped slash does not count as a separator.
    // The suffix is tested for emptiness because every path ends with an empty text.
    const QString path = url.path(QUrl::FullyEncoded);
    return path.startsWith("/releases/oakharbor/"_L1) && !platform.installerSuffix.isEmpty()
        && path.endsWith(platform.installerSuffix);
}

} // namespace

QString updateStatusName(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::current:
        return u"current"_s;
    case UpdateStatus::incompatible:
        return u"incompatible"_s;
    case UpdateStatus::available:
        return u"available"_s;
    // Leaves the switch, so that a value outside the enumeration also gets a name.
    case UpdateStatus::unavailable:
        break;
    }
    return u"unavailable"_s;
}

std::optional<UpdateSite> UpdateSite::fromAuthority(const QString &authority)
{
    if (authority.isEmpty())
        return std::nullopt;
    // The scheme is put in front so that QUrl splits host and port. Even a lone trailing slash
    // gives a non-empty path and is refused.
    const QUrl url(u"https://"_s + authority, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    UpdateSite site;
    site._host = url.host();
    site._port = url.port(443);
    return site;
}

std::optional<UpdateSite> UpdateSite::configured()
{
    const QString chosen = qEnvironmentVariable("OAKHARBOR_UPDATE_HOST");
    // A variable that is set but empty counts as not set.
    return fromAuthority(chosen.isEmpty() ? QStringLiteral(OAKHARBOR_UPDATE_HOST) : chosen);
}

QString UpdateSite::authority() const
{
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(_host);
    // The default port is left out, so a site read from "host:443" is written as "host".
    if (_port != 443)
        url.setPort(_port);
    return url.authority(QUrl::FullyEncoded);
}

QUrl UpdateSite::manifestUrl() const
{
    return QUrl(u"https://"_s + authority() + u"/releases/oakharbor.json"_s);
}

QUrl UpdateSite::downloadPage(const QString &platform, const QString &version) const
{
    QUrl url(u"https://"_s + authority() + u"/download"_s);
    QUrlQuery query;
    query.addQueryItem(u"platform"_s, platform);
    query.addQueryItem(u"version"_s, version);
    url.setQuery(query);
    url.setFragment(platform);
    return url;
}

PublicUpdateService::PublicUpdateService(HttpClient &client)
    : PublicUpdateService(client, Options {})
{
}

PublicUpdateService::PublicUpdateService(HttpClient &client, Options options)
    : _client(&client)
    , _options(std::move(options))
{
}

QCoro::Task<UpdateCheck> PublicUpdateService::check()
{
    const PackageInfo &package = *_options.package;
    try {
        // Awaited inside the try block, so that exceptions raised while the request runs are
        // caught here.
        co_return co_await _fetch(package);
    } catch (...) {
        // The network, a time-out, the client closed under us: all the same to the user.
    }
    co_return UpdateCheck {};
}

QCoro::Task<UpdateCheck> PublicUpdateService::_fetch(const PackageInfo &package)
{
    // The client is held by a QPointer, which is null once the client has been deleted.
    if (!_client || !_options.site)
        co_return UpdateCheck {};
    // A local copy: after the request, only locals, `package` and static functions are used, so
    // the reply is judged without touching this object again.
    const UpdateSite site = *_options.site;

    HttpRequestOptions request;
    request.headers = { { "Accept", "application/json" } };
    // A manifest is served where it is asked for; a redirect could lead anywhere.
    request.followRedirects = false;
    request.totalTimeout = _options.timeout;
    request.maxBodyBytes = maxManifestBytes;
    request.refuseLongerBody = true;
    // GET /releases/oakharbor.json: the release manifest, one small JSON object.
    const HttpResponse response = co_await _client->get(site.manifestUrl(), request);
    // Since redirects are not followed, a 301 or 302 ends here too and gives `unavailable`.
    if (response.status != 200 || response.truncated)
        co_return UpdateCheck {};

    const std::optional<qint64> level = detectOsLevel(package.operatingSystemVersion());
    const std::optional<OrderedJson> manifest = decodeManifest(response.body);
    if (!manifest)
        co_return UpdateCheck {};
    bool ok = false;
    // A build number that is not a whole number counts as 0. Each acceptable manifest build is
    // above 0, so the version comparison alone then decides.
    qint64 localBuild = package.buildNumber().toLongLong(&ok);
    if (!ok)
        localBuild = 0;
    co_return parse(*manifest, localBuild, package.version(), level, package.releasePlatform(), site);
}

void PublicUpdateService::close()
{
    if (_client)
        _client->close();
}

std::optional<OrderedJson> PublicUpdateService::decodeManifest(const QByteArray &body)
{
    // A byte order mark is not JSON, and no byte may be anything but UTF-8.
    if (body.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error, instead of keeping it for a next
    // call. The decoded text is dropped; only the error state matters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return json::parse(body);
}

UpdateCheck PublicUpdateService::parse(const OrderedJson &manifest, qint64 localBuild, const QString &localVersion,
    std::optional<qint64> osLevel, const ReleasePlatform &platform, const UpdateSite &site)
{
    const UpdateCheck unavailable;
    if (!manifest.is_object())
        return unavailable;
    const auto schema = manifest.find("schema");
    if (schema == manifest.end() || !schema->is_number() || *schema != 2 || text(manifest, "product") != u"oakharbor"_s
        || text(manifest, "channel") != u"public"_s)
        return unavailable;
    const auto releases = manifest.find("releases");
    if (releases == manifest.end() || !releases->is_object())
        return unavailable;
    // No entry for this platform means the manifest cannot answer, hence `unavailable`. An entry
    // that is null says that nothing is released for it, hence `current`.
    const auto entry = releases->find(platform.name.toStdString());
    if (entry == releases->end())
        return unavailable;
    if (entry->is_null())
        return { UpdateStatus::current, std::nullopt };
    if (!entry->is_object())
        return unavailable;

    const auto offered = entry->contains("version") ? _version(entry->at("version")) : std::nullopt;
    // The program's own version goes through the same strict reader. One with a suffix, such as
    // "1.4.0-dev", makes the result `unavailable`.
    const auto local = _version(OrderedJson(localVersion.toStdString()));
    const auto build = integer(*entry, "build");
    const auto minimumOs = integer(*entry, "minimumOs");
    const auto sha256 = text(*entry, "sha256");
    const auto notes = text(*entry, "notes");
    const auto releasedAt = text(*entry, "releasedAt");
    const auto downloadUrl = text(*entry, "downloadUrl");
    // Each field is required, including those the result does not use: size, digest, date and
    // installer address only decide whether the entry is acceptable.
    if (!offered || !local || !build || !minimumOs || !integer(*entry, "bytes") || !sha256 || !isDigest(*sha256)
        || !notes || notes->size() > maxNotesLength || !releasedAt || !isDateTime(*releasedAt)
        || platform.architecture.isEmpty() || text(*entry, "architecture") != platform.architecture
        || !downloadUrl || !isDownloadUrl(*downloadUrl, platform, site))
        return unavailable;

    // A lower version is never offered, and only a higher build is an update: a higher version
    // with the same build is a re-release of this one.
    if (*offered < *local || *build <= localBuild)
        return { UpdateStatus::current, std::nullopt };
    // An unknown system level counts as too old, so a release is not offered where its requirement
    // cannot be confirmed. Level 235 passes a minimum of 231; level 228 does not.
    if (!osLevel || *osLevel < *minimumOs)
        return { UpdateStatus::incompatible, std::nullopt };

    const QString version = QString::fromStdString(entry->at("version").get<std::string>());
    return { UpdateStatus::available,
        PublicUpdate { version, *build, *notes, site.downloadPage(platform.name, version) } };
}

// The numbers are returned as an array because arrays compare element by element: 1.10.0 is above
// 1.9.9, which a text comparison would get wrong.
std::optional<std::array<qint64, 3>> PublicUpdateService::_version(const OrderedJson &value)
{
    if (!value.is_string())
        return std::nullopt;
    static const QRegularExpression pattern(u"\\A([0-9]+)\\.([0-9]+)\\.([0-9]+)\\z"_s);
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(value.get<std::string>()));
    if (!match.hasMatch())
        return std::nullopt;
    std::array<qint64, 3> numbers {};
    for (int part = 0; part < 3; ++part) {
        bool ok = false;
        // Capture 0 is the whole match, so the parts start at 1. A part too large for 64 bits
        // makes the whole version invalid.
        numbers[std::size_t(part)] = match.capturedView(part + 1).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return numbers;
}

std::optional<qint64> PublicUpdateService::detectOsLevel(const QString &osVersion)
{
    // "Build 22631" gives 22631 and "SDK: 34" gives 34. This form takes precedence: if its number
    // overflows, the answer is none and the glibc form is not tried.
    static const QRegularExpression build(
        u"(?:Build|SDK|API)\\s*[:(]?\\s*([0-9]+)"_s, QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = build.match(osVersion); match.hasMatch()) {
        bool ok = false;
        const qint64 level = match.capturedView(1).toLongLong(&ok);
        return ok ? std::optional<qint64>(level) : std::nullopt;
    }
    static const QRegularExpression glibc(u"\\bglibc\\s+([0-9]+)\\.([0-9]+)"_s, QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = glibc.match(osVersion); match.hasMatch()) {
        bool majorOk = false;
        bool minorOk = false;
        const qint64 major = match.capturedView(1).toLongLong(&majorOk);
        const qint64 minor = match.capturedView(2).toLongLong(&minorOk);
        // "glibc 2.35" becomes 235. A minor number below 100 keeps the order intact: 2.99 is 299
        // and 3.0 is 300, while 2.100 would also be 300. The bound on the major number keeps the
        // product from overflowing.
        if (majorOk && minorOk && major < 1'000'000 && minor < 100)
            return major * 100 + minor;
    }
    return std::nullopt;
}
