// The vault file on a real disk: format, key derivation, every reading failure, the save
// sequence with its ".bak" and ".tmp" companions, and the order of overlapping saves. Key
// derivations are slow on purpose, so most cases open the file with the key of one vault made
// once for the whole run.
#include "core/durable_file.h"
#include "vault/vault_crypto.h"
#include "vault/vault_repository.h"
#include "vault_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <list>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// JSON written with single quotes, so that it reads without escapes.
QByteArray q(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

// Exactly 12 characters: the shortest password a vault accepts.
const QString password = u"douze-chars!"_s;

const QString unsupported = u"Format du coffre non pris en charge."_s;
const QString corrupt = u"Le coffre local est illisible ou corrompu."_s;
const QString invalidContent = u"Contenu du coffre invalide."_s;
const QString unreadable = u"Le coffre local ne peut pas être lu."_s;
const QString mismatch = u"La clé biométrique ne correspond plus au coffre."_s;

QFile::Permissions ownerOnly()
{
    return QFile::ReadOwner | QFile::WriteOwner;
}

// The permission bits of a file, without the duplicated "user" bits Qt adds.
QFile::Permissions permissions(const QString &path)
{
    return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// A data folder of its own, with the repository that addresses it.
struct Folder
{
    QTemporaryDir dir;
    VaultRepository repository { [this] { return dir.path(); } };

    [[nodiscard]] QString file(const QString &suffix = QString()) const
    {
        return dir.filePath(VaultRepository::fileName + suffix);
    }

    // Temporary files left in the folder (a save leaves none, whether it succeeds or fails).
    [[nodiscard]] QStringList temporaries() const
    {
        return QDir(dir.path()).entryList({ u"*.tmp"_s }, QDir::AllEntries | QDir::Hidden | QDir::System);
    }
};

VaultCredential numbered(int n)
{
    const QString id = QString::number(n);
    return { id, u"Service "_s + id, u"https://s"_s + id + u".example"_s, u"user"_s, u"secret "_s + id, {} };
}

} // namespace

class TestVaultRepository : public QObject
{
    Q_OBJECT

    Folder _created; // made by create() with `password`
    QByteArray _createdText;
    QByteArray _key;
    QByteArray _salt;

    // A file text under the created vault's key and salt holding `plaintext`, encrypted as the
    // repository does it.
    QByteArray encryptedFile(const QByteArray &plaintext) const
    {
        const SecretBytes key(_key);
        const QByteArray nonce(12, '\x07');
        const auto sealed = vaultcrypto::seal(key, nonce, plaintext, vaultcrypto::vaultAssociatedData);
        return encodeVaultFile({ _salt, nonce, sealed.cipherText, sealed.tag });
    }

    // `folder` with the created vault's file, under `suffix`.
    void placeCreated(Folder &folder, const QString &suffix = QString()) const
    {
        QVERIFY(writeBytes(folder.file(suffix), _createdText));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const VaultSession session = awaitBlocking(_created.repository.create(password));
        _key = session.key.view().toByteArray();
        _salt = session.salt;
        _createdText = readBytes(_created.file());
        QCOMPARE(session.data, VaultData());
        QCOMPARE(_key.size(), 32);
        QCOMPARE(_salt.size(), 16);
    }

    void createWritesTheFileFormat()
    {
        const auto file = json::parse(_createdText);
        QVERIFY(file && file->is_object());
        QStringList keys;
        for (const auto &[key, value] : file->items())
            keys.append(QString::fromStdString(key));
        QCOMPARE(keys,
            (QStringList { u"format"_s, u"kdf"_s, u"memoryKiB"_s, u"iterations"_s, u"parallelism"_s,
                u"salt"_s, u"cipher"_s, u"nonce"_s, u"cipherText"_s, u"mac"_s }));
        OrderedJson header = *file;
        for (const char *key : { "salt", "nonce", "cipherText", "mac" })
            header.erase(key);
        QCOMPARE(json::dump(header),
            q("{'format':1,'kdf':'argon2id','memoryKiB':19456,'iterations':2,'parallelism':1,"
              "'cipher':'aes-256-gcm'}"));
        QCOMPARE(
            QByteArray::fromBase64(QByteArray::fromStdString((*file)["salt"].get<std::string>())), _salt);
        // Two-space indentation, exactly as a JSON serializer lays the object out.
        QCOMPARE(QByteArray::fromStdString(file->dump(2)), _createdText);

        const VaultFileContent content = parseVaultFile(_createdText);
        QCOMPARE(content.nonce.size(), 12);
        QCOMPARE(content.mac.size(), 16);
        // Re-encoding what was read gives the same text: the writer and the reader agree.
        QCOMPARE(encodeVaultFile(content), _createdText);

        QCOMPARE(permissions(_created.file()), ownerOnly());
        QCOMPARE(_created.temporaries(), QStringList());
        QVERIFY(!QFileInfo::exists(_created.file(u".bak"_s)));
    }

    void createRefusesShortPasswordsAndMakesFolders()
    {
        QTemporaryDir dir;
        const QString nested = dir.filePath(u"a/b"_s);
        const VaultRepository repository([nested] { return nested; });
        QCOMPARE(failureOf(repository.create(u"onze-chars!"_s)),
            u"Le mot de passe maître doit contenir au moins 12 caractères."_s);
        QVERIFY(!QFileInfo::exists(nested));

        // 12 UTF-16 code units, two of them one character outside the BMP: accepted.
        VaultSession session = awaitBlocking(repository.create(u"dix chars \U0001F511"_s));
        QVERIFY(QFileInfo::exists(QDir(nested).filePath(VaultRepository::fileName)));
        // The folders it made are this user's alone.
        const auto ownerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QCOMPARE(permissions(nested), ownerFolder);
        QCOMPARE(permissions(dir.filePath(u"a"_s)), ownerFolder);
        QCOMPARE(awaitBlocking(repository.unlockWithSecretKey(session.key.view())).data, VaultData());
    }

    void unlockWithPassword_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("error");

        QTest::newRow("right password") << password << QByteArray("{}") << QString();
        QTest::newRow("wrong password")
            << u"douze-chars?"_s << QByteArray("{}") << u"Mot de passe maître incorrect."_s;
        // The numbers in the file are informative: reading always uses the fixed parameters.
        QTest::newRow("other parameters written")
            << password << QByteArray(q("{'memoryKiB': 8, 'iterations': 9, 'parallelism': 4}")) << QString();
    }

    void unlockWithPassword()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, patch);
        QFETCH(QString, error);
        Folder folder;
        OrderedJson file = *json::parse(_createdText);
        file.merge_patch(*json::parse(patch));
        QVERIFY(writeBytes(folder.file(), QByteArray::fromStdString(file.dump(2))));
        const QByteArray before = readBytes(folder.file());

        QCOMPARE(failureOf(folder.repository.unlock(typed)), error);
        QCOMPARE(readBytes(folder.file()), before); // a failed or successful unlock writes nothing
        QVERIFY(!QFileInfo::exists(folder.file(u".bak"_s)));
    }

    // The outer file, read with the right key so that no derivation is needed.
    void fileFailures_data()
    {
        QTest::addColumn<QByteArray>("patch"); // JSON merge patch on the created file, or raw text
        QTest::addColumn<QString>("error");

        QTest::newRow("format 2") << QByteArray(q("{'format': 2}")) << unsupported;
        QTest::newRow("format as text") << QByteArray(q("{'format': '1'}")) << unsupported;
        QTest::newRow("format missing") << QByteArray(q("{'format': null}")) << unsupported;
        QTest::newRow("other kdf") << QByteArray(q("{'kdf': 'scrypt'}")) << unsupported;
        QTest::newRow("other cipher") << QByteArray(q("{'cipher': 'chacha20-poly1305'}")) << unsupported;
        QTest::newRow("array") << QByteArray("raw:[1, 2]") << unsupported;
        QTest::newRow("not JSON") << QByteArray("raw:{\"format\": 1,") << corrupt;
        QTest::newRow("empty file") << QByteArray("raw:") << corrupt;
        QTest::newRow("bad UTF-8") << QByteArray("raw:{\"format\": 1, \"kdf\": \"argon2id\xff\"}") << corrupt;
        QTest::newRow("salt a number") << QByteArray(q("{'salt': 16}")) << corrupt;
        QTest::newRow("salt too short") << QByteArray(q("{'salt': 'AAECAwQFBgcICQoLDA0O'}")) << corrupt;
        QTest::newRow("nonce not base64") << QByteArray(q("{'nonce': '!!!!AAAAAAAAAAAA'}")) << corrupt;
        QTest::newRow("mac too long") << QByteArray(q("{'mac': 'AAAAAAAAAAAAAAAAAAAAAAAA'}")) << corrupt;
        QTest::newRow("ciphertext missing") << QByteArray(q("{'cipherText': null}")) << corrupt;
        QTest::newRow("ciphertext an array") << QByteArray(q("{'cipherText': []}")) << corrupt;
        QTest::newRow("other nonce") << QByteArray(q("{'nonce': 'AAAAAAAAAAAAAAAA'}")) << mismatch;
        QTest::newRow("other mac") << QByteArray(q("{'mac': 'AAAAAAAAAAAAAAAAAAAAAA=='}")) << mismatch;
        QTest::newRow("ciphertext cut") << QByteArray("cut") << mismatch;
        QTest::newRow("other parameters written") << QByteArray(q("{'memoryKiB': 1}")) << QString();
    }

    void fileFailures()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QString, error);
        QByteArray text;
        if (patch.startsWith("raw:")) {
            text = patch.mid(4);
        } else if (patch == "cut") {
            VaultFileContent content = parseVaultFile(_createdText);
            content.cipherText.chop(1);
            text = encodeVaultFile(content);
        } else {
            OrderedJson file = *json::parse(_createdText);
            file.merge_patch(*json::parse(patch));
            text = QByteArray::fromStdString(file.dump(2));
        }
        Folder folder;
        QVERIFY(writeBytes(folder.file(), text));
        QCOMPARE(failureOf(folder.repository.unlockWithSecretKey(_key)), error);
    }

    // The decrypted content: authentic, but not a vault the program can use.
    void contentFailures_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QString>("error");

        QTest::newRow("version 2") << QByteArray(q("{'version':2,'credentials':[]}")) << corrupt;
        QTest::newRow("credentials an object") << QByteArray(q("{'version':1,'credentials':{}}")) << corrupt;
        QTest::newRow("password a number") << QByteArray(
            q("{'version':1,'credentials':[{'id':'1','name':'n','origin':'o','username':'u','password':1}]}"))
                                           << corrupt;
        QTest::newRow("agent without token")
            << QByteArray(q("{'version':1,'credentials':[],'homepageAgent':{'url':'u'}}")) << corrupt;
        QTest::newRow("an array") << QByteArray(q("[{'version':1}]")) << invalidContent;
        QTest::newRow("a string") << QByteArray(q("'vault'")) << invalidContent;
        QTest::newRow("not JSON") << QByteArray(q("{'version':1,")) << corrupt;
        QTest::newRow("bad UTF-8") << QByteArray("{\"version\":1,\"credentials\":[],\"x\":\"\xc3\x28\"}")
                                   << corrupt;
        QTest::newRow("empty") << QByteArray() << corrupt;
        QTest::newRow("minimal") << QByteArray(q("{'version':1,'credentials':[]}")) << QString();
    }

    void contentFailures()
    {
        QFETCH(QByteArray, plaintext);
        QFETCH(QString, error);
        Folder folder;
        QVERIFY(writeBytes(folder.file(), encryptedFile(plaintext)));
        QCOMPARE(failureOf(folder.repository.unlockWithSecretKey(_key)), error);
    }

    void secretKeyChecks_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("error");

        QTest::newRow("31 bytes") << QByteArray(31, 'k') << u"Clé biométrique invalide."_s;
        QTest::newRow("33 bytes") << QByteArray(33, 'k') << u"Clé biométrique invalide."_s;
        QTest::newRow("empty") << QByteArray() << u"Clé biométrique invalide."_s;
        QTest::newRow("another vault's key") << SecretBytes::random(32).view().toByteArray() << mismatch;
    }

    void secretKeyChecks()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, error);
        QCOMPARE(failureOf(_created.repository.unlockWithSecretKey(key)), error);
    }

    // Which file is read: the ".bak" file only stands in for a missing vault file.
    void fileChoice_data()
    {
        QTest::addColumn<QString>("vault"); // "good", "corrupt", "directory" or "" for none
        QTest::addColumn<bool>("backup");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("error");

        QTest::newRow("vault file") << u"good"_s << false << true << QString();
        QTest::newRow("only the backup") << QString() << true << true << QString();
        QTest::newRow("neither") << QString() << false << false << unreadable;
        QTest::newRow("damaged vault beside a good backup") << u"corrupt"_s << true << true << corrupt;
        QTest::newRow("vault is a folder") << u"directory"_s << true << true << unreadable;
    }

    void fileChoice()
    {
        QFETCH(QString, vault);
        QFETCH(bool, backup);
        QFETCH(bool, exists);
        QFETCH(QString, error);
        Folder folder;
        if (vault == u"good")
            placeCreated(folder);
        else if (vault == u"corrupt")
            QVERIFY(writeBytes(folder.file(), _createdText.left(40)));
        else if (vault == u"directory")
            QVERIFY(QDir(folder.dir.path()).mkdir(VaultRepository::fileName));
        if (backup)
            placeCreated(folder, u".bak"_s);

        QCOMPARE(awaitBlocking(folder.repository.exists()), exists);
        QCOMPARE(failureOf(folder.repository.unlockWithSecretKey(_key)), error);
        if (error == unreadable && !exists) // fails before any derivation
            QCOMPARE(failureOf(folder.repository.unlock(password)), error);
    }

    void saveKeepsThePreviousVersion()
    {
        Folder folder;
        placeCreated(folder);
        VaultSession session = awaitBlocking(folder.repository.unlockWithSecretKey(_key));
        session.data.credentials.append(numbered(1));
        session.data.homepageAgent = HomepageAgentConnection { u"https://agent"_s, QString(), u"token"_s };

        awaitBlocking(folder.repository.save(session));
        const QByteArray first = readBytes(folder.file());
        QCOMPARE(readBytes(folder.file(u".bak"_s)), _createdText);
        QCOMPARE(folder.temporaries(), QStringList());
        QCOMPARE(permissions(folder.file()), ownerOnly());
        QCOMPARE(awaitBlocking(folder.repository.unlockWithSecretKey(_key)).data, session.data);

        // The same data again: a fresh nonce, so new ciphertext and tag; the salt stays.
        awaitBlocking(folder.repository.save(session));
        const VaultFileContent a = parseVaultFile(first);
        const VaultFileContent b = parseVaultFile(readBytes(folder.file()));
        QCOMPARE(b.salt, a.salt);
        QVERIFY(b.nonce != a.nonce);
        QVERIFY(b.cipherText != a.cipherText);
        QVERIFY(b.mac != a.mac);
        QCOMPARE(readBytes(folder.file(u".bak"_s)), first);
        QCOMPARE(permissions(folder.file(u".bak"_s)), ownerOnly());
    }

    // Saves that nobody waits for still reach the disk one after the other, in call order, each
    // with the data of its call; reads wait for the saves asked for before them.
    void savesRunInCallOrder()
    {
        Folder folder;
        placeCreated(folder);
        const VaultRepository other([&folder] { return folder.dir.path(); });
        VaultSession session = awaitBlocking(folder.repository.unlockWithSecretKey(_key));

        std::list<QCoro::Task<>> saves;
        for (int n = 1; n <= 12; ++n) {
            session.data.credentials.append(numbered(n));
            saves.push_back((n % 2 ? folder.repository : other).save(session));
        }
        session.data.credentials.clear(); // too late for any of the saves above

        const VaultSession read = awaitBlocking(other.unlockWithSecretKey(_key));
        QCOMPARE(read.data.credentials.size(), 12);
        for (auto &save : saves)
            awaitBlocking(std::move(save));
        QCOMPARE(awaitBlocking(folder.repository.unlockWithSecretKey(_key)).data.credentials.size(), 12);
        // The one before last went to ".bak": the last two writes kept their order.
        QVERIFY(writeBytes(folder.file(), readBytes(folder.file(u".bak"_s))));
        QCOMPARE(awaitBlocking(folder.repository.unlockWithSecretKey(_key)).data.credentials.size(), 11);
    }

    void failedSaveKeepsTheVault()
    {
        Folder folder;
        placeCreated(folder);
        VaultSession session = awaitBlocking(folder.repository.unlockWithSecretKey(_key));
        session.data.credentials.append(numbered(1));
        // Files of this process may not grow past a few bytes: the temporary file cannot be
        // written (EFBIG, the signal ignored so that the write reports it).
        rlimit previous {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = 16;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        int errorNumber = 0;
        try {
            awaitBlocking(folder.repository.save(session));
        } catch (const FileError &error) {
            errorNumber = error.errorNumber();
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        QCOMPARE(errorNumber, EFBIG);
        QCOMPARE(readBytes(folder.file()), _createdText);
        QVERIFY(!QFileInfo::exists(folder.file(u".bak"_s)));
        QCOMPARE(folder.temporaries(), QStringList());

        // The queue is not stuck behind the failure.
        awaitBlocking(folder.repository.save(session));
        QCOMPARE(awaitBlocking(folder.repository.unlockWithSecretKey(_key)).data, session.data);
    }

    void saveIntoAFileWhereTheFolderShouldBe()
    {
        QTemporaryDir dir;
        const QString blocked = dir.filePath(u"data"_s);
        QVERIFY(writeBytes(blocked, "not a folder"));
        const VaultRepository repository([blocked]() -> QString { return blocked + u"/vault"_s; });
        VaultSession session;
        session.key = SecretBytes(QByteArrayView(_key));
        session.salt = _salt;
        QVERIFY_THROWS_EXCEPTION(FileError, awaitBlocking(repository.save(session)));
        QCOMPARE(readBytes(blocked), QByteArray("not a folder"));
    }
};

QTEST_GUILESS_MAIN(TestVaultRepository)
#include "tst_vault_repository.moc"
