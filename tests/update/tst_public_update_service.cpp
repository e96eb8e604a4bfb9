// The release manifest check: the decision on a manifest as a table of cases, the system level
// and version rules, and the fetch against a real HTTPS server on loopback.
#include "core/http_client.h"
#include "manifest_server.h"
#include "update/public_update_service.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Checks how the update service turns a release manifest into a status, first on plain data and
// then over the network. Table rows start from sampleManifest(), change one part of it and hand
// the result to decodeManifest() and parse(), so each refusal can be traced to its change. Smaller
// tables cover the readers for system levels, version numbers and site names that this decision
// rests on. The last test runs check() through HttpClient against a ManifestServer, whose answer
// is picked by the row's kind. There the server must be started before the manifest is built,
// because the manifest and the service have to name the same authority.
Q_DECLARE_METATYPE(UpdateStatus)
Q_DECLARE_METATYPE(ReleasePlatform)

namespace {

// Used both to build the sample manifest and as the site given to parse(). The addresses written
// out in the rows repeat this host, so changing it here alone would turn the accepted downloads
// into refused ones.
const QString officialSite = u"oakharbor.app"_s;
// The fields are the key under "releases", the architecture the entry must name, and the ending
// the installer's address must have.
const ReleasePlatform linuxX64 { u"linux"_s, u"x64"_s, u".deb"_s };
const ReleasePlatform linuxArm64 { u"linux"_s, u"arm64"_s, u".deb"_s };
const ReleasePlatform windowsX64 { u"windows"_s, u"x64"_s, u".exe"_s };

// This program as the check sees it.
class FixedPackage : public PackageInfo
{
public:
    // These values match the defaults of the parseManifest rows: build 40 is below the sample's
    // build, and "glibc 2.36" is read as level 236, so a good manifest gives an available update
    // in fetch().
    QString versionText = u"1.4.0"_s;
    QString build = u"40"_s;
    QString system = u"glibc 2.36"_s;
    ReleasePlatform platform = linuxX64;

    [[nodiscard]] QString version() const override { return versionText; }
    [[nodiscard]] QString buildNumber() const override { return build; }
    [[nodiscard]] QString operatingSystemVersion() const override { return system; }
    [[nodiscard]] ReleasePlatform releasePlatform() const override { return platform; }
};

using Change = std::function<void(OrderedJson &manifest)>;

// Each call starts from a fresh sample, so a change made for one row can't reach the next. The
// platform picks the entry the sample carries: with "windows" there is no "linux" entry.
QByteArray manifestText(const Change &change = {}, const QString &platform = u"linux"_s)
{
    OrderedJson manifest = sampleManifest(officialSite, platform);
    // Calling an empty std::function throws, and rows that want the plain sample pass none.
    if (change)
        change(manifest);
    return QByteArray::fromStdString(manifest.dump());
}

// Returns a reference into the manifest, so assigning to it edits the document in place. The key
// is fixed to "linux", so the changes built on it suit only manifests made for that platform.
OrderedJson &entry(OrderedJson &manifest)
{
    return manifest["releases"]["linux"];
}

// The returned change holds its own copy of the value but only the pointer to the key, so the key
// must outlive it. String literals do.
Change setEntry(const char *key, OrderedJson value)
{
    return [key, value](OrderedJson &manifest) { entry(manifest)[key] = value; };
}

// Takes the key out altogether, which is a different case from setting it to null or to a value of
// the wrong type.
Change removeEntry(const char *key)
{
    return [key](OrderedJson &manifest) { entry(manifest).erase(key); };
}

// A manifest padded with blanks to exactly `size` bytes: still valid JSON.
QByteArray manifestOfSize(const QString &site, qsizetype size)
{
    QByteArray text = QByteArray::fromStdString(sampleManifest(site).dump());
    // The size must be at least the length of the sample. A smaller one gives a negative count,
    // which adds no blanks, and the result would be longer than asked for.
    return text + QByteArray(size - text.size(), ' ');
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row.
// siteFromEnvironment() has no table and runs once.
class TestPublicUpdateService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseManifest_data();
    void parseManifest();
    void detectOsLevel_data();
    void detectOsLevel();
    void version_data();
    void version();
    void site_data();
    void site();
    void siteFromEnvironment();
    void fetch_data();
    void fetch();
};

void TestPublicUpdateService::parseManifest_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("localVersion");
    QTest::addColumn<qint64>("localBuild");
    QTest::addColumn<qint64>("osLevel"); // -1: unknown
    QTest::addColumn<ReleasePlatform>("platform");
    QTest::addColumn<UpdateStatus>("expected");

