// A save that runs out of space fails with the file error and leaves the previous vault to open.
// Two ways to run out: a file size limit (RLIMIT_FSIZE) in a helper process, which works for any
// user, and a real full tmpfs, which needs the right to mount (skipped without it).
#include "core/durable_file.h"
#include "vault/vault_repository.h"
#include "vault_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

const QString password = u"full disk password"_s;

// True only for a normal exit with code 0 within ten seconds. A program that cannot be started
// also gives false, so a missing `mount` ends in the skip below instead of a failure.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Writes to `directory` until no byte more fits.
void fill(const QString &directory)
{
    // Unbuffered, so each write reaches the file system and a lack of space shows in its return
    // value. With Qt's buffer, writes would succeed in memory first. The file stays behind and
    // keeps the space taken.
    QFile filler(QDir(directory).filePath(u"filler"_s));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) > 0) { }
}

} // namespace

class TestVaultFullDisk : public QObject
{
    Q_OBJECT

    QTemporaryDir _source;
    // The bytes of a vault with one credential, made once; each row starts from its own copy.
    QByteArray _vaultText;
    QByteArray _key;

private Q_SLOTS:
    void initTestCase()
    {
        const VaultRepository repository([this] { return _source.path(); });
        VaultSession session = awaitBlocking(repository.create(password));
        session.data.credentials.append(
            { u"1"_s, u"Router"_s, u"http://192.168.1.1"_s, u"admin"_s, u"before the disk filled"_s, {} });
        awaitBlocking(repository.save(session));
        _vaultText = readBytes(_source.filePath(VaultRepository::fileName));
        _key = session.key.view().toByteArray();
    }

    void saveIntoAFullFileSystem_data()
    {
        QTest::addColumn<bool>("tmpfs");
        QTest::newRow("file size limit") << false;
        QTest::newRow("full tmpfs") << true;
    }

    void saveIntoAFullFileSystem()
    {
        QFETCH(bool, tmpfs);
        QTemporaryDir dir;
        const QString vault = dir.filePath(VaultRepository::fileName);
        const VaultRepository repository([&dir] { return dir.path(); });
        bool mounted = false;
        // Declared after `dir`, so it runs before the folder is removed, which a live mount would
        // prevent. It also covers the early returns of the test macros, and reads `mounted` by
        // reference because the mount comes later.
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                run(u"umount"_s, { dir.path() });
        });
        if (tmpfs) {
            mounted = run(u"mount"_s,
                { u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=128k,mode=0700"_s, u"tmpfs"_s, dir.path() });
            if (!mounted)
                QSKIP("mounting a tmpfs is not allowed here");
        }
        // Has to come after the mount, which would hide the file, and before the filling, which
        // leaves no room for it.
        QVERIFY(writeBytes(vault, _vaultText));

        // Stays 0 when the save throws no FileError, so a save that wrongly succeeds fails the
        // comparison.
        int errorNumber = 0;
        if (tmpfs) {
            fill(dir.path());
            VaultSession session = awaitBlocking(repository.unlockWithSecretKey(_key));
            session.data.credentials.append(
                { u"2"_s, u"NAS"_s, u"https://nas.local"_s, u"me"_s, QString(8192, u'n'), {} });
            try {
                awaitBlocking(repository.save(session));
            } catch (const FileError &error) {
                errorNumber = error.errorNumber();
            }
            QCOMPARE(errorNumber, ENOSPC);
        } else {
            QProcess helper;
            // The limit is 64 bytes above the present vault: 1000 bytes would give 1064.
            helper.start(QStringLiteral(OAK_VAULT_SAVE_HELPER),
                { u"limited"_s, dir.path(), QString::number(_vaultText.size() + 64) });
            helper.write(_key.toHex() + '\n');
            QVERIFY(helper.waitForFinished(30000));
            const QByteArray output = helper.readAllStandardOutput().trimmed();
            // Writing past a file size limit gives EFBIG, where a full file system gives ENOSPC.
            QCOMPARE(output, "FileError " + QByteArray::number(EFBIG));
            QCOMPARE(helper.exitCode(), 0);
        }

        QCOMPARE(readBytes(vault), _vaultText);
        // Without the Hidden filter, a leftover whose name starts with a dot would go unnoticed.
        QCOMPARE(QDir(dir.path()).entryList({ u"*.tmp"_s }, QDir::AllEntries | QDir::Hidden | QDir::System),
            QStringList());
        QVERIFY(!QFileInfo::exists(vault + u".bak"_s));
        const VaultSession reopened = awaitBlocking(repository.unlock(password));
        QCOMPARE(reopened.data.credentials.size(), 1);
        QCOMPARE(reopened.data.credentials.first().password, u"before the disk filled"_s);
    }
};

QTEST_GUILESS_MAIN(TestVaultFullDisk)
#include "tst_vault_full_disk.moc"
