/*
 * Checks the core helpers against real files, file modes and a running event loop. Most tests are
 * a pair of slots: the one ending in _data fills a table, and Qt Test runs its namesake once per
 * row, which fetches the columns by name. The file tests build a scene in a fresh temporary folder
 * and then look at the disk itself for bytes, modes and leftover entries. The coroutine tests
 * start a task, end the dialog or service it waits on, and let the event loop deliver the
 * resumption.
 */
#include "core/dialog_host.h"
#include "core/durable_file.h"
#include "core/prompt_service.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/secret_bytes.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Permission bits of the entry, with the set-id and sticky bits included. stat follows a link, so
// a link reports its target's mode. A path that cannot be read gives 0, which no test here expects
// as a mode, so it shows up as a mismatch.
mode_t modeOf(const QString &path)
{
    struct stat info
    { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

mode_t currentUmask()
{
    // The umask can only be read by setting it, so it is set to 0 and put back at once. Files
    // created by another thread between the two calls would be made without a mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, and a failed
    // comparison then prints it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Creates or overwrites a file with an exact mode. The check macros return from the function on
// failure, which is why this helper returns void.
void writePlain(const QString &path, const QByteArray &data, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    // Closing flushes the buffered bytes, so the file is complete on disk before its mode changes.
    file.close();
    // The mode of a newly created file has passed through the umask, so chmod sets the one the
    // test asked for.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// Registers the enum as a metatype, so it can be a column of a test table and be read back with
// QFETCH.
Q_DECLARE_METATYPE(FileAccess)
Q_DECLARE_METATYPE(ExistingFolder)

class TestCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the tests through the meta-object and runs these private slots in the order
    // they are declared.
    void idsStrictlyIncrease();
    void secretBytesEquality_data();
    void secretBytesEquality();
    void secretBytesOwnership();
    void wipeLeavesOtherCopies();
    void replaceFile_data();
    void replaceFile();
    void replaceFileFailures_data();
    void replaceFileFailures();
    void replaceFileAmongPlantedEntries_data();
    void replaceFileAmongPlantedEntries();
    void ownerOnlyFolders_data();
    void ownerOnlyFolders();
    void entryExistsSeesTheLinkItself_data();
    void entryExistsSeesTheLinkItself();
    void quietCleanUp();
    void jsonRejectsBadText_data();
    void jsonRejectsBadText();
    void jsonDumpIsCompactAndOrdered_data();
    void jsonDumpIsCompactAndOrdered();
    void jsonDumpOfBuiltValues();
    void dialogShowEnds_data();
    void dialogShowEnds();
    void promptEndsWithItsService();
};

// The process-wide "last id" is shared with every other id made here, so the clock starts
// far beyond any real time.
void TestCore::idsStrictlyIncrease()
{
    // In microseconds: 4,000,000,000 seconds after the epoch, near the end of the 21st century.
    const qint64 start = 4'000'000'000'000'000;
    ManualClock clock(start);

    QCOMPARE(newId(clock).toLongLong(), start);
    // The clock stands still: each id is one microsecond past the last.
    QCOMPARE(newId(clock).toLongLong(), start + 1);
    QCOMPARE(newId(clock).toLongLong(), start + 2);
    // The clock goes back (a time zone or NTP step): ids still never repeat.
    clock.setMicros(start - 5'000'000);
    // The last id is start + 2 and the clock reads start - 5,000,000, so the last id plus one
    // wins.
    QCOMPARE(newId(clock).toLongLong(), start + 3);
    // Once the clock is ahead again, the id is the time.
    clock.advanceMillis(10'000);
    // 10,000 ms are 10,000,000 microseconds: start - 5,000,000 + 10,000,000 = start + 5,000,000,
    // which is past start + 3.
    QCOMPARE(newId(clock).toLongLong(), start + 5'000'000);

    QStringList ids;
    // The clock is not moved in this loop, so the ids differ only by the increment. Comparing
    // neighbours is enough: a strictly rising list holds no duplicates.
    for (int i = 0; i < 1000; ++i)
        ids.append(newId(clock));
    for (qsizetype i = 1; i < ids.size(); ++i)
        QVERIFY2(ids[i].toLongLong() > ids[i - 1].toLongLong(), qPrintable(ids[i]));
}

void TestCore::secretBytesEquality_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<bool>("equal");

    // The length is given because the text holds a zero byte: 3 + 1 + 5 = 9. Without it the array
    // would end at the zero and hold just "k3y".
    QTest::newRow("same bytes") << QByteArray("k3y\0bytes", 9) << QByteArray("k3y\0bytes", 9) << true;
    // The arrays differ in their last byte, behind the zero, so a comparison that stops at a zero
    // byte would wrongly call them equal.
    QTest::newRow("differs after a zero byte")
        << QByteArray("k3y\0bytes", 9) << QByteArray("k3y\0bytez", 9) << false;
    // This row and the next put the extra byte on either side, so a comparison over the length of
    // just one operand fails in one of them.
    QTest::newRow("prefix") << QByteArray("k3y") << QByteArray("k3y!") << false;
    QTest::newRow("longer") << QByteArray("k3y!") << QByteArray("k3y") << false;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("empty against bytes") << QByteArray() << QByteArray("x") << false;
}

void TestCore::secretBytesEquality()
{
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, other);
    QFETCH(bool, equal);

    const SecretBytes bytes(secret);
    QCOMPARE(bytes.size(), std::size_t(secret.size()));
    QCOMPARE(bytes.view(), QByteArrayView(secret));
    QCOMPARE(bytes.equals(other), equal);
}

void TestCore::secretBytesOwnership()
{
    SecretBytes original = SecretBytes::fromUtf8(u"pässwörd"_s);
    // The expected bytes are spelled out as UTF-8: ä is C3 A4 and ö is C3 B6, which makes ten
    // bytes for eight characters.
    QVERIFY(original.equals("p\xc3\xa4ssw\xc3\xb6rd"));

    const SecretBytes copy = original.clone();
    // A clone has a buffer of its own. The write below goes through the original's pointer and
    // must not show in the copy.
    QVERIFY(copy.data() != original.data());
    original.data()[0] = 'P';
    QVERIFY(copy.equals("p\xc3\xa4ssw\xc3\xb6rd"));

    SecretBytes moved(std::move(original));
    // Reading the moved-from object is intended: a move must leave it empty with a null pointer,
    // so that the secret has one owner.
    QVERIFY(original.isEmpty());
    QCOMPARE(original.size(), std::size_t(0));
    QCOMPARE(original.data(), nullptr);
    QCOMPARE(moved.view().front(), 'P');

    // The target already holds bytes here, so the move assignment has to replace them. The clone,
    // still unchanged, supplies the expected size.
    SecretBytes target(QByteArrayView("old contents"));
    target = std::move(moved);
    QVERIFY(moved.isEmpty());
    QCOMPARE(target.size(), copy.size());
    QCOMPARE(target.view().front(), 'P');

    target.clear();
    QVERIFY(target.isEmpty());
    QCOMPARE(target.data(), nullptr);

    const SecretBytes first = SecretBytes::random(32);
    const SecretBytes second = SecretBytes::random(32);
    QCOMPARE(first.size(), std::size_t(32));
    // Two random buffers of 32 bytes agree with a chance of 1 in 2^256. The comparison with zeros
    // catches a buffer that was allocated but not filled.
    QVERIFY(!first.equals(second.view()));
    QVERIFY(!first.equals(QByteArray(32, '\0')));
}

// wipe() zeroes the caller's buffer only: a copy sharing the data keeps its bytes.
void TestCore::wipeLeavesOtherCopies()
{
    QByteArray secret("token-123");
    // Copies of a QByteArray share one block until one of them is modified. Zeroing that block in
    // place, without detaching first, would also destroy the bytes seen through this copy. QString
    // behaves the same way.
    const QByteArray shared = secret;
    wipe(secret);
    QVERIFY(secret.isEmpty());
    QCOMPARE(shared, QByteArray("token-123"));

    QString text = u"token-456"_s;
    const QString sharedText = text;
    wipe(text);
    QVERIFY(text.isEmpty());
    QCOMPARE(sharedText, u"token-456"_s);

    // A std::string does not share its data with copies, so there is only the emptied string to
    // check.
    std::string standard = "token-789";
    wipe(standard);
    QVERIFY(standard.empty());
}

void TestCore::replaceFile_data()
{
    QTest::addColumn<bool>("existed");
    QTest::addColumn<FileAccess>("access");

    QTest::newRow("new, owner only") << false << FileAccess::OwnerOnly;
    // A file that starts as 0644 shows whether the new mode comes from the requested access or is
    // carried over from the old file.
    QTest::newRow("existing 0644, owner only") << true << FileAccess::OwnerOnly;
    QTest::newRow("new, default") << false << FileAccess::Default;
    QTest::newRow("existing 0644, default") << true << FileAccess::Default;
}

void TestCore::replaceFile()
{
    QFETCH(bool, existed);
    QFETCH(FileAccess, access);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"vault.dat"_s);
    // The old content is the longer one, so an overwrite in place without truncation would leave a
    // tail that the comparison below finds.
    if (existed)
        writePlain(path, "old content that is longer than the new one", 0644);

    // The content has a zero byte in the middle (3 + 1 + 7 = 11), so it must be written by length
    // and not as a C string.
    const QByteArray data("new\0content", 11);
    durable::replaceFile(path, data, access);

    QCOMPARE(readFile(path), data);
    // Hidden and system entries are listed too, so a temporary file left beside the target is
    // noticed under whatever name it has.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList { u"vault.dat"_s });
    // Default access follows the umask like an ordinary new file: 022 gives 0644 and 077 gives
    // 0600. Owner-only access is 0600 under either.
    const mode_t expected = access == FileAccess::OwnerOnly ? 0600 : (0666 & ~currentUmask());
    QCOMPARE(modeOf(path), expected);
}

void TestCore::replaceFileFailures_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<int>("errorNumber");

    QTest::newRow("directory missing") << u"missing directory"_s << ENOENT;
    // The target is a directory: the rename fails and the temporary file must not stay behind.
    QTest::newRow("target is a directory") << u"target is a directory"_s << EISDIR;
}