    // The defaults describe a program of version 1.4.0, build 40, on level 236 and linux x64.
    // Arguments are positional, so a row that changes only the level must repeat the version and
    // build before it.
    const auto row = [](const char *name, QByteArray manifest, UpdateStatus expected, QString localVersion = u"1.4.0"_s,
                         qint64 localBuild = 40, qint64 osLevel = 236, ReleasePlatform platform = linuxX64) {
        // The values must be streamed in the order of the addColumn calls above, with the same
        // types. That is why the expected status goes last here although it is the third
        // parameter.
        QTest::newRow(name) << manifest << localVersion << localBuild << osLevel << platform << expected;
    };
    using enum UpdateStatus;
    // The sample offers build 41: it is newer than the local 40 here, while the rows below with
    // local build 41 find nothing newer.
    row("newer build", manifestText(), available);

    // The document around the entry.
    row("not an object", "[]", unavailable);
    row("schema 1", manifestText([](OrderedJson &m) { m["schema"] = 1; }), unavailable);
    row("schema as text", manifestText([](OrderedJson &m) { m["schema"] = "2"; }), unavailable);
    // The schema is compared as a number, so 2.0 passes for 2. The build is stricter: 41.0 is
    // refused further down because it is not written as an integer.
    row("schema 2.0", manifestText([](OrderedJson &m) { m["schema"] = 2.0; }), available);
    row("other product", manifestText([](OrderedJson &m) { m["product"] = "velmora"; }), unavailable);
    row("other channel", manifestText([](OrderedJson &m) { m["channel"] = "beta"; }), unavailable);
    row("releases not an object", manifestText([](OrderedJson &m) { m["releases"] = OrderedJson::array(); }),
        unavailable);
    // The manifest holds a windows entry while the local platform stays linux. A missing entry
    // makes the manifest unusable, whereas the null entry in the next row is a valid way to offer
    // nothing and gives current.
    row("no entry for the platform", manifestText({}, u"windows"_s), unavailable);
    row("null entry", manifestText([](OrderedJson &m) { entry(m) = nullptr; }), current);
    row("entry not an object", manifestText([](OrderedJson &m) { entry(m) = "1.4.0"; }), unavailable);
    // Extra keys must not turn a good manifest away, whether they stand at the top or inside the
    // entry, and whatever type their values have.
    row("unknown keys ignored", manifestText([](OrderedJson &m) {
        m["mirror"] = true;
        entry(m)["signature"] = 7;
    }),
        available);

    // Versions and builds.
    row("same build", manifestText(setEntry("build", 40)), current);
    row("higher version, same build", manifestText(setEntry("version", "1.5.0")), current,
        u"1.4.0"_s, 41);
    // The build must rise as well: 1.5.0 is above 1.4.0, but build 40 is not above the local 40.
    row("higher version, lower build", manifestText([](OrderedJson &m) {
        entry(m)["version"] = "1.5.0";
        entry(m)["build"] = 40;
    }),
        current);
    // The reverse case: build 99 is above 40, but 1.3.9 is below 1.4.0, so this is no update
    // either.
    row("lower version, higher build", manifestText([](OrderedJson &m) {
        entry(m)["version"] = "1.3.9";
        entry(m)["build"] = 99;
    }),
        current);
    // Compared as text, "1.10.0" would sort before "1.9.0" because '1' comes before '9'. Compared
    // number by number, 10 is above 9 and the update is offered.
    row("numbers, not text", manifestText([](OrderedJson &m) {
        entry(m)["version"] = "1.10.0";
        entry(m)["build"] = 50;
    }),
        available, u"1.9.0"_s);
    // A local version that is not exactly three numbers can't be ranked against the offer, so the
    // answer is unavailable and not current.
    row("suffixed local version", manifestText(), unavailable, u"1.4.0-beta.1"_s);
    row("two-part local version", manifestText(), unavailable, u"1.4"_s);
    row("two-part offered version", manifestText(setEntry("version", "1.4")), unavailable);
    row("offered version with a v", manifestText(setEntry("version", "v1.4.1")), unavailable);
    // In many pattern dialects a plain $ also matches just before a final newline, so a loosely
    // anchored pattern would let this version through.
    row("offered version with a newline", manifestText(setEntry("version", "1.4.1\n")), unavailable);
    // Twenty digits don't fit in a signed 64-bit number, whose largest value has nineteen.
    // Overflow must refuse the version, not wrap round to some other number.
    row("offered version too large", manifestText(setEntry("version", "99999999999999999999.0.0")), unavailable);
    row("build 0", manifestText(setEntry("build", 0)), unavailable);
    row("negative build", manifestText(setEntry("build", -41)), unavailable);
    row("build as text", manifestText(setEntry("build", "41")), unavailable);
    row("build 41.0", manifestText(setEntry("build", 41.0)), unavailable);
    row("build missing", manifestText(removeEntry("build")), unavailable);
    // A local build of 0 stands for one that could not be read. The offered 41 is above it, so the
    // update is still offered.
    row("local build unparsed", manifestText(), available, u"1.4.0"_s, 0);

