// The update manifest's reader on arbitrary bytes, as the update site could send them: the
// strict UTF-8 and JSON decoding, then the decision for each platform. Nothing may throw, and
// an answer is either an update that keeps every promise or no update at all.
#include "update/public_update_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void decide(const OrderedJson &manifest, const ReleasePlatform &platform, const UpdateSite &site)
{
    for (const std::optional<qint64> level : { std::optional<qint64>(), std::optional<qint64>(236),
                                               std::optional<qint64>(std::numeric_limits<qint64>::max()) }) {
        const UpdateCheck check = PublicUpdateService::parse(manifest, 40, u"1.4.0"_s, level, platform, site);
        require(check.update.has_value() == (check.status == UpdateStatus::available));
        if (!check.update)
            continue;
        const PublicUpdate &update = *check.update;
        require(level.has_value());
        require(update.build > 40);
        require(PublicUpdateService::_version(OrderedJson(update.version.toStdString())).has_value());
        require(update.notes.size() <= PublicUpdateService::maxNotesLength);
        require(update.downloadPage == site.downloadPage(platform.name, update.version));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<OrderedJson> manifest = PublicUpdateService::decodeManifest(input);
    if (!manifest)
        return 0;
    static const UpdateSite site = *UpdateSite::fromAuthority(u"oakharbor.app"_s);
    decide(*manifest, { u"linux"_s, u"x64"_s, u".deb"_s }, site);
    decide(*manifest, { u"windows"_s, u"x64"_s, u".exe"_s }, site);
    return 0;
}
