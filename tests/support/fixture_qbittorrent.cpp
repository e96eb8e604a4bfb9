/*
 * Plays the Web API of qBittorrent from a list of torrents in memory. One function answers all
 * requests: login first, then the check of cookie or API key, then failures set for a path, and
 * only then the routes that read or change the list. Changes act directly on the torrents, and the
 * next sync/maindata finds them by comparing the list with the snapshot stored under the client's
 * rid. One flag chooses between the older and newer action names, the matching state names and the
 * version reported.
 */
#include "support/fixture_qbittorrent.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Ends with a slash, so route names are appended without one; the offset used to cut out the
// action counts on this too.
const QString api = u"/api/v2/"_s;

QUrlQuery formOf(const TestHttpRequest &request)
{
    return QUrlQuery(QString::fromUtf8(request.body));
}

// Full decoding turns "%7C" back into "|", which the split of "hashes" relies on. An absent field
// gives an empty string.
QString field(const TestHttpRequest &request, const QString &name)
{
    return formOf(request).queryItemValue(name, QUrl::FullyDecoded);
}

TestHttpReply jsonReply(const OrderedJson &value)
{
    return TestHttpReply::json(json::dump(value));
}

// The direction is kept: "stalledUP" and "uploading" become "stoppedUP", or "pausedUP" with the
// old names. Everything else, "error" included, counts as a download and ends in "DL".
QString stoppedState(const QString &state, bool oldNames)
{
    const bool uploading = state.endsWith(u"UP"_s) || state == u"uploading"_s;
    return (oldNames ? u"paused"_s : u"stopped"_s) + (uploading ? u"UP"_s : u"DL"_s);
}

} // namespace

FixtureQbittorrent::FixtureQbittorrent(QObject *parent)
    : QObject(parent)
{
    _server.setFallback([this](const TestHttpRequest &request) { return _answer(request.path, request); });
}

bool FixtureQbittorrent::start()
{
    return _server.start();
}

// The pointer leads into the list itself, so changes through it show in later answers. Do not keep
// it across an add or a delete, which can move or remove the element.
FixtureQbittorrent::Torrent *FixtureQbittorrent::torrent(const QString &hash)
{
    for (Torrent &torrent : _torrents) {
        if (torrent.hash == hash)
            return &torrent;
    }
    return nullptr;
}

// Compares the full path, so pass "/api/v2/torrents/stop" and not just the action.
QList<QUrlQuery> FixtureQbittorrent::posts(const QString &path) const
{
    QList<QUrlQuery> forms;
    for (const TestHttpRequest &request : _server.requests()) {
        if (request.method == "POST" && request.path == path)
            forms.append(formOf(request));
    }
    return forms;
}

// Logins are left out, so the result does not depend on how often the client signed in.
QStringList FixtureQbittorrent::paths() const
{
    QStringList paths;
    for (const TestHttpRequest &request : _server.requests()) {
        if (request.path != api + u"auth/login"_s)
            paths.append(request.path);
    }
    return paths;
}

// Serves both torrents/info and sync/maindata, so a member added here appears in both and takes
// part in the comparison. The fixed values never show up in the diff of a torrent already known.
OrderedJson FixtureQbittorrent::_torrentJson(const Torrent &torrent) const
{
    // The members the client reads, among a few it does not.
    return { { "added_on", 1700000000 }, { "category", json::toStd(torrent.category) },
        { "dlspeed", torrent.downloadSpeed }, { "hash", json::toStd(torrent.hash) },
        { "name", json::toStd(torrent.name) }, { "num_seeds", 3 }, { "progress", torrent.progress },
        { "ratio", torrent.ratio }, { "save_path", json::toStd(torrent.savePath) },
        { "state", json::toStd(torrent.state) }, { "tags", json::toStd(torrent.tags) },
        { "upspeed", torrent.uploadSpeed } };
}