    // The system's level.
    row("minimumOs above the system", manifestText(setEntry("minimumOs", 237)), incompatible);
    row("minimumOs equal to the system", manifestText(setEntry("minimumOs", 236)), available);
    // The -1 becomes an empty optional in parseManifest(). An unknown level counts as not meeting
    // the minimum, so no update is offered on a guess.
    row("system level unknown", manifestText(), incompatible, u"1.4.0"_s, 40, -1);
    row("minimumOs 0", manifestText(setEntry("minimumOs", 0)), unavailable);
    row("minimumOs missing", manifestText(removeEntry("minimumOs")), unavailable);
    // With local build 41 the offer is not newer, and that is settled before the level is
    // compared. Otherwise a program that is up to date would be told its system is too old.
    row("not newer beats incompatible", manifestText(setEntry("minimumOs", 999)), current, u"1.4.0"_s, 41);

    // The values that are only checked.
    row("bytes 0", manifestText(setEntry("bytes", 0)), unavailable);
    row("bytes missing", manifestText(removeEntry("bytes")), unavailable);
    // The digest must be exactly 64 lower-case hexadecimal digits. These three rows break the
    // case, the length and the alphabet in turn; the last keeps the length at 64 with 63 letters
    // and a "g".
    row("sha256 upper case", manifestText(setEntry("sha256", std::string(64, 'A'))), unavailable);
    row("sha256 of 63", manifestText(setEntry("sha256", std::string(63, 'a'))), unavailable);
    row("sha256 not hex", manifestText(setEntry("sha256", std::string(63, 'a') + "g")), unavailable);
    // The limit on notes includes 4000 characters. Empty notes are accepted, but the key must be
    // there and hold text.
    row("notes of 4000", manifestText(setEntry("notes", std::string(4000, 'n'))), available);
    row("notes of 4001", manifestText(setEntry("notes", std::string(4001, 'n'))), unavailable);
    row("empty notes", manifestText(setEntry("notes", "")), available);
    row("notes missing", manifestText(removeEntry("notes")), unavailable);
    row("notes not text", manifestText(setEntry("notes", OrderedJson::array())), unavailable);
    // A bare date, a fraction of a second and a numeric offset are all accepted forms.
    row("released on a date", manifestText(setEntry("releasedAt", "2024-05-01")), available);
    row("released with an offset", manifestText(setEntry("releasedAt", "2024-05-01T10:00:00.250+02:00")), available);
    row("released yesterday", manifestText(setEntry("releasedAt", "yesterday")), unavailable);
    // The text has the right shape but names a day that does not exist, so matching the shape
    // alone would not refuse it.
    row("released on 31 February", manifestText(setEntry("releasedAt", "2024-02-31T10:00:00Z")), unavailable);
    row("other architecture", manifestText(setEntry("architecture", "arm64")), unavailable);
    row("arm64 release on arm64", manifestText(setEntry("architecture", "arm64")), available, u"1.4.0"_s, 40, 236,
        linuxArm64);
    row("x64 release on arm64", manifestText(), unavailable, u"1.4.0"_s, 40, 236, linuxArm64);
    // An empty local architecture matches no entry, so a program that can't name its own is
    // offered nothing.
    row("no architecture of ours", manifestText(), unavailable, u"1.4.0"_s, 40, 236,
        ReleasePlatform { u"linux"_s, QString(), u".deb"_s });