void TestCore::replaceFileFailures()
{
    QFETCH(QString, obstacle);
    QFETCH(int, errorNumber);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(u"settings.json"_s);
    const QByteArray old("{\"old\":true}");
    // In this case the parent folder "absent" does not exist, so no file can be created next to
    // the target.
    if (obstacle == "missing directory"_L1) {
        path = dir.filePath(u"absent/settings.json"_s);
    } else {
        QVERIFY(QDir(dir.path()).mkdir(u"settings.json"_s));
        QVERIFY(QDir(dir.path()).mkdir(u"settings.json/child"_s));
    }

    // The call must throw a FileError that carries the errno of the failed step. QFAIL is reached
    // only when it returns normally.
    try {
        durable::replaceFile(path, "{\"new\":true}", FileAccess::OwnerOnly);
        QFAIL("replaceFile succeeded");
    } catch (const FileError &error) {
        QCOMPARE(error.errorNumber(), errorNumber);
        // The message has to name the file, since the error number alone does not tell which save
        // failed.
        QVERIFY2(QString::fromUtf8(error.what()).contains(u"settings.json"_s), error.what());
    }

    if (obstacle == "missing directory"_L1) {
        QVERIFY(!QFileInfo::exists(path));
    } else {
        QVERIFY(QFileInfo(path).isDir());
        // The name filter leaves out the settings.json folder, which rightly stays, so the list
        // must be empty.
        QCOMPARE(QDir(dir.path()).entryList({ u"*.tmp"_s }, QDir::AllEntries | QDir::Hidden | QDir::System),
            QStringList());
    }
}