// Builds the full present state first, then sends either all of it or its difference from the
// snapshot of `rid`. If the client got rid 4 and one torrent is renamed, asking with rid=4 returns
// rid 5 and only that torrent's "name".
OrderedJson FixtureQbittorrent::_mainData(qint64 rid)
{
    OrderedJson now = OrderedJson::object();
    qint64 downloadSpeed = 0;
    qint64 uploadSpeed = 0;
    for (const Torrent &torrent : std::as_const(_torrents)) {
        now[json::toStd(torrent.hash)] = _torrentJson(torrent);
        downloadSpeed += torrent.downloadSpeed;
        uploadSpeed += torrent.uploadSpeed;
    }
    // Each call takes a new number, even when nothing has changed.
    OrderedJson answer { { "rid", ++_rid } };
    const auto before = _snapshots.constFind(rid);
    // A request without a rid reads as 0 and gets everything, and so does one whose snapshot is
    // unknown or already dropped.
    if (rid == 0 || before == _snapshots.cend()) {
        answer["full_update"] = true;
        answer["torrents"] = now;
    } else {
        // As qBittorrent: the members that changed of the torrents that changed, whole new
        // torrents, and the hashes of those gone.
        OrderedJson changed = OrderedJson::object();
        for (const auto &[hash, members] : now.items()) {
            const auto old = before->find(hash);
            // The client has no earlier members to merge into, so a new torrent must be sent
            // whole.
            if (old == before->end()) {
                changed[hash] = members;
                continue;
            }
            OrderedJson diff = OrderedJson::object();
            for (const auto &[key, value] : members.items()) {
                if (!old->contains(key) || (*old)[key] != value)
                    diff[key] = value;
            }
            // An unchanged torrent is left out altogether rather than sent as an empty object.
            if (!diff.empty())
                changed[hash] = diff;
        }
        OrderedJson removed = OrderedJson::array();
        for (const auto &[hash, members] : before->items()) {
            if (!now.contains(hash))
                removed.push_back(hash);
        }
        // Both keys are absent when there is nothing to report, so a quiet poll carries only the
        // rid and the server state.
        if (!changed.empty())
            answer["torrents"] = changed;
        if (!removed.empty())
            answer["torrents_removed"] = removed;
    }
    answer["server_state"] = { { "dl_info_speed", downloadSpeed }, { "up_info_speed", uploadSpeed } };
    // Must follow the comparison: `before` points into this hash, which an insert may rearrange,
    // and `now` is emptied by the move.
    _snapshots.insert(_rid, std::move(now));
    // Keeps the last 20 states: storing 25 drops 5 and leaves 6 to 25. A client that then asks
    // with rid 5 gets a full update.
    _snapshots.remove(_rid - 20);
    return answer;
}