    // The installer's address.
    const auto url = [](const char *address) { return manifestText(setEntry("downloadUrl", address)); };
    // 443 is the default port of https, so writing it out still names the same site. Port 8443
    // further down does not.
    row("download on port 443", url("https://oakharbor.app:443/releases/oakharbor/1.4.0/o.deb"), available);
    row("download host in capitals", url("https://OAKHARBOR.app/releases/oakharbor/1.4.0/o.deb"), available);
    row("download over http", url("http://oakharbor.app/releases/oakharbor/1.4.0/o.deb"), unavailable);
    row("download on another host", url("https://oakharbor.example/releases/oakharbor/1.4.0/o.deb"), unavailable);
    row("download on a sub-domain", url("https://cdn.oakharbor.app/releases/oakharbor/1.4.0/o.deb"), unavailable);
    row("download on another port", url("https://oakharbor.app:8443/releases/oakharbor/1.4.0/o.deb"), unavailable);
    row("download with a query", url("https://oakharbor.app/releases/oakharbor/1.4.0/o.deb?x=1"), unavailable);
    // A lone "?" gives a query that is present but empty. Testing only whether the query text is
    // empty would miss it.
    row("download with an empty query", url("https://oakharbor.app/releases/oakharbor/1.4.0/o.deb?"), unavailable);
    row("download with a fragment", url("https://oakharbor.app/releases/oakharbor/1.4.0/o.deb#top"), unavailable);
    row("download with user information", url("https://me@oakharbor.app/releases/oakharbor/1.4.0/o.deb"),
        unavailable);
    row("download of a Windows installer", url("https://oakharbor.app/releases/oakharbor/1.4.0/o.exe"), unavailable);
    // The ending must close the path: ".deb" in the middle of the name is not enough.
    row("download ending otherwise", url("https://oakharbor.app/releases/oakharbor/1.4.0/o.deb.zip"), unavailable);
    row("download outside the releases", url("https://oakharbor.app/download/oakharbor/o.deb"), unavailable);
    row("download not an address", url("https://oakharbor.app:port/releases/oakharbor/o.deb"), unavailable);
    row("download missing", manifestText(removeEntry("downloadUrl")), unavailable);

    // The same manifest rules for the Windows program.
    row("windows release", manifestText({}, u"windows"_s), available, u"1.4.0"_s, 40, 22631, windowsX64);
    // The same manifest as the row above, so only the level differs: 22631 meets the Windows
    // minimum and 19000 does not.
    row("windows before its minimum", manifestText({}, u"windows"_s), incompatible, u"1.4.0"_s, 40, 19000,
        windowsX64);
}

void TestPublicUpdateService::parseManifest()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, localVersion);
    QFETCH(qint64, localBuild);
    QFETCH(qint64, osLevel);
    QFETCH(ReleasePlatform, platform);
    QFETCH(UpdateStatus, expected);

    // All the manifests in the table are well-formed JSON, even "[]", so decoding must succeed and
    // the refusals come from parse(). Documents that don't decode are covered in fetch().
    const std::optional<OrderedJson> decoded = PublicUpdateService::decodeManifest(manifest);
    QVERIFY(decoded);
    const UpdateCheck result = PublicUpdateService::parse(*decoded, localBuild, localVersion,
        osLevel < 0 ? std::nullopt : std::optional<qint64>(osLevel), platform, *UpdateSite::fromAuthority(officialSite));
    // Comparing the names and not the enum values makes a failure print readable statuses.
    QCOMPARE(updateStatusName(result.status), updateStatusName(expected));
    // An update is carried with the status available and with no other: an incompatible release is
    // not handed on either.
    QCOMPARE(result.update.has_value(), expected == UpdateStatus::available);
    if (result.update) {
        const OrderedJson &offered = (*decoded)["releases"][platform.name.toStdString()];
        QCOMPARE(result.update->version, QString::fromStdString(offered["version"].get<std::string>()));
        QCOMPARE(result.update->build, offered["build"].get<qint64>());
        QCOMPARE(result.update->notes, QString::fromStdString(offered["notes"].get<std::string>()));
        // The page offered to the user is built from the site, the platform and the version. The
        // manifest's downloadUrl does not appear in it, although a bad one makes the whole
        // manifest unavailable.
        QCOMPARE(result.update->downloadPage.toString(QUrl::FullyEncoded),
            u"https://oakharbor.app/download?platform="_s + platform.name + u"&version="_s + result.update->version
                + u'#' + platform.name);
    }
}

