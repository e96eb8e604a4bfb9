// The vault commands of oakharbor-cli, run as scripts run them: password on standard input,
// one JSON document on standard output.
#include "vault/vault_repository.h"
#include "vault_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray output;
    QJsonObject document;
};

Run cli(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral(OAK_CLI_PATH), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return {};
    const QByteArray output = process.readAllStandardOutput();
    return { process.exitCode(), output, QJsonDocument::fromJson(output).object() };
}

} // namespace

class TestVaultCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createThenCheck()
    {
        QTemporaryDir dir;
        const QStringList options { u"--data-dir"_s, dir.filePath(u"data"_s) };
        // The first line is the password, without its line ending; what follows is ignored.
        Run created
            = cli(options + QStringList { u"vault"_s, u"create"_s }, "correct horse battery\r\nignored\n");
        QCOMPARE(created.exitCode, 0);
        QCOMPARE(created.document, (QJsonObject { { u"ok"_s, true } }));

        Run checked = cli(options + QStringList { u"vault"_s, u"check"_s }, "correct horse battery\n");
        QCOMPARE(checked.exitCode, 0);
        QCOMPARE(checked.document, (QJsonObject { { u"ok"_s, true } }));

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

    void refusals_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        QTest::newRow("short password") << QStringList { u"create"_s } << QByteArray("eleven char\n") << 1
                                        << u"Le mot de passe maître doit contenir au moins 12 caractères."_s;
        QTest::newRow("no vault") << QStringList { u"check"_s } << QByteArray("correct horse battery\n") << 1
                                  << u"Le coffre local ne peut pas être lu."_s;
        QTest::newRow("unknown action") << QStringList { u"open"_s } << QByteArray() << 2 << QString();
        QTest::newRow("extra word") << QStringList { u"check"_s, u"now"_s } << QByteArray() << 2 << QString();
    }

    void refusals()
    {
        QFETCH(QStringList, words);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const Run run = cli(QStringList { u"--data-dir"_s, dir.path(), u"vault"_s } + words, input);
        QCOMPARE(run.exitCode, exitCode);
        if (!message.isEmpty())
            QCOMPARE(run.document[u"error"_s][u"message"_s].toString(), message);
        QVERIFY(!QFile::exists(dir.filePath(VaultRepository::fileName)));
    }

    void showLeavesSecretsOut()
    {
        QTemporaryDir dir;
        const VaultRepository repository([&dir] { return dir.path(); });
        VaultSession session = awaitBlocking(repository.create(u"correct horse battery"_s));
        session.data.credentials.append({ u"1700000000000000"_s, u"qBittorrent"_s, u"http://nas.local:8080"_s,
            u"admin"_s, u"hunter2-password"_s, { u"https://nas.tail.ts.net"_s } });
        session.data.homepageAgent
            = HomepageAgentConnection { u"https://agent.tail.ts.net"_s, QString(), u"agent-token-value"_s };
        awaitBlocking(repository.save(session));

        const Run shown
            = cli({ u"--data-dir"_s, dir.path(), u"vault"_s, u"show"_s }, "correct horse battery\n");
        QCOMPARE(shown.exitCode, 0);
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
        QCOMPARE(shown.document, expected);
    }
};

QTEST_GUILESS_MAIN(TestVaultCli)
#include "tst_vault_cli.moc"