void TestCore::replaceFileAmongPlantedEntries_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<FileAccess>("access");
    QTest::addColumn<bool>("keepOwner");

    // What another user who can write into the folder leaves there before the save: a link at
    // the name earlier versions used, a link to a file that does not exist yet (the write would
    // create it), links at names that look like the random ones, and a directory.
    for (const QString &planted : { u"link at the fixed name"_s, u"dangling link at the fixed name"_s,
             u"links at random-looking names"_s, u"directory at the fixed name"_s }) {
        // Four planted scenes times three ways to save give twelve rows, each with a name of its
        // own.
        QTest::addRow("%s, owner only", qPrintable(planted)) << planted << FileAccess::OwnerOnly << false;
        QTest::addRow("%s, default", qPrintable(planted)) << planted << FileAccess::Default << false;
        QTest::addRow("%s, owner kept", qPrintable(planted)) << planted << FileAccess::Default << true;
    }
}

// Nothing planted beside the file is followed or reused: the victim's file keeps its bytes and
// its mode, no file appears where a dangling link points, the planted entries stay as they were,
// and the file itself gets the new content with the mode it should have.
void TestCore::replaceFileAmongPlantedEntries()
{
    QFETCH(QString, planted);
    QFETCH(FileAccess, access);
    QFETCH(bool, keepOwner);

    QTemporaryDir dir;
    // The link targets live in a second folder, so the listing of the first one shows just the
    // file and what was planted beside it.
    QTemporaryDir elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    const QString path = dir.filePath(u"services.yaml"_s);
    const QString victim = elsewhere.filePath(u"victim"_s);
    const QString absent = elsewhere.filePath(u"created-through-the-link"_s);
    writePlain(victim, "the victim's own file", 0600);
    // 0640 differs from 0600 and, under the common umask 022, from 0644, so a kept mode can be
    // told from a newly chosen one.
    writePlain(path, "old content", 0640);
    // Root may give the file away: the new one must then go to the same owner.
    constexpr uid_t otherUser = 65534;
    // Giving a file to another user needs the right to do so, root on Linux. Without it the "owner
    // kept" rows end here as failures.
    if (keepOwner)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), otherUser, otherUser), 0);

    QStringList plantedNames;
    if (planted == u"links at random-looking names"_s) {
        // The unsigned product wraps modulo 2^64. As the factor is odd, the 64 products all
        // differ, and so do their base 36 names; index 0 gives "services.yaml.0.tmp". With the
        // fixed name added below, 65 links are planted.
        for (int index = 0; index < 64; ++index)
            plantedNames.append(u"services.yaml."_s + QString::number(quint64(index) * 0x9e3779b97f4a7c15ULL, 36)
                + u".tmp"_s);
        plantedNames.append(u"services.yaml.tmp"_s);
    } else {
        plantedNames.append(u"services.yaml.tmp"_s);
    }
    for (const QString &name : std::as_const(plantedNames)) {
        const QString at = dir.filePath(name);
        if (planted == u"directory at the fixed name"_s)
            QVERIFY(QDir().mkdir(at));
        else
            QVERIFY(QFile::link(planted.startsWith(u"dangling"_s) ? absent : victim, at));
    }

    // The ownership is read while the old file is still in place, since arguments are evaluated
    // before the call. The other rows pass no ownership and leave the mode to the access.
    durable::replaceFile(path, "new content", access, keepOwner ? durable::ownershipOf(path) : std::nullopt);

    QCOMPARE(readFile(victim), QByteArray("the victim's own file"));
    QCOMPARE(modeOf(victim), mode_t(0600));
    QVERIFY(!durable::entryExists(absent));
    QCOMPARE(readFile(path), QByteArray("new content"));
    // The path must be a plain file of its own, not one of the links moved into place.
    QVERIFY(!QFileInfo(path).isSymLink());
    mode_t expected = access == FileAccess::OwnerOnly ? 0600 : (0666 & ~currentUmask());
    // With the owner kept, the old mode 0640 is kept as well and takes the place of the one
    // derived from the access.
    if (keepOwner) {
        expected = 0640;
        QCOMPARE(QFileInfo(path).ownerId(), otherUser);
    }
    QCOMPARE(modeOf(path), expected);
    // The listing must match exactly: an extra name would be a leftover temporary file, a lacking
    // one a planted entry that was removed.
    QStringList expectedEntries = plantedNames;
    expectedEntries.append(u"services.yaml"_s);
    expectedEntries.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                 QDir::Name),
        expectedEntries);
    for (const QString &name : std::as_const(plantedNames))
        QCOMPARE(QFileInfo(dir.filePath(name)).isSymLink(), planted != u"directory at the fixed name"_s);
}