// The level is one whole number, so systems that count differently can share the minimumOs
// comparison: the number after build, API or SDK, or for glibc the major number times 100 plus the
// minor.
void TestPublicUpdateService::detectOsLevel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("level"); // -1: none

    QTest::newRow("windows") << u"\"Windows 10 Pro\" 10.0 (Build 19045)"_s << qint64(19045);
    QTest::newRow("windows 11") << u"Windows 11 Home (Build 22631)"_s << qint64(22631);
    QTest::newRow("any case, colon") << u"build:1234"_s << qint64(1234);
    QTest::newRow("android api") << u"Android 14 (API 34)"_s << qint64(34);
    QTest::newRow("android sdk") << u"SDK 33"_s << qint64(33);
    // Two markers in one text: the earlier one wins, so the result is 100 and not 34.
    QTest::newRow("first match") << u"Build 100, API 34"_s << qint64(100);
    QTest::newRow("glibc") << u"glibc 2.36"_s << qint64(236);
    // 2 * 100 + 4 is 204, which ranks glibc 2.4 below the 236 of glibc 2.36. Read as decimal
    // numbers, 2.4 would come out above 2.36.
    QTest::newRow("older glibc") << u"glibc 2.4"_s << qint64(204);
    // A dotted version alone gives no level, even though its last part is a build number. The word
    // has to be there.
    QTest::newRow("version without build") << u"Microsoft Windows [Version 10.0.22631]"_s << qint64(-1);
    QTest::newRow("distribution name") << u"Debian GNU/Linux 12 (bookworm)"_s << qint64(-1);
    QTest::newRow("build too large") << u"Build 99999999999999999999"_s << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
}

void TestPublicUpdateService::detectOsLevel()
{
    QFETCH(QString, text);
    QFETCH(qint64, level);
    const std::optional<qint64> detected = PublicUpdateService::detectOsLevel(text);
    // None is folded into -1 so that one integer column can hold both outcomes.
    QCOMPARE(detected.value_or(-1), level);
}

// The values are JSON text, so strings carry their own quotes and 140 without quotes is a number,
// which is refused.
void TestPublicUpdateService::version_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QList<qint64>>("numbers"); // empty: none

    QTest::newRow("plain") << QByteArray("\"1.4.0\"") << QList<qint64> { 1, 4, 0 };
    QTest::newRow("leading zero") << QByteArray("\"01.10.0\"") << QList<qint64> { 1, 10, 0 };
    QTest::newRow("four numbers") << QByteArray("\"1.4.0.1\"") << QList<qint64> {};
    QTest::newRow("suffix") << QByteArray("\"1.4.0+40\"") << QList<qint64> {};
    QTest::newRow("not text") << QByteArray("140") << QList<qint64> {};
    // The two bytes are the UTF-8 form of the Arabic-Indic digit one. A digit test that follows
    // Unicode would accept it, but only 0 to 9 count here.
    QTest::newRow("arabic digits") << QByteArray("\"\xd9\xa1.4.0\"") << QList<qint64> {};
}

void TestPublicUpdateService::version()
{
    QFETCH(QByteArray, value);
    QFETCH(QList<qint64>, numbers);
    const auto parsed = PublicUpdateService::_version(*json::parse(value));
    QCOMPARE(parsed ? QList<qint64>(parsed->begin(), parsed->end()) : QList<qint64> {}, numbers);
}