TestHttpReply FixtureQbittorrent::_answer(const QString &path, const TestHttpRequest &request)
{
    // Has to precede the cookie check, since this is where the cookie is handed out. It looks up
    // its own failure for the same reason: the general lookup comes after that check.
    if (path == api + u"auth/login"_s) {
        if (_failures.contains(path))
            return TestHttpReply::text("failure", _failures.value(path));
        if (field(request, u"username"_s) == username && field(request, u"password"_s) == password) {
            TestHttpReply reply = TestHttpReply::text("Ok.");
            reply.headers.append({ "Set-Cookie", cookie + "; HttpOnly; path=/; SameSite=Strict" });
            return reply;
        }
        // Wrong credentials are told by the text and the missing cookie; the status is the same as
        // for a successful login.
        return TestHttpReply::text("Fails.");
    }
    // Either proof is enough. The cookie may stand among others in the header, while the bearer
    // value must match exactly.
    if (!request.header("Cookie").contains(cookie) && request.header("Authorization") != "Bearer " + apiKey.toUtf8())
        return TestHttpReply::text("Forbidden", 403);
    // Comes after the login check, so a client that is not signed in sees 403 and not the failure.
    // It comes before all the routes, so a failing path changes no torrent and uses up no rid.
    if (_failures.contains(path))
        return TestHttpReply::text("failure", _failures.value(path));
    if (path == api + u"sync/maindata"_s)
        return jsonReply(_mainData(request.query.queryItemValue(u"rid"_s).toLongLong()));
    // Follows the same flag as the action names below, so a client that chooses its names by
    // version finds the ones it expects.
    if (path == api + u"app/webapiVersion"_s)
        return TestHttpReply::text(_oldNames ? "2.8.19" : "2.11.0");
    if (!path.startsWith(api + u"torrents/"_s))
        return TestHttpReply::text("Not Found", 404);

    // The prefix has 8 characters and "torrents/" has 9, so "/api/v2/torrents/info" is cut at 17
    // and leaves "info".
    const QString action = path.mid(api.size() + 9);
    const QString hash = request.query.queryItemValue(u"hash"_s, QUrl::FullyDecoded);
    if (request.method == "GET") {
        if (action == u"info"_s) {
            // An empty filter means all torrents; otherwise unknown hashes are simply missing from
            // the list.
            const QStringList only = request.query.queryItemValue(u"hashes"_s, QUrl::FullyDecoded).split(u'|', Qt::SkipEmptyParts);
            OrderedJson list = OrderedJson::array();
            for (const Torrent &torrent : std::as_const(_torrents)) {
                if (only.isEmpty() || only.contains(torrent.hash))
                    list.push_back(_torrentJson(torrent));
            }
            return jsonReply(list);
        }
        const Torrent *found = torrent(hash);
        // The remaining GET actions concern one torrent, so the hash is checked before the action
        // name.
        if (!found)
            return TestHttpReply::text("Torrent hash was not found", 404);
        if (action == u"properties"_s) {
            return jsonReply({ { "save_path", json::toStd(found->savePath) },
                { "total_downloaded", found->totalDownloaded }, { "total_uploaded", found->totalUploaded },
                { "dl_limit", found->downloadLimit }, { "up_limit", found->uploadLimit }, { "comment", "" } });
        }
        if (action == u"files"_s) {
            OrderedJson list = OrderedJson::array();
            for (qsizetype index = 0; index < found->files.size(); ++index) {
                const File &file = found->files.at(index);
                list.push_back({ { "index", index }, { "name", json::toStd(file.name) }, { "size", file.size },
                    { "progress", file.progress }, { "priority", file.priority }, { "is_seed", false } });
            }
            return jsonReply(list);
        }
        if (action == u"trackers"_s) {
            OrderedJson list = OrderedJson::array();
            // These entries for peer sources, which are not real trackers, come first for every
            // torrent. A torrent with two trackers thus lists five entries, and one with none
            // lists three.
            for (const char *pseudo : { "** [DHT] **", "** [PeX] **", "** [LSD] **" })
                list.push_back({ { "url", pseudo }, { "status", 2 }, { "msg", "" }, { "num_peers", 0 } });
            for (const Tracker &tracker : found->trackers) {
                list.push_back({ { "url", json::toStd(tracker.url) }, { "status", tracker.status },
                    { "msg", json::toStd(tracker.message) }, { "num_peers", tracker.peers } });
            }
            return jsonReply(list);
        }
        return TestHttpReply::text("Not Found", 404);
    }

    // Every method other than GET is handled as a change from here on, with its fields read from
    // the body instead of the query.
    const QStringList hashes = field(request, u"hashes"_s).split(u'|', Qt::SkipEmptyParts);
    // Hashes that match no torrent are skipped, and the request still succeeds.
    const auto each = [this, &hashes](const std::function<void(Torrent &)> &change) {
        for (const QString &one : hashes) {
            if (Torrent *found = torrent(one))
                change(*found);
        }
    };
    // With the old names only "resume" and "pause" exist, with the new ones only "start" and
    // "stop". The wrong pair is refused before it touches a torrent.
    if ((action == u"start"_s || action == u"stop"_s) && _oldNames)
        return TestHttpReply::text("Not Found", 404);
    if ((action == u"resume"_s || action == u"pause"_s) && !_oldNames)
        return TestHttpReply::text("Not Found", 404);
    if (action == u"start"_s || action == u"resume"_s) {
        // Progress alone decides, not the state before the stop: a finished torrent that was
        // "stalledUP" comes back as "uploading".
        each([](Torrent &torrent) { torrent.state = torrent.progress >= 1 ? u"uploading"_s : u"downloading"_s; });
    } else if (action == u"stop"_s || action == u"pause"_s) {
        each([this](Torrent &torrent) { torrent.state = stoppedState(torrent.state, _oldNames); });
    } else if (action == u"delete"_s) {
        _torrents.removeIf([&hashes](const Torrent &torrent) { return hashes.contains(torrent.hash); });
    } else if (action == u"add"_s) {
        Torrent added;
        // Pads a decimal counter to the 40 characters of a hash: 7 becomes 39 zeros and a 7.
        // Consisting of digits only, it cannot meet the sample hashes, which repeat a letter.
        added.hash = u"%1"_s.arg(++_added, 40, 10, QLatin1Char('0'));
        if (request.header("Content-Type").startsWith("multipart/form-data")) {
            // An uploaded file takes its name from the first "filename" in the multipart body;
            // without one the name is empty. The content of the file is not read.
            static const QRegularExpression fileName(u"filename=\"([^\"]*)\""_s);
            added.name = fileName.match(QString::fromUtf8(request.body)).captured(1);
        } else {
            // Only the first line becomes a torrent, even when several addresses are sent, and the
            // address serves as its name.
            added.name = field(request, u"urls"_s).section(u'\n', 0, 0);
        }
        _torrents.append(added);
    } else if (action == u"filePrio"_s) {
        Torrent *found = torrent(field(request, u"hash"_s));
        const int index = field(request, u"id"_s).toInt();
        // The id is the position given as "index" by the files route, so it must lie within the
        // list before it is used below.
        if (!found || index < 0 || index >= found->files.size())
            return TestHttpReply::text("Bad Request", 400);
        found->files[index].priority = field(request, u"priority"_s).toInt();
    } else if (action == u"rename"_s) {
        if (Torrent *found = torrent(field(request, u"hash"_s)))
            found->name = field(request, u"name"_s);
    } else if (action == u"setLocation"_s) {
        each([&request](Torrent &torrent) { torrent.savePath = field(request, u"location"_s); });
    } else if (action == u"setCategory"_s) {
        each([&request](Torrent &torrent) { torrent.category = field(request, u"category"_s); });
    } else if (action == u"setDownloadLimit"_s) {
        each([&request](Torrent &torrent) { torrent.downloadLimit = field(request, u"limit"_s).toLongLong(); });
    } else if (action == u"setUploadLimit"_s) {
        each([&request](Torrent &torrent) { torrent.uploadLimit = field(request, u"limit"_s).toLongLong(); });
    } else if (action == u"addTags"_s || action == u"removeTags"_s) {
        const QStringList tags = field(request, u"tags"_s).split(u',', Qt::SkipEmptyParts);
        each([&action, &tags](Torrent &torrent) {
            QStringList current = torrent.tags.split(u", "_s, Qt::SkipEmptyParts);
            for (const QString &tag : tags) {
                // Removing the tag first, also when adding, prevents duplicates: adding "iso" to
                // "iso, lts" gives "lts, iso".
                current.removeAll(tag.trimmed());
                if (action == u"addTags"_s)
                    current.append(tag.trimmed());
            }
            torrent.tags = current.join(u", "_s);
        });
    } else if (!QStringList { u"reannounce"_s, u"recheck"_s, u"topPrio"_s, u"bottomPrio"_s, u"increasePrio"_s,
                   u"decreasePrio"_s }
                    .contains(action)) {
        // The six actions listed above are accepted and change nothing; any other name not handled
        // before ends here.
        return TestHttpReply::text("Not Found", 404);
    }
    return TestHttpReply::text("");
}

