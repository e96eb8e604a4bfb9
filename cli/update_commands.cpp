/*
 * Shows what the update check decides, either for a manifest file or for the live site. parse
 * feeds the file through the decoding and parsing functions of PublicUpdateService, with version,
 * build, system level and platform given as options; check lets the service ask the site. Both end
 * in document, which prints the decision with the same four keys, and both take the site from
 * configuredSite.
 */
#include "cli/cli.h"
#include "core/http_client.h"
#include "update/public_update_service.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

OrderedJson document(const UpdateCheck &check)
{
    OrderedJson result;
    result["status"] = updateStatusName(check.status).toStdString();
    // The key is written even without an update, as null, so a reader finds it in every answer.
    // Both branches are wrapped in OrderedJson because a string and nullptr share no type for the
    // conditional.
    result["version"] = check.update ? OrderedJson(check.update->version.toStdString()) : OrderedJson(nullptr);
    result["build"] = check.update ? OrderedJson(check.update->build) : OrderedJson(nullptr);
    result["downloadPage"] = check.update
        ? OrderedJson(check.update->downloadPage.toString(QUrl::FullyEncoded).toStdString())
        : OrderedJson(nullptr);
    return result;
}

UpdateSite configuredSite()
{
    const std::optional<UpdateSite> site = UpdateSite::configured();
    if (!site)
        throw AppException(u"OAKHARBOR_UPDATE_HOST is not a host name (with an optional port)"_s);
    return *site;
}

// Starts from the running machine and replaces just what the options name. "--platform linux" on
// Windows sets the name and the .deb suffix together but keeps the machine's architecture, unless
// --arch is given too.
ReleasePlatform platformOf(const QStringList &arguments)
{
    ReleasePlatform platform = ReleasePlatform::current();
    if (const auto name = optionValue(arguments, u"--platform"_s)) {
        if (*name == u"windows")
            platform.installerSuffix = u".exe"_s;
        else if (*name == u"linux")
            platform.installerSuffix = u".deb"_s;
        else
            throw CliUsageError(u"unknown platform: "_s + *name);
        platform.name = *name;
    }
    // Taken as it stands, without a check against known names, unlike the platform.
    if (const auto architecture = optionValue(arguments, u"--arch"_s))
        platform.architecture = *architecture;
    return platform;
}

// The decision the program would take on these manifest bytes, as if the site had sent them.
OrderedJson parseCommand(const QStringList &arguments)
{
    const auto required = [&arguments](const QString &name) {
        const auto value = optionValue(arguments, name);
        if (!value)
            throw CliUsageError(u"missing "_s + name);
        return *value;
    };
    const QString path = required(u"--manifest"_s);
    const QString version = required(u"--version"_s);
    bool ok = false;
    qint64 build = required(u"--build"_s).toLongLong(&ok);
    if (!ok)
        build = 0; // as the program reads a build number that is not one
    const QString levelText = required(u"--os-level"_s);
    // "none" leaves this empty, which is not the same as level 0. Text that is no number is an
    // error here, whereas a bad build above counts as 0.
    std::optional<qint64> level;
    if (levelText != u"none") {
        level = levelText.toLongLong(&ok);
        if (!ok)
            throw CliUsageError(u"--os-level takes a number or none"_s);
    }
    const ReleasePlatform platform = platformOf(arguments);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(u"cannot read "_s + path + u": "_s + file.errorString());
    // One byte more than the limit is enough to tell: a file of exactly the limit passes, a longer
    // one yields limit + 1 bytes and is refused without reading the rest.
    const QByteArray bytes = file.read(PublicUpdateService::maxManifestBytes + 1);
    if (bytes.size() > PublicUpdateService::maxManifestBytes)
        return document({});
    // Bytes that cannot be decoded give the same default decision as an oversized file. Both are
    // answers of the command, while a file that cannot be opened is an error.
    const std::optional<OrderedJson> manifest = PublicUpdateService::decodeManifest(bytes);
    if (!manifest)
        return document({});
    return document(PublicUpdateService::parse(*manifest, build, version, level, platform, configuredSite()));
}

} // namespace

CliCommandGroup updateCommands()
{
    return { u"update"_s,
             u"  update parse --manifest FILE --version V --build N --os-level L|none [--platform linux|windows]\n"
             u"         [--arch x64|arm64]        the decision on a manifest: {\"status\", \"version\", \"build\",\n"
             u"                                   \"downloadPage\"}\n"
             u"  update check                     the same for the live check of the update site\n"
             u"                                   (OAKHARBOR_UPDATE_HOST=host[:port] names another site)\n"_s,
             [](CliContext &, const QStringList &arguments) -> OrderedJson {
                 const QString action = takeArgument(arguments, 0, "update action");
                 if (action == u"parse")
                     return parseCommand(arguments.mid(1));
                 if (action == u"check") {
                     HttpClient client;
                     PublicUpdateService::Options options;
                     // Throws on a malformed host setting before the service is built, so no
                     // request goes out.
                     options.site = configuredSite();
                     PublicUpdateService service(client, options);
                     // Blocks until the check has finished, so the client and the service, both
                     // local, outlive the task.
                     return document(awaitBlocking(service.check()));
                 }
                 throw CliUsageError(u"unknown update action: "_s + action);
             },
             { u"--platform"_s, u"--arch"_s, u"--manifest"_s, u"--version"_s, u"--build"_s, u"--os-level"_s } };
}
