// The vault commands of oakharbor-cli, run as scripts run them: password on standard input,
// one JSON document on standard output.
#include "platform/secure_store.h"
#include "services/app_storage.h"
#include "support/test_keyring.h"
#include "vault/device_unlock_services.h"
#include "vault/vault_repository.h"
#include "vault_test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs the real command-line program as a child process and judges it by its exit code, its JSON
// answer and what it leaves behind. cli() feeds the password and collects one Run per call. The
// tests use VaultRepository, AppStorage and KeychainSecureStore in their own process to prepare
// the state the child will meet, or to read back what it stored. Vaults and settings live in a
// temporary folder per test, but the keyring does not, so the test that uses it clears its entry
// first.
struct Run
{
    // Stays at -1 when the child never finished, which matches none of the codes the tests expect:
    // 0 for done, 1 for a refused command, 2 for words that are not understood.
    int exitCode = -1;
    QByteArray output;
    QJsonObject document;
    QByteArray errorOutput;
};

// Returns an empty Run when the child can't be started or takes longer than 30 seconds, so the
// caller's check of the exit code fails instead of the test hanging.
Run cli(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral(OAK_CLI_PATH), arguments);
    process.write(input);
    // Closing the channel gives the child the end of its input. Without it, a child waiting for
    // more input would sit there until the time limit, above all in the rows that send nothing.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return {};
    const QByteArray output = process.readAllStandardOutput();
    // Output that is not a single JSON object ends up as an empty document, so comparing the
    // document also catches stray text printed around it.
    return { process.exitCode(), output, QJsonDocument::fromJson(output).object(),
        process.readAllStandardError() };
}

} // namespace

class TestVaultCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createThenCheck()
    {
        QTemporaryDir dir;
        // The folder "data" does not exist yet, so create has to make it. The later runs reuse
        // these options and meet the same vault.
        const QStringList options { u"--data-dir"_s, dir.filePath(u"data"_s) };
        // The first line is the password, without its line ending; what follows is ignored.
        Run created
            = cli(options + QStringList { u"vault"_s, u"create"_s }, "correct horse battery\r\nignored\n");
        QCOMPARE(created.exitCode, 0);
        QCOMPARE(created.document, (QJsonObject { { u"ok"_s, true } }));

        // The password was created from a line ending in \r\n and is checked with one ending in
        // \n. This passes only if the \r was not taken as part of the password.
        Run checked = cli(options + QStringList { u"vault"_s, u"check"_s }, "correct horse battery\n");
        QCOMPARE(checked.exitCode, 0);
        QCOMPARE(checked.document, (QJsonObject { { u"ok"_s, true } }));

        // The password is off by one final character. With --lang en, "message" keeps its French
        // wording and only "text" is translated, so scripts can compare "message" in any language.
        Run wrong
            = cli(QStringList { u"--lang"_s, u"en"_s } + options + QStringList { u"vault"_s, u"check"_s },
                "correct horse battery!\n");
        QCOMPARE(wrong.exitCode, 1);
        QCOMPARE(wrong.document[u"error"_s].toObject(),
            (QJsonObject { { u"message"_s, u"Mot de passe maître incorrect."_s },
                { u"text"_s, u"Incorrect master password."_s } }));

        // A second create would throw every credential away: it is refused before reading.
        const QByteArray before = readBytes(dir.filePath(u"data/"_s + VaultRepository::fileName));
        Run again = cli(options + QStringList { u"vault"_s, u"create"_s }, "another long password\n");
        QCOMPARE(again.exitCode, 1);
        QCOMPARE(readBytes(dir.filePath(u"data/"_s + VaultRepository::fileName)), before);
    }

    // Exit code 1 goes with a well-formed command that is refused and comes with a message. Code 2
    // goes with words that are not understood, and its rows leave the message empty because none
    // is checked.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        // "eleven char" is 11 characters long with its blank, one below the minimum of 12.
        QTest::newRow("short password") << QStringList { u"create"_s } << QByteArray("eleven char\n") << 1
                                        << u"Le mot de passe maître doit contenir au moins 12 caractères."_s;
        QTest::newRow("no vault") << QStringList { u"check"_s } << QByteArray("correct horse battery\n") << 1
                                  << u"Le coffre local ne peut pas être lu."_s;
        const QString noPassword = u"No master password was given on standard input."_s;
        QTest::newRow("show, nothing on the input") << QStringList { u"show"_s } << QByteArray() << 1 << noPassword;
        // An empty line counts as no password at all. The folder holds no vault either, yet the
        // missing password is what gets reported, so it is looked at before the vault is opened.
        QTest::newRow("check, an empty line") << QStringList { u"check"_s } << QByteArray("\n") << 1 << noPassword;
        QTest::newRow("create, nothing on the input") << QStringList { u"create"_s } << QByteArray() << 1 << noPassword;
        // The words are wrong even though a password is supplied, so the exit code is 2 and
        // nothing is shown.
        QTest::newRow("unknown option after the action")
            << QStringList { u"show"_s, u"--all"_s } << QByteArray("correct horse battery\n") << 2 << QString();
        QTest::newRow("unknown action") << QStringList { u"open"_s } << QByteArray() << 2 << QString();
        QTest::newRow("extra word") << QStringList { u"check"_s, u"now"_s } << QByteArray() << 2 << QString();
        QTest::newRow("automatic unlock without state")
            << QStringList { u"automatic-unlock"_s } << QByteArray() << 2 << QString();
        QTest::newRow("automatic unlock maybe")
            << QStringList { u"automatic-unlock"_s, u"maybe"_s } << QByteArray() << 2 << QString();
        QTest::newRow("automatic unlock extra word")
            << QStringList { u"automatic-unlock"_s, u"on"_s, u"now"_s } << QByteArray() << 2 << QString();
        // The words and the password are fine but there is no vault to open, so the switch must
        // stay off. refusals() checks the flag after the run.
        QTest::newRow("automatic unlock without vault")
            << QStringList { u"automatic-unlock"_s, u"on"_s } << QByteArray("correct horse battery\n") << 1
            << u"Le coffre local ne peut pas être lu."_s;
    }

    void refusals()
    {
        QFETCH(QStringList, words);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString settingsPath = dir.filePath(u"settings.ini"_s);
        // The settings and the data both go to the temporary folder, so a run can't touch those of
        // the user who runs the tests.
        const Run run = cli(
            QStringList { u"--settings"_s, settingsPath, u"--data-dir"_s, dir.path(), u"vault"_s } + words,
            input);
        QCOMPARE(run.exitCode, exitCode);
        if (!message.isEmpty())
            QCOMPARE(run.document[u"error"_s][u"message"_s].toString(), message);
        // Holds for all rows, the failed create included: a refusal leaves no vault file behind,
        // and the automatic unlock flag is still off.
        QVERIFY(!QFile::exists(dir.filePath(VaultRepository::fileName)));
        QSettings settings(settingsPath, QSettings::IniFormat);
        QVERIFY(!AppStorage(settings).loadAutomaticUnlockEnabled());
    }

    void showLeavesSecretsOut()
    {
        QTemporaryDir dir;
        // The repository asks this function for its folder and the lambda refers to dir, so dir
        // must be declared first and outlive it.
        const VaultRepository repository([&dir] { return dir.path(); });
        VaultSession session = awaitBlocking(repository.create(u"correct horse battery"_s));
        // The entry holds a password and the agent below a token. Both are distinctive texts, so
        // that finding either in the output can only mean it was printed.
        session.data.credentials.append({ u"1700000000000000"_s, u"qBittorrent"_s, u"http://nas.local:8080"_s,
            u"admin"_s, u"hunter2-password"_s, { u"https://nas.tail.ts.net"_s } });
        session.data.homepageAgent
            = HomepageAgentConnection { u"https://agent.tail.ts.net"_s, QString(), u"agent-token-value"_s };
        // The child reads the vault from disk, so the changes made to the session have to be saved
        // before it starts.
        awaitBlocking(repository.save(session));

        const Run shown
            = cli({ u"--data-dir"_s, dir.path(), u"vault"_s, u"show"_s }, "correct horse battery\n");
        QCOMPARE(shown.exitCode, 0);
        // Searching the raw output finds a secret under whatever key it might appear.
        QVERIFY(!shown.output.contains("hunter2-password"));
        QVERIFY(!shown.output.contains("agent-token-value"));
        const QJsonObject expected {
            { u"credentials"_s,
                QJsonArray {
                    QJsonObject { { u"id"_s, u"1700000000000000"_s }, { u"name"_s, u"qBittorrent"_s },
                        { u"origin"_s, u"http://nas.local:8080"_s }, { u"username"_s, u"admin"_s },
                        { u"origins"_s, QJsonArray { u"https://nas.tail.ts.net"_s } } } } },
            { u"homepageAgent"_s,
                QJsonObject { { u"url"_s, u"https://agent.tail.ts.net"_s }, { u"localUrl"_s, QString() } } },
        };
        // Comparing the whole document also fails on an extra key, such as an empty password
        // field, which the two searches above would not notice.
        QCOMPARE(shown.document, expected);
    }

    // The switch of the unlock screen from a script, against the real keyring and under the
    // program's own store name (the one the program reads at start). No other test uses that
    // store, so tests running side by side never meet its entry.
    void automaticUnlockThroughTheKeyring()
    {
        if (!hasTestKeyring())
            QSKIP(kNoTestKeyringReason);
        QTemporaryDir dir;
        const QString settingsPath = dir.filePath(u"settings.ini"_s);
        const QStringList options { u"--settings"_s, settingsPath, u"--data-dir"_s, dir.path(), u"vault"_s,
            u"automatic-unlock"_s };
        const VaultRepository repository([&dir] { return dir.path(); });
        const QByteArray password = "correct horse battery";
        const VaultSession created = awaitBlocking(repository.create(QString::fromLatin1(password)));
        // The Base64 text is the form in which the key is expected in the keyring. It is also what
        // the output is searched for later.
        const QByteArray keyText = created.key.view().toByteArray().toBase64();
        KeychainSecureStore keyring(kAutomaticUnlockStoreName);
        // The entry outlives both the process and the temporary folder. One left by an interrupted
        // run would make the checks that nothing is stored fail.
        awaitBlocking(keyring.remove(AutomaticVaultService::entryKey)); // a clean start
        // Only "not found" is turned into an empty result. Other keyring errors are thrown on, so
        // a keyring that fails is not mistaken for one that holds nothing.
        auto storedKey = [&keyring]() -> std::optional<QString> {
            try {
                return awaitBlocking(keyring.read(AutomaticVaultService::entryKey));
            } catch (const SecureStoreException &error) {
                if (error.isNotFound())
                    return std::nullopt;
                throw;
            }
        };
        auto storedFlag = [&settingsPath] {
            QSettings settings(settingsPath, QSettings::IniFormat); // as the program reads it at start
            return AppStorage(settings).loadAutomaticUnlockEnabled();
        };

        // Refusals store nothing: a wrong password, and device unlock still on.
        Run wrong = cli(options + QStringList { u"on"_s }, "correct horse battery!\n");
        QCOMPARE(wrong.exitCode, 1);
        QCOMPARE(wrong.document[u"error"_s][u"message"_s].toString(), u"Mot de passe maître incorrect."_s);
        {
            // The block ends the life of the QSettings object, which writes its changes to the
            // file before the child process reads it.
            QSettings settings(settingsPath, QSettings::IniFormat);
            AppStorage(settings).saveBiometricEnabled(true);
        }
        // The password is right this time, so the refusal comes from device unlock alone: the two
        // ways of unlocking exclude each other.
        Run exclusive = cli(options + QStringList { u"on"_s }, password + '\n');
        QCOMPARE(exclusive.exitCode, 1);
        QCOMPARE(exclusive.document[u"error"_s][u"message"_s].toString(), u"disable_device_first"_s);
        QVERIFY(!storedKey());
        QVERIFY(!storedFlag());
        {
            // Turned off again, or the runs below would be refused for this reason and not for the
            // one they test.
            QSettings settings(settingsPath, QSettings::IniFormat);
            AppStorage(settings).saveBiometricEnabled(false);
        }

        // Settings that cannot be written (here a folder): the program would never read the key
        // back, so it is not left in the keyring either.
        QVERIFY(QDir(dir.path()).mkdir(u"folder.ini"_s));
        Run unwritable = cli({ u"--settings"_s, dir.filePath(u"folder.ini"_s), u"--data-dir"_s, dir.path(),
                                 u"vault"_s, u"automatic-unlock"_s, u"on"_s },
            password + '\n');
        QCOMPARE(unwritable.exitCode, 1);
        QVERIFY(
            unwritable.document[u"error"_s][u"message"_s].toString().startsWith(u"The settings could not"_s));
        QVERIFY(!storedKey());

        Run on = cli(options + QStringList { u"on"_s }, password + '\n');
        QCOMPARE(on.exitCode, 0);
        QCOMPARE(on.document, (QJsonObject { { u"ok"_s, true }, { u"automaticUnlock"_s, true } }));
        // The key opens the vault without a password, so it must not show up in the answer or
        // among the error messages, where scripts often keep logs.
        QVERIFY(!on.output.contains(keyText));
        QVERIFY(!on.errorOutput.contains(keyText));
        QVERIFY(storedFlag());
        // An empty optional is not equal to a text, so this fails both when the key is missing and
        // when it is a different one.
        QCOMPARE(storedKey(), QString::fromLatin1(keyText));
        // What the program does at the next start: the stored key opens the vault without asking.
        AutomaticVaultService service(keyring);
        // unlock() is given the repository and no password, so the key can come only from the
        // keyring entry the child process wrote.
        const VaultSession opened = awaitBlocking(service.unlock(repository));
        QCOMPARE(opened.key.view().toByteArray(), created.key.view().toByteArray());

        // Off needs no password and takes both the key and the flag away.
        Run off = cli(options + QStringList { u"off"_s }, QByteArray());
        QCOMPARE(off.exitCode, 0);
        QCOMPARE(off.document, (QJsonObject { { u"ok"_s, true }, { u"automaticUnlock"_s, false } }));
        // Both are checked because they live in different places, the keyring and the settings
        // file, and one could be cleared without the other.
        QVERIFY(!storedKey());
        QVERIFY(!storedFlag());
    }
};

QTEST_GUILESS_MAIN(TestVaultCli)
#include "tst_vault_cli.moc"