// A site is a host with an optional port and nothing else. Accepted names come back in one form,
// in lower case and without the default port, so they can be compared as text.
void TestPublicUpdateService::site_data()
{
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("expected"); // empty: refused

    QTest::newRow("host") << u"oakharbor.app"_s << u"oakharbor.app"_s;
    QTest::newRow("capitals and a port") << u"Updates.Example.net:8443"_s << u"updates.example.net:8443"_s;
    QTest::newRow("port 443") << u"oakharbor.app:443"_s << u"oakharbor.app"_s;
    QTest::newRow("ipv6") << u"[::1]:8443"_s << u"[::1]:8443"_s;
    QTest::newRow("scheme") << u"https://oakharbor.app"_s << QString();
    QTest::newRow("path") << u"oakharbor.app/mirror"_s << QString();
    QTest::newRow("user") << u"me@oakharbor.app"_s << QString();
    QTest::newRow("query") << u"oakharbor.app?x"_s << QString();
    QTest::newRow("port too large") << u"oakharbor.app:99999"_s << QString();
    QTest::newRow("blank") << u"oak harbor.app"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestPublicUpdateService::site()
{
    QFETCH(QString, authority);
    QFETCH(QString, expected);
    const std::optional<UpdateSite> site = UpdateSite::fromAuthority(authority);
    QCOMPARE(site ? site->authority() : QString(), expected);
    if (site) {
        QCOMPARE(site->manifestUrl().toString(), u"https://"_s + expected + u"/releases/oakharbor.json"_s);
        QCOMPARE(site->downloadPage(u"linux"_s, u"1.4.0"_s).toString(),
            u"https://"_s + expected + u"/download?platform=linux&version=1.4.0#linux"_s);
    }
}

// The build's site, unless the environment names another; a bad name is not silently replaced.
void TestPublicUpdateService::siteFromEnvironment()
{
    // The environment belongs to the whole process, and a failing QCOMPARE returns early. The
    // guard removes the variable on that path too, so the value can't reach later tests.
    const auto restore = qScopeGuard([] { qunsetenv("OAKHARBOR_UPDATE_HOST"); });
    qunsetenv("OAKHARBOR_UPDATE_HOST");
    QCOMPARE(UpdateSite::configured()->authority(), QStringLiteral(OAKHARBOR_UPDATE_HOST));
    // A variable that is set but empty counts as not set and gives the build's site, unlike the
    // malformed name at the end.
    qputenv("OAKHARBOR_UPDATE_HOST", "");
    QCOMPARE(UpdateSite::configured()->authority(), QStringLiteral(OAKHARBOR_UPDATE_HOST));
    qputenv("OAKHARBOR_UPDATE_HOST", "127.0.0.1:8443");
    QCOMPARE(UpdateSite::configured()->authority(), u"127.0.0.1:8443"_s);
    qputenv("OAKHARBOR_UPDATE_HOST", "https://mirror.example/");
    QVERIFY(!UpdateSite::configured());
}

void TestPublicUpdateService::fetch_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<UpdateStatus>("expected");
    using enum UpdateStatus;

    QTest::newRow("manifest") << u"manifest"_s << available;
    QTest::newRow("404") << u"404"_s << unavailable;
    QTest::newRow("301 to the manifest") << u"301"_s << unavailable;
    // The size limit includes 65536 bytes and holds in both forms: with a length in the head, and
    // without one, where the size shows only as the body arrives.
    QTest::newRow("65536 bytes without length") << u"65536 unannounced"_s << available;
    QTest::newRow("65537 bytes without length") << u"65537 unannounced"_s << unavailable;
    QTest::newRow("65536 bytes announced") << u"65536 announced"_s << available;
    QTest::newRow("65537 bytes announced") << u"65537 announced"_s << unavailable;
    QTest::newRow("more announced than sent") << u"overstated"_s << unavailable;
    QTest::newRow("invalid UTF-8 in a string") << u"latin1"_s << unavailable;
    QTest::newRow("byte order mark") << u"bom"_s << unavailable;
    QTest::newRow("not JSON") << u"html"_s << unavailable;
    QTest::newRow("head after the limit") << u"late head"_s << unavailable;
    QTest::newRow("body after the limit") << u"late body"_s << unavailable;
    QTest::newRow("untrusted certificate") << u"untrusted"_s << unavailable;
    QTest::newRow("nobody listening") << u"closed"_s << unavailable;
}

