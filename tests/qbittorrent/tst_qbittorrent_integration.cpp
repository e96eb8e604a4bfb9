// The Web API client against real qBittorrent servers of the versions people run (4.5, 5.1 and
// 5.2, chosen by OAK_QBITTORRENT_VERSION; one server per run): a throwaway profile, the WebUI
// on a free loopback port, every peer discovery off and the torrents' only tracker on loopback,
// so no traffic leaves this machine. Torrents are made with mktorrent from small local files.
#include "core/await_blocking.h"
#include "core/http_client.h"
#include "app/app_strings.h"
#include "core/prompt_service.h"
#include "qbittorrent/qbittorrent_client.h"
#include "qbittorrent/qbittorrent_mobile_page.h"
#include "vault/credential_editor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A port on 127.0.0.1 that was free a moment ago.
quint16 freePort()
{
    // Port 0 lets the system pick an unused port. The server object closes its socket when it goes
    // out of scope, so the number is free again for the process that is to bind it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Runs the task to its end and turns the result into text, so a failed QCOMPARE prints the
// client's error code instead of a bare false. Only QbittorrentException is turned into a code;
// other exceptions pass through to the caller.
QString outcome(QCoro::Task<> task)
{
    try {
        awaitBlocking(std::move(task));
        return u"ok"_s;
    } catch (const QbittorrentException &error) {
        return error.code();
    }
}

// Waits for `condition`, asking the server again and again; qBittorrent applies most changes a
// moment after it answered.
bool eventually(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    // qWaitFor keeps the event loop running between the tries, so timers and network replies of a
    // page under test go on while the condition is polled.
    return QTest::qWaitFor(
        [&condition] {
            // An exception means "not yet" here. torrent(), for one, throws while a hash is not
            // listed, and the poll simply tries again until the time is up.
            try {
                return condition();
            } catch (const std::exception &) {
                return false;
            }
        },
        timeoutMs);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the missing parent folders, so a caller can name a file such as
    // downloads/album/one.bin in a profile that is still empty.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // write() gives -1 on an error and may write less than asked; both differ from bytes.size().
    // qFatal ends the whole run, since no test means anything without its input files.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Bytes made from position and seed, the same on every run: seed 'a' (97) gives 97, 128, 159 and
// so on, seed 'b' gives 98, 129, 160. Files with different seeds therefore differ in content and
// their torrents get different hashes. The sequence repeats after 256 bytes.
QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int n = 0; n < size; ++n)
        bytes[n] = char((n * 31 + seed) & 0xff);
    return bytes;
}

// An unset variable and an empty one both mean 4.5. Tests compare this text exactly, so the
// variable has to be "4.5", "5.1" or "5.2" without a patch number.
QString serverVersion()
{
    const QString version = qEnvironmentVariable("OAK_QBITTORRENT_VERSION");
    return version.isEmpty() ? u"4.5"_s : version;
}

// What a list page needs of the program, refreshing every `refresh`.
struct PageServices
{
    explicit PageServices(std::chrono::milliseconds refresh = std::chrono::milliseconds(5000))
    {
        // The services point at members of this same object, so it has to outlive the page that
        // uses them. The tests declare it before the page, which makes the page go first.
        services.prompts = &prompts;
        services.strings = &strings;
        services.refreshInterval = refresh;
    }
    // A copied or moved object would carry pointers to the prompts and strings of the one it came
    // from.
    Q_DISABLE_COPY_MOVE(PageServices)

    PromptService prompts;
    AppStrings strings { u"en"_s };
    QbittorrentMobilePage::Services services;
};