void TestCore::ownerOnlyFolders_data()
{
    QTest::addColumn<QString>("before"); // "missing", or the mode of a folder that exists
    QTest::addColumn<ExistingFolder>("existing");
    QTest::addColumn<int>("expected");

    QTest::newRow("made with its parents") << u"missing"_s << ExistingFolder::Keep << 0700;
    QTest::newRow("open folder tightened") << u"0755"_s << ExistingFolder::Tighten << 0700;
    QTest::newRow("group-readable folder tightened") << u"0750"_s << ExistingFolder::Tighten << 0700;
    QTest::newRow("open folder kept") << u"0755"_s << ExistingFolder::Keep << 0755;
    QTest::newRow("private folder kept") << u"0700"_s << ExistingFolder::Tighten << 0700;
}

void TestCore::ownerOnlyFolders()
{
    QFETCH(QString, before);
    QFETCH(ExistingFolder, existing);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString parent = dir.filePath(u"parent"_s);
    const QString folder = parent + u"/data"_s;
    if (before != u"missing") {
        QVERIFY(QDir().mkpath(folder));
        // The text is read in base 8: "0755" becomes 7 * 64 + 5 * 8 + 5 = 493, the same number as
        // the literal 0755.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(before.toInt(nullptr, 8))), 0);
    }

    QVERIFY(durable::makeOwnerOnlyFolder(folder, existing));
    QCOMPARE(modeOf(folder), mode_t(expected));
    // Parents made on the way must be private too. One that existed before is not checked, as
    // mkpath gave it whatever the umask allows.
    if (before == u"missing")
        QCOMPARE(modeOf(parent), mode_t(0700));

    // A file where the folder should be is no folder.
    writePlain(dir.filePath(u"file"_s), "x", 0600);
    // These two calls put a file first in the folder's own place and then in the place of its
    // parent.
    QVERIFY(!durable::makeOwnerOnlyFolder(dir.filePath(u"file"_s), existing));
    QVERIFY(!durable::makeOwnerOnlyFolder(dir.filePath(u"file/data"_s), existing));
}