// One real request per row, over HTTPS on loopback. The time limit is one second here.
void TestPublicUpdateService::fetch()
{
    QFETCH(QString, kind);
    QFETCH(UpdateStatus, expected);

    // Held by pointer so that the "closed" row can destroy it before the request is made.
    auto server = std::make_unique<ManifestServer>();
    QVERIFY(server->start());
    const QString site = server->authority();
    const QByteArray manifest = QByteArray::fromStdString(sampleManifest(site).dump());
    // The responder captures by reference, so it may run only while this function's variables
    // exist.
    server->setResponder([&](const QByteArray &) {
        if (kind == u"manifest")
            return ManifestServer::answer(200, manifest);
        if (kind == u"404")
            return ManifestServer::answer(404, manifest);
        if (kind == u"301")
            return ManifestServer::answer(301, {}, true, "Location: /releases/oakharbor-v2.json\r\n");
        if (kind.startsWith(u"6553")) {
            // The kind starts with the size and ends with the form. The test below is for
            // "unannounced" because "announced" is the end of both words.
            const qsizetype size = kind.startsWith(u"65536") ? 65'536 : 65'537;
            return ManifestServer::answer(200, manifestOfSize(site, size), !kind.endsWith(u"unannounced"));
        }
        if (kind == u"overstated") {
            // Built without a length of its own, then given one that is 10 bytes more than the
            // body. The part received is a complete manifest, and it must still be refused.
            ManifestServer::Answer answer = ManifestServer::answer(200, manifest, false);
            answer.head += "Content-Length: " + QByteArray::number(manifest.size() + 10) + "\r\n";
            return answer;
        }
        if (kind == u"latin1")
            return ManifestServer::answer(200, QByteArray(manifest).replace("Faster", "R\xe9ponse"));
        if (kind == u"bom")
            return ManifestServer::answer(200, "\xEF\xBB\xBF" + manifest);
        if (kind == u"html")
            return ManifestServer::answer(200, "<html>maintenance</html>");
        // Kinds not handled above get the good manifest here. The two late ones hold back the head
        // or the body for 2000 ms, twice the service's limit of one second.
        ManifestServer::Answer late = ManifestServer::answer(200, manifest);
        if (kind == u"late head")
            late.headDelayMs = 2000;
        else if (kind == u"late body")
            late.bodyDelayMs = 2000;
        return late;
    });
    if (kind == u"untrusted")
        QSslConfiguration::setDefaultConfiguration(QSslConfiguration());
    if (kind == u"closed")
        server.reset();

    FixedPackage package;
    PublicUpdateService::Options options;
    options.site = UpdateSite::fromAuthority(site);
    options.timeout = 1s;
    // The options hold a plain pointer, so the package must outlive the service. Declared earlier,
    // it is destroyed later; the client is too.
    options.package = &package;
    HttpClient client;
    PublicUpdateService service(client, options);
    // A late answer would be a good manifest: only the limit makes it unavailable.
    const UpdateCheck result = QCoro::waitFor(service.check());
    QCOMPARE(updateStatusName(result.status), updateStatusName(expected));

    // With "closed" there is no server left to ask, and with "untrusted" the connection fails
    // before a request is sent.
    if (server && kind != u"untrusted") {
        // One GET of the manifest that asks for JSON; a redirect is not followed. Header names
        // in any case: Qt 6.8 sends them in lower case.
        QCOMPARE(server->requestCount(), 1);
        const QByteArray request = server->requests().first();
        QVERIFY(request.startsWith("GET /releases/oakharbor.json HTTP/1.1\r\n"));
        QVERIFY(request.toLower().contains("\r\naccept: application/json\r\n"));
    }
    // Rows that expect an available update also show that the page leads to the site that was
    // asked, not to the program's usual one.
    if (result.update)
        QCOMPARE(result.update->downloadPage.host(), u"127.0.0.1"_s);
}

// The guiless main sets up a core application, which the network code needs for its events,
// without needing a display.
QTEST_GUILESS_MAIN(TestPublicUpdateService)
#include "tst_public_update_service.moc"
