/*
 * Runs one qbt command against a qBittorrent WebUI and turns the answer into JSON. The handler in
 * qbittorrentCommands sorts the arguments into words and options and turns down a wrong call
 * before the password file is read or the server contacted. It then blocks on run, a coroutine
 * that logs in, carries out the action and passes the client's records to the describe overloads.
 * run indexes into the words without checking them again, so its branches and the handler's checks
 * must change together.
 */
#include "cli/cli.h"
#include "qbittorrent/qbittorrent_client.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// The password comes from a file, so that it never shows in the process list or the shell
// history; only the line break that ends the file is dropped.
QString readPassword(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the password file: " + path.toStdString());
    QByteArray bytes = file.readAll();
    // The line feed goes first, because the carriage return of a CRLF ending is the last byte only
    // after that: "pw\r\n" becomes "pw". At most one of each is dropped, so "pw\n\n" keeps a line
    // feed, and trailing spaces stay part of the password.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

OrderedJson describe(const QbittorrentTorrent &torrent)
{
    return { { "hash", json::toStd(torrent.hash) }, { "name", json::toStd(torrent.name) },
        { "state", json::toStd(torrent.state) }, { "progress", torrent.progress },
        { "downloadSpeed", torrent.downloadSpeed }, { "uploadSpeed", torrent.uploadSpeed },
        { "ratio", torrent.ratio }, { "category", json::toStd(torrent.category) },
        { "tags", json::toStd(torrent.tags) } };
}

OrderedJson describe(const QbittorrentDetails &details)
{
    return { { "savePath", json::toStd(details.savePath) }, { "totalDownloaded", details.totalDownloaded },
        { "totalUploaded", details.totalUploaded }, { "downloadLimit", details.downloadLimit },
        { "uploadLimit", details.uploadLimit }, { "tags", json::toStd(details.tags) } };
}

OrderedJson describe(const QbittorrentFile &file)
{
    return { { "index", file.index }, { "name", json::toStd(file.name) }, { "size", file.size },
        { "progress", file.progress }, { "priority", file.priority } };
}

OrderedJson describe(const QbittorrentTracker &tracker)
{
    return { { "url", json::toStd(tracker.url) }, { "status", tracker.status },
        { "message", json::toStd(tracker.message) }, { "peers", tracker.peers } };
}

// The record type picks the describe overload at compile time. A new overload must stand above
// this template: argument-dependent lookup does not search this unnamed namespace for record types
// declared outside it.
template<typename Record>
OrderedJson describeAll(const QList<Record> &records)
{
    // Made an array from the start, so that an empty list prints as [] and not as null.
    OrderedJson array = OrderedJson::array();
    for (const Record &record : records)
        array.push_back(describe(record));
    return array;
}

// The words without the options and their values.
QStringList positional(const QStringList &arguments)
{
    QStringList words;
    for (qsizetype n = 0; n < arguments.size(); ++n) {
        // Skips the option here and its value through the extra step, so "list URL --username U"
        // gives [list, URL]. An option that ends the line just ends the loop. Other words starting
        // with dashes are kept and count as words.
        if (arguments.at(n) == u"--username" || arguments.at(n) == u"--password-file")
            ++n;
        else
            words.append(arguments.at(n));
    }
    return words;
}

// The strings are taken by value, so the coroutine keeps its own copies while it is suspended. The
// client is a reference and must outlive the task; the handler sees to that by blocking until the
// task is done.
QCoro::Task<OrderedJson> run(QbittorrentClient &client, QString username, QString password, QString action,
    QStringList words)
{
    co_await client.login(username, password);
    // Stays the answer for pause, resume and add-url, which return no data; the four queries
    // replace it.
    OrderedJson result = { { "status", "ok" } };
    if (action == u"list") {
        const QList<QbittorrentTorrent> torrents = co_await client.torrents();
        result = describeAll(torrents);
    } else if (action == u"details") {
        const QbittorrentDetails details = co_await client.details(words.at(2));
        result = describe(details);
    } else if (action == u"files") {
        const QList<QbittorrentFile> files = co_await client.files(words.at(2));
        result = describeAll(files);
    } else if (action == u"trackers") {
        const QList<QbittorrentTracker> trackers = co_await client.trackers(words.at(2));
        result = describeAll(trackers);
    } else if (action == u"pause" || action == u"resume") {
        // One request covers all the hashes, joined the way the WebUI API expects: "pause URL a b"
        // sends "a|b". The comparison gives true for resume and false for pause.
        co_await client.setRunning(words.mid(2).join(u'|'), action == u"resume");
    } else {
        // Only add-url can get here, since the handler has refused unknown actions.
        co_await client.addUrls(words.at(2));
    }
    co_return result;
}

} // namespace

CliCommandGroup qbittorrentCommands()
{
    return { u"qbt"_s,
        u"  qbt list URL --username U --password-file F\n"
        u"                                   the torrents of the qBittorrent WebUI at URL, as JSON\n"
        u"  qbt details|files|trackers URL HASH --username U --password-file F\n"
        u"  qbt pause|resume URL HASH... --username U --password-file F\n"
        u"  qbt add-url URL TEXT --username U --password-file F\n"
        u"                                   a failure's \"message\" is the client's code, such as\n"
        u"                                   \"authentication_failed\"\n"_s,
        [](CliContext &, const QStringList &arguments) -> OrderedJson {
            const QStringList words = positional(arguments);
            const QString action = takeArgument(words, 0, "qbt action");
            // The result is not used; the call is there for its check, as words.at(1) below relies
            // on a second word.
            takeArgument(words, 1, "URL");
            const QStringList withHash { u"details"_s, u"files"_s, u"trackers"_s };
            if (action == u"add-url" || withHash.contains(action)) {
                takeArgument(words, 2, action == u"add-url" ? "TEXT" : "HASH");
                // Three words are the action, the URL and one value. run reads just words.at(2),
                // so without this a second hash in "details URL a b" would be dropped silently.
                if (words.size() > 3)
                    throw CliUsageError(u"qbt "_s + action + u" takes one "_s + (action == u"add-url" ? u"TEXT"_s : u"HASH"_s));
            } else if (action == u"pause" || action == u"resume") {
                takeArgument(words, 2, "HASH");
            } else if (action == u"list") {
                if (words.size() > 2)
                    throw CliUsageError(u"qbt list takes only the URL"_s);
            } else {
                throw CliUsageError(u"unknown qbt action: "_s + action);
            }
            const auto username = optionValue(arguments, u"--username"_s);
            const auto passwordFile = optionValue(arguments, u"--password-file"_s);
            // Both options are dereferenced below, so a missing one has to stop the command here.
            if (!username || !passwordFile)
                throw CliUsageError(u"qbt "_s + action + u" needs --username and --password-file"_s);
            QbittorrentClient client(words.at(1));
            // The password file is read while the arguments are built, so an unreadable file ends
            // the command before the login.
            OrderedJson result = awaitBlocking(run(client, *username, readPassword(*passwordFile), action, words));
            client.close();
            return result;
        },
        { u"--username"_s, u"--password-file"_s } };
}