// Four torrents in different situations: one downloading, one finished and seeding, one stopped
// with a non-ASCII name, and one in error. Each hash is a single letter repeated 40 times, which
// makes it easy to write in a test.
QList<FixtureQbittorrent::Torrent> FixtureQbittorrent::sample()
{
    const auto hash = [](char digit) { return QString(40, QLatin1Char(digit)); };
    Torrent ubuntu;
    ubuntu.hash = hash('a');
    ubuntu.name = u"ubuntu-24.04-desktop-amd64.iso"_s;
    ubuntu.state = u"downloading"_s;
    ubuntu.progress = 0.953;
    ubuntu.downloadSpeed = 1258291;
    ubuntu.uploadSpeed = 12;
    ubuntu.ratio = 0.12;
    ubuntu.category = u"linux"_s;
    ubuntu.tags = u"iso, lts"_s;
    ubuntu.totalDownloaded = 5872025600;
    ubuntu.totalUploaded = 734003200;
    ubuntu.downloadLimit = 1536;
    ubuntu.files = { { u"ubuntu-24.04-desktop-amd64.iso"_s, 6114656256, 0.953, 1 },
        { u"SHA256SUMS"_s, 202, 1.0, 4 } };
    // One tracker works and one carries an error message, so both kinds appear within a single
    // torrent.
    ubuntu.trackers = { { u"https://torrent.ubuntu.com/announce"_s, 2, QString(), 48 },
        { u"https://ipv6.torrent.ubuntu.com/announce"_s, 4, u"Connection refused"_s, 0 } };

    Torrent debian;
    debian.hash = hash('b');
    debian.name = u"debian-12.5.0-amd64-netinst.iso"_s;
    debian.state = u"stalledUP"_s;
    debian.progress = 1.0;
    debian.uploadSpeed = 24576;
    debian.ratio = 2.4;
    debian.category = u"linux"_s;
    debian.totalDownloaded = 659554304;
    debian.totalUploaded = 1582930944;
    debian.files = { { u"debian-12.5.0-amd64-netinst.iso"_s, 659554304, 1.0, 1 } };
    debian.trackers = { { u"http://bttracker.debian.org:6969/announce"_s, 2, QString(), 112 } };

    Torrent archive;
    archive.hash = hash('c');
    archive.name = u"Internet Archive – Night of the Living Dead (1968)"_s;
    archive.state = u"stoppedDL"_s;
    archive.progress = 0.31;
    archive.ratio = 0.0;
    archive.category = u"films"_s;
    archive.files = { { u"night_of_the_living_dead.mp4"_s, 1395864371, 0.31, 6 },
        { u"night_of_the_living_dead.srt"_s, 98304, 0.0, 0 },
        { u"night_of_the_living_dead_thumb.jpg"_s, 24576, 1.0, 7 } };
    archive.trackers = { { u"udp://tracker.archive.org:6969/announce"_s, 1, QString(), 0 } };

    // Sets no category, tags or trackers, so its tracker list holds just the three fixed entries.
    Torrent broken;
    broken.hash = hash('d');
    broken.name = u"fedora-workstation-40.iso"_s;
    broken.state = u"error"_s;
    broken.progress = 0.5;
    broken.files = { { u"Fedora-Workstation-Live-x86_64-40.iso"_s, 2295853056, 0.5, 1 } };

    return { ubuntu, debian, archive, broken };
}
