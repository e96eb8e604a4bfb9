/*
 * Turns parsed JSON objects from qBittorrent's Web API into plain records. The readers first
 * insist on an object, then pull out members through shared helpers that look up the key, check
 * the type and bring numbers into range. The Numbers argument decides whether a member of the
 * wrong type ends the read with an exception or counts as zero. Torrents are filled through merge,
 * so a whole record and a partial update follow the same rules.
 */
#include "qbittorrent/qbittorrent_models.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using TypeError = OrderedJson::type_error;

[[noreturn]] void failType(const OrderedJson &value, const char *expected)
{
    // 302 is the id nlohmann itself uses for a type mismatch, so these failures look to callers
    // like those of its own get.
    throw TypeError::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

// The member, or null when it is absent.
const OrderedJson *member(const OrderedJson &object, const char *key)
{
    // The pointer returned refers into `object` and is valid only while that stays alive and
    // unchanged.
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

QString text(const OrderedJson &object, const char *key)
{
    const OrderedJson *value = member(object, key);
    if (!value || value->is_null())
        return {};
    if (!value->is_string())
        failType(*value, "string");
    // Taken by reference to spare a copy; the explicit size keeps text after an embedded NUL.
    const std::string &bytes = value->get_ref<const std::string &>();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Toward zero, held within 64 bits: a server may send any number, even 1e300.
qint64 truncated(const OrderedJson &number)
{
    // nlohmann's is_number_integer is also true for unsigned values, hence the second test; those
    // above the signed maximum need the check below.
    if (number.is_number_integer() && !number.is_number_unsigned())
        return number.get<qint64>();
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        return value > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                         : qint64(value);
    }
    // 2.9 gives 2 and -2.9 gives -2.
    const double value = std::trunc(number.get<double>());
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    // -2^63 is itself the smallest qint64, so including it here changes nothing for that value.
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

enum class Numbers { Lenient, Strict };

// The member as a number: none when absent or null, and for lenient reading when of another
// type; a strict read fails on another type.
const OrderedJson *number(const OrderedJson &object, const char *key, Numbers rule)
{
    const OrderedJson *value = member(object, key);
    if (!value || value->is_null())
        return nullptr;
    if (value->is_number())
        return value;
    if (rule == Numbers::Strict)
        failType(*value, "number");
    return nullptr;
}

qint64 integer(const OrderedJson &object, const char *key, Numbers rule)
{
    const OrderedJson *value = number(object, key, rule);
    return value ? truncated(*value) : 0;
}

double real(const OrderedJson &object, const char *key, Numbers rule)
{
    const OrderedJson *value = number(object, key, rule);
    return value ? value->get<double>() : 0.0;
}

double clampedProgress(const OrderedJson &object, Numbers rule)
{
    const double value = real(object, "progress", rule);
    // std::clamp would hand NaN back unchanged, as it is neither below nor above a bound. 1.2
    // becomes 1.0.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

void requireObject(const OrderedJson &json)
{
    if (!json.is_object())
        failType(json, "object");
}

} // namespace

bool QbittorrentTorrent::hasError() const
{
    return state.contains(u"error"_s, Qt::CaseInsensitive);
}

bool QbittorrentTorrent::isStopped() const
{
    // qBittorrent servers differ in the word they use: both "pausedDL" and "stoppedDL" match.
    return state.contains(u"paused"_s, Qt::CaseInsensitive) || state.contains(u"stopped"_s, Qt::CaseInsensitive);
}

QbittorrentTorrent QbittorrentTorrent::fromJson(const OrderedJson &json)
{
    QbittorrentTorrent torrent;
    // Merging into a fresh record leaves absent members at their defaults.
    torrent.merge(json);
    return torrent;
}

void QbittorrentTorrent::merge(const OrderedJson &json)
{
    // Checked before any assignment, so a value that is no object leaves the record untouched.
    requireObject(json);
    // Only the members present change; each read as fromJson reads it.
    const auto has = [&json](const char *key) { return json.contains(key); };
    // The presence test matters because the helpers return empty or 0 for an absent member, which
    // would wipe the stored value. A member present as null does reset its field: {"category":
    // null} empties the category, while {"dlspeed": 5} leaves it alone.
    if (has("hash"))
        hash = text(json, "hash");
    if (has("name"))
        name = text(json, "name");
    if (has("state"))
        state = text(json, "state");
    if (has("progress"))
        progress = clampedProgress(json, Numbers::Lenient);
    if (has("dlspeed"))
        downloadSpeed = integer(json, "dlspeed", Numbers::Lenient);
    if (has("upspeed"))
        uploadSpeed = integer(json, "upspeed", Numbers::Lenient);
    if (has("ratio"))
        ratio = real(json, "ratio", Numbers::Lenient);
    if (has("category"))
        category = text(json, "category");
    if (has("tags"))
        tags = text(json, "tags");
}

QbittorrentDetails QbittorrentDetails::fromJson(const OrderedJson &json)
{
    requireObject(json);
    QbittorrentDetails details;
    details.savePath = text(json, "save_path");
    details.totalDownloaded = integer(json, "total_downloaded", Numbers::Strict);
    details.totalUploaded = integer(json, "total_uploaded", Numbers::Strict);
    details.downloadLimit = integer(json, "dl_limit", Numbers::Strict);
    details.uploadLimit = integer(json, "up_limit", Numbers::Strict);
    details.tags = text(json, "tags");
    return details;
}

QbittorrentFile QbittorrentFile::fromJson(const OrderedJson &json)
{
    requireObject(json);
    QbittorrentFile file;
    file.index = integer(json, "index", Numbers::Strict);
    file.name = text(json, "name");
    file.size = integer(json, "size", Numbers::Strict);
    file.progress = clampedProgress(json, Numbers::Strict);
    file.priority = integer(json, "priority", Numbers::Strict);
    return file;
}

QbittorrentTracker QbittorrentTracker::fromJson(const OrderedJson &json)
{
    requireObject(json);
    QbittorrentTracker tracker;
    tracker.url = text(json, "url");
    tracker.status = integer(json, "status", Numbers::Strict);
    tracker.message = text(json, "msg");
    tracker.peers = integer(json, "num_peers", Numbers::Strict);
    return tracker;
}