// One real server with its own profile, started by the peers' script.
class QbittorrentNox
{
public:
    // Asks the server to end and gives it ten seconds before killing it. The process has to be
    // gone before the members are destroyed, because the temporary directories delete the profile
    // it writes to.
    ~QbittorrentNox()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(10000))
                _process.kill();
            // Collects the process after a kill; when it already ended in the first wait, this
            // returns at once.
            _process.waitForFinished(5000);
        }
    }

    // The port is 0 until start() has chosen one, so the address is of use only after that call.
    [[nodiscard]] QString url() const { return u"http://127.0.0.1:"_s + QString::number(_webPort) + u'/'; }
    // This is also the server's default save path, which torrentLifeCycle() checks. Files written
    // here before a torrent is added are therefore found as its finished data.
    [[nodiscard]] QString downloads() const { return _profile.filePath(u"downloads"_s); }
    [[nodiscard]] QString path(const QString &name) const { return _profile.filePath(name); }
    [[nodiscard]] QString tracker() const { return _tracker; }
    [[nodiscard]] const QString &username() const { return _username; }
    [[nodiscard]] const QString &password() const { return _password; }
    // readAll() empties the process's buffer, so the new part is appended to what was read before
    // and each call returns the whole output so far.
    [[nodiscard]] QByteArray output() { return _output += _process.readAll(); }

    // Chooses the ports, writes the files the server needs, runs the script and then polls. It
    // returns true only once a login has succeeded, so a caller can use the Web API straight away.
    bool start(const QString &version)
    {
        // Set before the poll below, because url() builds the address from it.
        _webPort = freePort();
        // Announces go to a loopback port where nothing listens.
        _tracker = u"http://127.0.0.1:"_s + QString::number(freePort()) + u"/announce"_s;
        // The categories a torrent may be put in.
        writeFile(_profile.filePath(u"qBittorrent/config/categories.json"_s), "{\"films\":{\"save_path\":\"\"}}");
        // The script is given the path of this file, not the password itself. The file lies in a
        // directory of its own, outside the profile that the server works in.
        const QString passwordFile = _secrets.filePath(u"password"_s);
        writeFile(passwordFile, _password.toUtf8() + '\n');

        _process.setProgram(QStringLiteral(OAK_PEERS_DIR "/qbittorrent"));
        _process.setArguments({ version, QString::number(_webPort), _profile.path(), passwordFile });
        // Puts standard error into the same stream, so output() holds everything there is to show
        // when a start fails.
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start();
        if (!_process.waitForStarted(10000))
            return false;
        // The first start of a 5.x server on a new machine makes its Debian 13 root.
        return eventually(
            [this] {
                _output += _process.readAll();
                if (_process.state() == QProcess::NotRunning)
                    throw std::runtime_error("the server ended");
                // A new client for each try, so nothing from a failed attempt carries over into
                // the next. While the server is not yet listening, the try fails in some way other
                // than "ok" and counts as not ready.
                QbittorrentClient probe(url());
                return outcome(probe.login(_username, _password)) == u"ok"_s;
            },
            180000);
    }

private:
    // Members are destroyed in reverse order, so both directories outlive the process object
    // declared after them.
    QTemporaryDir _profile;
    QTemporaryDir _secrets;
    QProcess _process;
    quint16 _webPort = 0;
    QString _tracker;
    QByteArray _output;
    // The name is not among the script's arguments, only the password file is. It has to match the
    // account the server starts with, or the login in start() never succeeds.
    QString _username = u"admin"_s;
    QString _password = u"a test password"_s;
};

} // namespace