void TestCore::entryExistsSeesTheLinkItself_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exists");

    // This kind matches no branch of the test, so the path stays empty.
    QTest::newRow("nothing") << u"nothing"_s << false;
    QTest::newRow("file") << u"file"_s << true;
    QTest::newRow("folder") << u"folder"_s << true;
    // A save keeps what stood at the vault's path as its backup, even a link whose target is gone.
    QTest::newRow("link to nothing") << u"dangling link"_s << true;
}

void TestCore::entryExistsSeesTheLinkItself()
{
    QFETCH(QString, kind);
    QFETCH(bool, exists);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"entry"_s);
    if (kind == u"file")
        writePlain(path, "x", 0600);
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == u"dangling link")
        QVERIFY(QFile::link(dir.filePath(u"gone"_s), path));

    // A check that follows links, as QFile::exists does, would report false for the dangling one.
    QCOMPARE(durable::entryExists(path), exists);
}

void TestCore::quietCleanUp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"vault.dat.bak"_s);
    // The file starts out readable by others, so the change to 0600 is visible.
    writePlain(path, "older secrets", 0644);

    durable::restrictToOwnerQuietly(path);
    QCOMPARE(modeOf(path), mode_t(0600));
    durable::renameQuietly(path, dir.filePath(u"vault.dat"_s));
    QCOMPARE(readFile(dir.filePath(u"vault.dat"_s)), QByteArray("older secrets"));
    durable::removeQuietly(dir.filePath(u"vault.dat"_s));
    QVERIFY(!durable::entryExists(dir.filePath(u"vault.dat"_s)));

    // Nothing there: each step is tried and gives up without a word.
    durable::removeQuietly(path);
    durable::renameQuietly(path, dir.filePath(u"elsewhere"_s));
    durable::restrictToOwnerQuietly(path);
    // Neither the clean-up nor the failed attempts may leave or create anything, such as the name
    // "elsewhere".
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

void TestCore::jsonRejectsBadText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << QByteArray("  \n");
    QTest::newRow("open object") << QByteArray("{");
    QTest::newRow("missing value") << QByteArray(R"({"a":})");
    QTest::newRow("trailing comma") << QByteArray("[1,2,]");
    QTest::newRow("single quotes") << QByteArray("{'a':1}");
    QTest::newRow("bare word") << QByteArray("nul");
    QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)");
    QTest::newRow("two documents") << QByteArray("{} {}");
    // The byte 0xFF does not occur in UTF-8, so the string is invalid although its quotes match.
    QTest::newRow("invalid UTF-8") << QByteArray("\"\xff\"");
    QTest::newRow("NaN") << QByteArray("NaN");
}

void TestCore::jsonRejectsBadText()
{
    QFETCH(QByteArray, text);
    std::optional<OrderedJson> parsed;
    // Bad text must come back as an empty optional. An exception would also mean a rejection, but
    // it breaks that contract, so it is reported as a failure.
    try {
        parsed = json::parse(text);
    } catch (const std::exception &error) {
        QFAIL(error.what());
    }
    QVERIFY(!parsed.has_value());
}

void TestCore::jsonDumpIsCompactAndOrdered_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("dumped");

    // The names are not in alphabetical order, so an object that sorts its members would give a,
    // m, z and fail.
    QTest::newRow("member order kept")
        << QByteArray(R"({"z":1,"a":2,"m":3})") << QByteArray(R"({"z":1,"a":2,"m":3})");
    QTest::newRow("blanks dropped") << QByteArray("{ \"b\" : [ 1 , 2 ] ,\n \"a\" : { } }")
                                    << QByteArray(R"({"b":[1,2],"a":{}})");
    // 1 and 1.0 must stay apart. The last number is 2^64 - 1: too large for a signed 64-bit
    // integer, and a double would round it.
    QTest::newRow("number types kept") << QByteArray(R"([1,1.0,-3,1.5e300,18446744073709551615])")
                                       << QByteArray(R"([1,1.0,-3,1.5e+300,18446744073709551615])");
    // The first string becomes C3 A9 around a plain t. The second is a surrogate pair that must
    // join into one character of four bytes, F0 9F 98 80.
    QTest::newRow("unicode as UTF-8") << QByteArray(R"(["\u00e9t\u00e9","\ud83d\ude00"])")
                                      << QByteArray("[\"\xc3\xa9t\xc3\xa9\",\"\xf0\x9f\x98\x80\"]");
    QTest::newRow("escapes") << QByteArray(R"({"q":"a\"b\\c\nd"})") << QByteArray(R"({"q":"a\"b\\c\nd"})");
    QTest::newRow("literals") << QByteArray("[true,false,null]") << QByteArray("[true,false,null]");
}

void TestCore::jsonDumpIsCompactAndOrdered()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, dumped);

    const std::optional<OrderedJson> parsed = json::parse(input);
    QVERIFY(parsed.has_value());
    QCOMPARE(json::dump(*parsed), dumped);
    QCOMPARE(json::dumpString(*parsed), QString::fromUtf8(dumped));
}

// Values built in code keep insertion order, and text that is not UTF-8 is replaced rather
// than thrown on in the middle of a save.
void TestCore::jsonDumpOfBuiltValues()
{
    OrderedJson value;
    value["version"] = 2;
    value["name"] = "box";
    // The stray byte 0xFF must come out as U+FFFD, which is EF BF BD in UTF-8.
    value["bytes"] = std::string("a\xff");
    value["list"] = OrderedJson::array({ 1, "two" });
    QCOMPARE(json::dump(value),
        QByteArray("{\"version\":2,\"name\":\"box\",\"bytes\":\"a\xef\xbf\xbd\",\"list\":[1,\"two\"]}"));
}

void TestCore::dialogShowEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("the dialog closes") << u"close"_s;
    QTest::newRow("the dialog is deleted") << u"delete dialog"_s;
    QTest::newRow("the host is deleted") << u"delete host"_s;
}

// However the dialog ends, the coroutine that showed it resumes, once, and a host deleted under
// it is not touched afterwards (a sanitized build reports that).
void TestCore::dialogShowEnds()
{
    QFETCH(QString, ending);
    auto host = std::make_unique<DialogHost>();
    auto dialog = std::make_unique<DialogController>();
    int resumed = 0;
    // The lambda captures nothing: it is a temporary and gone after this statement, while the
    // coroutine lives on. Parameters are kept in the coroutine's own frame, and the referenced
    // counter belongs to the test.
    const auto showing = [](DialogHost *host, DialogController *dialog, int &resumed) -> QCoro::Task<> {
        co_await host->show(dialog);
        ++resumed;
    }(host.get(), dialog.get(), resumed);
    // A QCoro task starts running when it is called, so the dialog is already listed here, before
    // any event is processed.
    QCOMPARE(host->open(), QList<DialogController *> { dialog.get() });
    QCOMPARE(resumed, 0);

    if (ending == u"close")
        dialog->close();
    else if (ending == u"delete dialog")
        dialog.reset();
    else
        host.reset();
    // The resumption may come from the event loop, so this check keeps processing events until the
    // counter matches or the time runs out.
    QTRY_COMPARE(resumed, 1);
    if (host)
        QVERIFY(host->open().isEmpty());
    // One more round of events gives a second resumption the chance to show itself.
    QCoreApplication::processEvents();
    QCOMPARE(resumed, 1);
}

// A question still open when its service goes (the window closing) counts as dismissed.
void TestCore::promptEndsWithItsService()
{
    auto prompts = std::make_unique<PromptService>();
    std::optional<bool> answer;
    // As with the dialog, pointer and reference are passed as parameters because the lambda ends
    // before the coroutine does.
    const auto asking = [](PromptService *prompts, std::optional<bool> &answer) -> QCoro::Task<> {
        answer = co_await prompts->confirm({});
    }(prompts.get(), answer);
    // The question must still be open here. Otherwise the answer checked below would not come from
    // the service going away.
    QVERIFY(!answer);
    prompts.reset();
    QTRY_VERIFY(answer);
    QCOMPARE(*answer, false);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