// All tests share one server and one logged-in client, which initTestCase() sets up; init()
// empties the torrent list before each test. A test that breaks a session, uses another login or
// needs a seeder makes its own client or server, so the shared session stays usable for the tests
// after it. Since the server answers before a change has taken effect, a change is sent first and
// its effect then awaited with eventually() or a QTRY macro.
class TestQbittorrentIntegration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, so a machine without the tools reports
        // skipped tests and not failed ones.
        if (QStandardPaths::findExecutable(u"mktorrent"_s).isEmpty())
            QSKIP("mktorrent is installed by scripts/bootstrap");
        if (!QFileInfo::exists(QStringLiteral(OAK_PEERS_DIR "/qbittorrent")))
            QSKIP("the real qBittorrent servers are in ../shared/peers");
        _nox = std::make_unique<QbittorrentNox>();
        // On failure the message is the last 2000 bytes of the server's output, where the reason
        // for a failed start is most likely found.
        QVERIFY2(_nox->start(serverVersion()), _nox->output().right(2000).constData());
        _client = std::make_unique<QbittorrentClient>(_nox->url());
        QCOMPARE(outcome(_client->login(_nox->username(), _nox->password())), u"ok"_s);
        // QVERIFY returns from the function when it fails, so the dereference below is not reached
        // without a cookie.
        QVERIFY(_client->cookie());
        // 4.5 and 5.1 name the cookie SID, 5.2 QBT_SID_<port>.
        QVERIFY(_client->cookie()->startsWith(serverVersion() == u"5.2" ? "QBT_SID_" : "SID="));
        // The queue moves need queueing, which a new profile has off.
        const HttpResponse queueing = awaitBlocking(_client->_post(
            u"api/v2/app/setPreferences"_s, { { u"json"_s, u"{\"queueing_enabled\":true}"_s } }));
        QCOMPARE(queueing.status, 200);
    }

    void cleanupTestCase()
    {
        // The client goes before the server it talks to. Resetting an empty pointer does nothing,
        // so this also works when nothing was set up.
        _client.reset();
        _nox.reset();
    }

    // Each test starts without torrents.
    void init()
    {
        QStringList hashes;
        for (const QbittorrentTorrent &torrent : awaitBlocking(_client->torrents()))
            hashes.append(torrent.hash);
        // With nothing to delete no request is sent, since the joined text would be empty.
        if (hashes.isEmpty())
            return;
        // One request takes several hashes joined with '|'. The second argument deletes the data
        // too, so a file left from one test cannot complete a torrent of another.
        QCOMPARE(outcome(_client->deleteTorrents(hashes.join(u'|'), true)), u"ok"_s);
        QVERIFY(eventually([this] { return awaitBlocking(_client->torrents()).isEmpty(); }));
    }

    void wrongPassword()
    {
        // A client of its own, so the refused login does not touch the shared session.
        QbittorrentClient client(_nox->url());
        QCOMPARE(outcome(client.login(_nox->username(), u"not the password"_s)), u"authentication_failed"_s);
        QVERIFY(!client.cookie());
        // Without the session, every call is refused the same way.
        QCOMPARE(outcome([&client]() -> QCoro::Task<> { co_await client.torrents(); }()), u"authentication_failed"_s);
    }

    // Add by file and by link, stop and start, details, files, trackers and every change the
    // pages make.
    void torrentLifeCycle()
    {
        QVERIFY(awaitBlocking(_client->torrents()).isEmpty());

        // A folder of two files, already in the save path: qBittorrent finds it complete.
        writeFile(_nox->downloads() + u"/album/one.bin"_s, pattern(40000, 'a'));
        writeFile(_nox->downloads() + u"/album/two.bin"_s, pattern(70000, 'b'));
        // mktorrent names a torrent after the last part of its source path, which is why it is
        // looked up as "album" below.
        const QByteArray albumTorrent = makeTorrent(_nox->downloads() + u"/album"_s, u"album.torrent"_s);
        QCOMPARE(outcome(_client->addTorrentFile(albumTorrent, u"album.torrent"_s)), u"ok"_s);
        // Declared outside the condition because each try looks the hash up again, and the rest of
        // the test goes on with the value of the last try.
        QString album;
        QVERIFY(eventually([&] {
            album = hashOf(u"album"_s);
            return !album.isEmpty() && torrent(album).progress >= 1.0;
        }));

        // A made-up hash: the torrent never gets its metadata or completes, which is enough for
        // adding, stopping and deleting. The server lists it under the link's dn value, with %20
        // read as a space.
        const QString magnetHash = u"0123456789abcdef0123456789abcdef01234567"_s;
        QCOMPARE(outcome(_client->addUrls(u"magnet:?xt=urn:btih:"_s + magnetHash + u"&dn=magnet%20test"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return !hashOf(u"magnet test"_s).isEmpty(); }));
        QCOMPARE(hashOf(u"magnet test"_s), magnetHash);
        // Nothing it can take: the real server says so, and so does the client.
        QCOMPARE(outcome(_client->addUrls(u"not a link"_s)), u"not_added"_s);
        // A refusal by HTTP status arrives as a code that contains the status; the unknown
        // category (409) and the unknown hash (404) below work the same way.
        QCOMPARE(outcome(_client->addTorrentFile("not bencoded", u"bad.torrent"_s)), u"http_415"_s);

        // Stopped and started under the names the server's API version calls for.
        QCOMPARE(awaitBlocking(_client->usesStopAndStart()), serverVersion() != u"4.5");
        // Both hashes go in one call, then only the album is started again; the magnet torrent
        // stays stopped until it is deleted.
        QCOMPARE(outcome(_client->setRunning(album + u'|' + magnetHash, false)), u"ok"_s);
        QVERIFY(eventually([&] { return torrent(album).isStopped() && torrent(magnetHash).isStopped(); }));
        QCOMPARE(outcome(_client->setRunning(album, true)), u"ok"_s);
        QVERIFY(eventually([&] { return !torrent(album).isStopped(); }));

        const QbittorrentDetails details = awaitBlocking(_client->details(album));
        // cleanPath() removes differences in spelling, such as a slash at the end, so only the
        // folder itself is compared.
        QCOMPARE(QDir::cleanPath(details.savePath), QDir::cleanPath(_nox->downloads()));
        const QList<QbittorrentFile> files = awaitBlocking(_client->files(album));
        QCOMPARE(files.size(), 2);
        // File names include the torrent's folder. A file's place in this list is the index that
        // setFilePriority() takes: 0 is one.bin and 1 is two.bin.
        QCOMPARE(files.at(0).name, u"album/one.bin"_s);
        QCOMPARE(files.at(1).size, 70000);
        QCOMPARE(files.at(1).priority, 1);
        const QList<QbittorrentTracker> trackers = awaitBlocking(_client->trackers(album));
        QCOMPARE(trackers.size(), 1);
        // The address makeTorrent() wrote into the torrent.
        QCOMPARE(trackers.first().url, _nox->tracker());

        // File index 1 gets priority 0, down from the 1 checked above; index and priority are
        // easily swapped here.
        QCOMPARE(outcome(_client->setFilePriority(album, 1, 0)), u"ok"_s);
        QVERIFY(eventually([&] { return awaitBlocking(_client->files(album)).at(1).priority == 0; }));

        // Changes only the name in the list. From here on hashOf() finds the torrent under the new
        // name, while its folder on disk is still "album", as the paths after the move show.
        QCOMPARE(outcome(_client->rename(album, u"Album, renamed"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return torrent(album).name == u"Album, renamed"_s; }));

        // start() wrote "films" into the server's categories file. A name that is not there is
        // refused with 409 and not created.
        QCOMPARE(outcome(_client->setCategory(album, u"films"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return torrent(album).category == u"films"_s; }));
        QCOMPARE(outcome(_client->setCategory(album, u"no such category"_s)), u"http_409"_s);

        // The second argument is the tags the torrent has now, the third those it should have.
        // "linux,iso" comes back as "iso, linux", and that reported form is passed in as the old
        // tags next. Afterwards only "keep" is left, so the two old ones were taken away.
        QCOMPARE(outcome(_client->setTags(album, QString(), u"linux,iso"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return awaitBlocking(_client->details(album)).tags == u"iso, linux"_s; }));
        QCOMPARE(outcome(_client->setTags(album, u"iso, linux"_s, u"keep"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return awaitBlocking(_client->details(album)).tags == u"keep"_s; }));

        // Bytes per second, download first: 10240 is 10 KiB/s and 20480 is 20 KiB/s. The two
        // values differ so that swapped arguments would show.
        QCOMPARE(outcome(_client->setSpeedLimits(album, 10240, 20480)), u"ok"_s);
        QVERIFY(eventually([&] {
            const QbittorrentDetails limited = awaitBlocking(_client->details(album));
            return limited.downloadLimit == 10240 && limited.uploadLimit == 20480;
        }));

        // Only the acceptance of these two calls is checked. An announce cannot succeed here, as
        // nothing listens at the tracker's address.
        QCOMPARE(outcome(_client->recheck(album)), u"ok"_s);
        QCOMPARE(outcome(_client->reannounce(album)), u"ok"_s);

        const QString moved = _nox->path(u"moved"_s);
        QDir().mkpath(moved);
        QCOMPARE(outcome(_client->setLocation(album, moved)), u"ok"_s);
        // Waits for the new path and for the file itself, because the path the server reports does
        // not prove that the data has arrived.
        QVERIFY(eventually([&] {
            return QDir::cleanPath(awaitBlocking(_client->details(album)).savePath) == QDir::cleanPath(moved)
                && QFile::exists(moved + u"/album/two.bin"_s);
        }));

        // Delete without, then with the files.
        QCOMPARE(outcome(_client->deleteTorrents(album, false)), u"ok"_s);
        QVERIFY(eventually([&] { return hashOf(u"Album, renamed"_s).isEmpty(); }));
        // Checked after the torrent has left the list, so the file is still there although the
        // deletion has been carried out.
        QVERIFY(QFile::exists(moved + u"/album/two.bin"_s));

        QCOMPARE(outcome(_client->deleteTorrents(magnetHash, false)), u"ok"_s);
        QVERIFY(eventually([&] { return awaitBlocking(_client->torrents()).isEmpty(); }));
        // outcome() takes a task without a value, so the lambda drops the details. Its coroutine
        // uses the capture inside the lambda object, which lives until the end of the full
        // expression; outcome() has finished the task by then.
        QCOMPARE(outcome([this]() -> QCoro::Task<> { co_await _client->details(u"0000000000000000000000000000000000000000"_s); }()),
            u"http_404"_s);
    }

    void deleteWithFiles()
    {
        // A torrent of a single file is named after that file, ending included, so it is looked up
        // as "single.bin".
        writeFile(_nox->downloads() + u"/single.bin"_s, pattern(50000, 'c'));
        QCOMPARE(outcome(_client->addTorrentFile(makeTorrent(_nox->downloads() + u"/single.bin"_s, u"single.torrent"_s),
                     u"single.torrent"_s)),
            u"ok"_s);
        QString hash;
        QVERIFY(eventually([&] {
            hash = hashOf(u"single.bin"_s);
            return !hash.isEmpty() && torrent(hash).progress >= 1.0;
        }));
        QCOMPARE(outcome(_client->deleteTorrents(hash, true)), u"ok"_s);
        QVERIFY(eventually([&] { return !QFile::exists(_nox->downloads() + u"/single.bin"_s); }));
        QVERIFY(hashOf(u"single.bin"_s).isEmpty());
    }

    // With queueing on, moving a torrent changes its queue position.
    void queue()
    {
        const QStringList hashes { u"1111111111111111111111111111111111111111"_s, u"2222222222222222222222222222222222222222"_s,
            u"3333333333333333333333333333333333333333"_s };
        QString links;
        // One link per line in a single request, named q1, q2 and q3 after the first digit of the
        // hash.
        for (const QString &hash : hashes)
            links += u"magnet:?xt=urn:btih:"_s + hash + u"&dn=q"_s + hash.left(1) + u'\n';
        QCOMPARE(outcome(_client->addUrls(links)), u"ok"_s);
        // Position 3 for the last link means that all three are queued. Without this wait the
        // moves below could run on a shorter queue.
        QVERIFY(eventually([&] { return queuePosition(hashes.at(2)) == 3; }));

        // Position 1 is the top, so decreasing the priority raises the number. The third torrent
        // goes 3, 1, 2, 3, 2 through the four moves, and each step is awaited because the next one
        // starts from its result.
        QCOMPARE(outcome(_client->moveInQueue(hashes.at(2), u"topPrio"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return queuePosition(hashes.at(2)) == 1; }));
        QCOMPARE(outcome(_client->moveInQueue(hashes.at(2), u"decreasePrio"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return queuePosition(hashes.at(2)) == 2; }));
        QCOMPARE(outcome(_client->moveInQueue(hashes.at(2), u"bottomPrio"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return queuePosition(hashes.at(2)) == 3; }));
        QCOMPARE(outcome(_client->moveInQueue(hashes.at(2), u"increasePrio"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return queuePosition(hashes.at(2)) == 2; }));

        QCOMPARE(outcome(_client->deleteTorrents(hashes.join(u'|'), true)), u"ok"_s);
        QVERIFY(eventually([&] { return awaitBlocking(_client->torrents()).isEmpty(); }));
    }

    // sync/maindata: everything from rid 0, then what changed since: an add, then a removal.
    void syncSeesAddAndRemoval()
    {
        const OrderedJson first = mainData(0);
        QVERIFY(first.value("full_update", false));
        QVERIFY(first.contains("server_state"));
        // A missing rid becomes 0 and fails the check below, as 0 is the value that asks for
        // everything.
        const qint64 rid = first.value("rid", qint64(0));
        QVERIFY(rid > 0);

        const QString hash = u"4444444444444444444444444444444444444444"_s;
        QCOMPARE(outcome(_client->addUrls(u"magnet:?xt=urn:btih:"_s + hash + u"&dn=synced"_s)), u"ok"_s);
        // Each answer holds only what changed since the rid that was sent, and its own rid is the
        // start for the next question. A change is therefore seen in one answer only, and each try
        // has to look at the answer it got before moving on.
        qint64 next = rid;
        QVERIFY(eventually([&] {
            const OrderedJson change = mainData(next);
            next = change.value("rid", next);
            // An answer without changed torrents has no such key; the empty object then makes the
            // try false and not an error.
            return change.value("torrents", OrderedJson::object()).contains(hash.toStdString());
        }));
        QCOMPARE(outcome(_client->deleteTorrents(hash, true)), u"ok"_s);
        // Goes on from the rid at which the add was seen. Removed torrents come as an array of
        // hashes, not as an object keyed by hash like the changed ones.
        QVERIFY(eventually([&] {
            const OrderedJson change = mainData(next);
            next = change.value("rid", next);
            const OrderedJson removed = change.value("torrents_removed", OrderedJson::array());
            return std::find(removed.begin(), removed.end(), hash.toStdString()) != removed.end();
        }));
    }

    // A session the server forgot (logged out here; expired or a restart in real life): the
    // next call logs in again by itself.
    void expiredSessionLogsInAgain()
    {
        // The logout below ends this client's session only, not the one the other tests share.
        QbittorrentClient client(_nox->url());
        QCOMPARE(outcome(client.login(_nox->username(), _nox->password())), u"ok"_s);
        const QByteArray first = *client.cookie();
        // Any 2xx status will do: both 200 and 204 give 2.
        QCOMPARE(awaitBlocking(client._post(u"api/v2/auth/logout"_s, {})).status / 100, 2);
        QCOMPARE(outcome([&client]() -> QCoro::Task<> { co_await client.torrents(); }()), u"ok"_s);
        // A different cookie shows that the call succeeded through a new login and not on the old
        // session.
        QVERIFY(client.cookie() != first);
    }

    // qBittorrent 5.2's API key: taken instead of a login; once rotated, the old one is refused.
    void apiKey()
    {
        if (serverVersion() != u"5.2")
            QSKIP("API keys came with qBittorrent 5.2");
        // Uses the shared client's password session, which stays valid when the key changes. An
        // answer without a key gives an empty string, which fails the prefix check below.
        const auto rotate = [this] {
            const HttpResponse response = awaitBlocking(_client->_post(u"api/v2/app/rotateAPIKey"_s, {}));
            return QString::fromStdString(OrderedJson::parse(response.body.toStdString()).value("apiKey", std::string()));
        };
        const QString key = rotate();
        QVERIFY(key.startsWith(u"qbt_"_s));
        QbittorrentClient client(_nox->url());
        client.useApiKey(key);
        QCOMPARE(outcome([&client]() -> QCoro::Task<> { co_await client.torrents(); }()), u"ok"_s);
        // The key has to work for a change as well as for reading. The list is empty at this
        // point, so "all" affects no torrent.
        QCOMPARE(outcome(client.setRunning(u"all"_s, true)), u"ok"_s);

        const QString rotated = rotate();
        QVERIFY(rotated != key);
        QCOMPARE(outcome([&client]() -> QCoro::Task<> { co_await client.torrents(); }()), u"authentication_failed"_s);
        // Replaces the refused key in the same client, which works again without being rebuilt.
        client.useApiKey(rotated);
        QCOMPARE(outcome([&client]() -> QCoro::Task<> { co_await client.torrents(); }()), u"ok"_s);

        // The key as a person enters it in the account editor, with the API key choice on: the
        // list page signs in with the credential the editor stores and lists the torrents.
        writeFile(_nox->downloads() + u"/keyed/a.bin"_s, pattern(20000, 'k'));
        QCOMPARE(outcome(_client->addTorrentFile(makeTorrent(_nox->downloads() + u"/keyed"_s, u"keyed.torrent"_s),
                     u"keyed.torrent"_s)),
            u"ok"_s);
        QVERIFY(eventually([&] { return !hashOf(u"keyed"_s).isEmpty(); }));
        // No existing credential is passed, so the editor starts as it does for a new account.
        CredentialEditor editor(std::nullopt, _nox->url());
        editor.setApiKey(true);
        editor.setPassword(rotated);
        editor.submit();
        QVERIFY2(editor.result(), qPrintable(editor.errorMessage()));
        const PageServices services;
        // The page gets nothing but these two stored values, so isApiKey() has to recognise the
        // key from them alone.
        const QbittorrentCredential stored { editor.result()->username, editor.result()->password };
        QVERIFY(stored.isApiKey());
        QbittorrentMobilePage page(_nox->url(), stored, services.services);
        page.start();
        // Reads the model afresh on each call, because QTRY_VERIFY evaluates its expression again
        // and again while the page refreshes.
        const auto listsKeyed = [&page] {
            const QList<QbittorrentTorrent> torrents = page.torrentModel()->torrents();
            return std::any_of(torrents.cbegin(), torrents.cend(), [](const QbittorrentTorrent &torrent) {
                return torrent.name == u"keyed"_s;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(listsKeyed(), 10000);
        QVERIFY2(!page.hasError(), qPrintable(page.errorKey()));
    }

    // A torrent that downloads for real: a second server seeds it to this one over loopback (with
    // peer discovery off, the seeder is told the downloader's address), and the list page says
    // that it completed, once.
    void completionFromASeeder()
    {
        // A local object, so this server is also stopped when a failing check leaves the test
        // early.
        QbittorrentNox seeder;
        QVERIFY2(seeder.start(serverVersion()), seeder.output().right(2000).constData());
        QbittorrentClient seederClient(seeder.url());
        QCOMPARE(outcome(seederClient.login(seeder.username(), seeder.password())), u"ok"_s);
        // Two servers of one machine need listening ports of their own.
        const quint16 leecherPort = freePort();
        // Returns the HTTP status. Turning random_port off keeps the server on the given port and
        // not on one it picks itself.
        const auto listenOn = [](QbittorrentClient &client, quint16 port) {
            return awaitBlocking(client._post(u"api/v2/app/setPreferences"_s,
                                     { { u"json"_s, u"{\"listen_port\":%1,\"random_port\":false}"_s.arg(port) } }))
                .status;
        };
        // This port is kept because the seeder is told to connect to it. The seeder's own port is
        // not needed again, as the connection starts from its side.
        QCOMPARE(listenOn(*_client, leecherPort), 200);
        QCOMPARE(listenOn(seederClient, freePort()), 200);

        writeFile(seeder.downloads() + u"/seeded/a.bin"_s, pattern(400000, 's'));
        const QByteArray torrentFile = makeTorrent(seeder.downloads() + u"/seeded"_s, u"seeded.torrent"_s);
        QCOMPARE(outcome(seederClient.addTorrentFile(torrentFile, u"seeded.torrent"_s)), u"ok"_s);
        // The seeder has to finish checking its file before it can serve it. Its list holds just
        // this torrent, because its profile is new.
        QVERIFY(eventually([&] {
            const QList<QbittorrentTorrent> torrents = awaitBlocking(seederClient.torrents());
            return torrents.size() == 1 && torrents.first().progress >= 1.0;
        }));
        // The same torrent file gives the same hash on both servers, so the hash found here also
        // names the torrent on the seeder. This server has none of the data.
        QCOMPARE(outcome(_client->addTorrentFile(torrentFile, u"seeded.torrent"_s)), u"ok"_s);
        QVERIFY(eventually([&] { return !hashOf(u"seeded"_s).isEmpty(); }));
        const QString hash = hashOf(u"seeded"_s);

        const PageServices services(std::chrono::milliseconds(300));
        QbittorrentMobilePage page(
            _nox->url(), QbittorrentCredential { _nox->username(), _nox->password() }, services.services);
        // Connected before start(), so a completion reported by the very first refresh would be
        // counted too.
        QSignalSpy completed(&page, &QbittorrentMobilePage::torrentCompleted);
        page.start();
        QTRY_COMPARE_WITH_TIMEOUT(page.torrentModel()->count(), 1, 10000);
        // The page has to see the torrent unfinished first; what follows is then a real change
        // from incomplete to complete.
        QVERIFY(page.torrentModel()->torrents().first().progress < 1.0);

        // Sent only now, because before it neither server knows of the other and the download
        // cannot start too early.
        const HttpResponse peers = awaitBlocking(seederClient._post(u"api/v2/torrents/addPeers"_s,
            { { u"hashes"_s, hash }, { u"peers"_s, u"127.0.0.1:"_s + QString::number(leecherPort) } }));
        QCOMPARE(peers.status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 30000);
        QCOMPARE(completed.first(), (QVariantList { hash, u"seeded"_s }));
        // Later refreshes of the finished torrent say nothing more.
        QTest::qWait(1000);
        // The second of waiting covers about three refreshes at 300 ms each.
        QCOMPARE(completed.size(), 1);
        QVERIFY(!page.hasError());
    }

    // The list page on the real server: it logs in, lists, stops and starts, opens the details
    // and sets a file's priority.
    void listPage()
    {
        writeFile(_nox->downloads() + u"/page/a.bin"_s, pattern(30000, 'p'));
        writeFile(_nox->downloads() + u"/page/b.bin"_s, pattern(20000, 'q'));
        QCOMPARE(outcome(_client->addTorrentFile(makeTorrent(_nox->downloads() + u"/page"_s, u"page.torrent"_s),
                     u"page.torrent"_s)),
            u"ok"_s);
        QVERIFY(eventually([&] { return !hashOf(u"page"_s).isEmpty(); }));

        const PageServices services(std::chrono::milliseconds(200));
        QbittorrentMobilePage page(
            _nox->url(), QbittorrentCredential { _nox->username(), _nox->password() }, services.services);
        page.start();
        QTRY_COMPARE_WITH_TIMEOUT(page.torrentModel()->count(), 1, 10000);
        QVERIFY(!page.hasError());
        QVERIFY(page.refreshTimerRunning());
        // A copy, so the hash stays usable while refreshes replace the model's records. Within
        // this test the name hides the helper torrent().
        const QbittorrentTorrent torrent = page.torrentModel()->torrents().first();
        QCOMPARE(torrent.name, u"page"_s);

        // The session ends behind the page's back (an expiry or a restart of the server): the next
        // refresh logs in again by itself.
        const QByteArray session = *page.client()->cookie();
        QCOMPARE(awaitBlocking(page.client()->_post(u"api/v2/auth/logout"_s, {})).status / 100, 2);
        // Called directly so that the new login can be checked when it returns, without waiting
        // for the timer.
        awaitBlocking(page._refresh(false));
        QVERIFY(!page.hasError());
        QVERIFY(*page.client()->cookie() != session);
        QCOMPARE(page.torrentModel()->count(), 1);

        // The same call stops a running torrent and starts a stopped one. The second call waits
        // until the model shows the stop, since the page would otherwise decide from an outdated
        // state.
        page.toggleRunning(torrent.hash);
        QTRY_VERIFY_WITH_TIMEOUT(page.torrentModel()->torrents().first().isStopped(), 10000);
        page.toggleRunning(torrent.hash);
        QTRY_VERIFY_WITH_TIMEOUT(!page.torrentModel()->torrents().first().isStopped(), 10000);
        QVERIFY(!page.hasError());

        page.tap(torrent.hash);
        // The details object exists as soon as the tap returns; its contents arrive later, so they
        // are awaited.
        QVERIFY(page.details());
        QTRY_VERIFY_WITH_TIMEOUT(page.details()->detailsLoaded(), 10000);
        QCOMPARE(page.details()->fileModel()->count(), 2);
        // File 0 gets priority 0. The change is checked twice: on the server through the other
        // client, then in the page's own file model.
        page.details()->setPriority(0, 0);
        QVERIFY(eventually([&] { return awaitBlocking(_client->files(torrent.hash)).at(0).priority == 0; }));
        QTRY_COMPARE(page.details()->fileModel()->index(0).data(QbittorrentFileListModel::PriorityChoiceRole).toInt(), 0);
        page.closeDetails();
        QVERIFY(!page.hasError());
    }

private:
    // The client hands the answer over as raw bytes, so it is parsed here.
    OrderedJson mainData(qint64 rid)
    {
        const QByteArray body = awaitBlocking(_client->mainData(rid));
        return OrderedJson::parse(body.cbegin(), body.cend());
    }

    QByteArray makeTorrent(const QString &source, const QString &name)
    {
        const QString output = _nox->path(name);
        // mktorrent refuses to overwrite an existing file, so one left under this name would make
        // it fail.
        QFile::remove(output);
        QProcess mktorrent;
        // -a sets the tracker and -l the piece size as a power of two: 15 means 32768 bytes, so
        // the album's 110000 bytes make four pieces. The output goes beside the downloads folder,
        // not into it.
        mktorrent.start(u"mktorrent"_s, { u"-a"_s, _nox->tracker(), u"-l"_s, u"15"_s, u"-o"_s, output, source });
        // waitForFinished() is also false when the program did not start or took longer than 30
        // seconds, so the exit code is read only after a real end.
        if (!mktorrent.waitForFinished(30000) || mktorrent.exitCode() != 0)
            qFatal("mktorrent failed: %s", mktorrent.readAllStandardError().constData());
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("no torrent file");
        return file.readAll();
    }

    // Gives the first torrent of that name, or an empty string if there is none, which the
    // conditions use to keep waiting.
    QString hashOf(const QString &name)
    {
        for (const QbittorrentTorrent &torrent : awaitBlocking(_client->torrents())) {
            if (torrent.name == name)
                return torrent.hash;
        }
        return {};
    }

    // Throws for an unknown hash and does not return an empty record, since an empty one could
    // satisfy a condition such as "not stopped". It is called inside eventually(), which takes the
    // exception as a reason to try again.
    QbittorrentTorrent torrent(const QString &hash)
    {
        for (const QbittorrentTorrent &torrent : awaitBlocking(_client->torrents())) {
            if (torrent.hash == hash)
                return torrent;
        }
        throw std::runtime_error("no such torrent");
    }

    // The queue position ("priority"), which the records do not carry: read from the raw list
    // with the client's session.
    int queuePosition(const QString &hash)
    {
        HttpClient http;
        HttpRequestOptions options;
        options.headers = _client->_headers();
        const HttpResponse response = awaitBlocking(http.get(_client->_uri(u"api/v2/torrents/info"_s), options));
        for (const OrderedJson &torrent : OrderedJson::parse(response.body.toStdString())) {
            if (torrent.value("hash", std::string()) == hash.toStdString())
                return torrent.value("priority", 0);
        }
        // Neither this value nor the 0 for a record without the key equals a position from 1 to 3,
        // so a missing torrent cannot pass a check in queue().
        return -1;
    }

    // Pointers, so that the server starts in initTestCase() after the skips and not when the test
    // object is built. The client is declared last and so is destroyed first.
    std::unique_ptr<QbittorrentNox> _nox;
    std::unique_ptr<QbittorrentClient> _client;
};

// Runs with a QCoreApplication, so no display is needed, and the pages still get an event loop for
// their timers. The include after it brings in the meta-object code for the Q_OBJECT class defined
// in this source.
QTEST_GUILESS_MAIN(TestQbittorrentIntegration)
#include "tst_qbittorrent_integration.moc"
