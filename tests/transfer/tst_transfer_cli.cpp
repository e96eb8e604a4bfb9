// The transfer commands as scripts use them: two real processes on loopback, one JSON document per
// line, each line there as soon as it is printed.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each exchange starts the command line program twice: the first process prints an invitation as a
// JSON line and stays alive, and the second is given that invitation as an argument. The
// invitation therefore has to be read before the second process can start. Afterwards both sides
// are waited for, and their exit codes and remaining output are compared. This bundle is expected
// back byte for byte, so its compact spacing and member order matter as much as its values. The
// last test covers runs that end with an error and need no partner.
const QByteArray bundleText
    = "{\"version\":3,\"credentials\":[{\"id\":\"1\",\"name\":\"Plex\",\"origin\":\"http://"
      "192.168.1.10:32400\",\"username\":\"admin\",\"password\":\"s3cret!\"}],\"homepageAgent\":{\"url\":"
      "\"https://agent.example\",\"token\":\"t\"},\"configuration\":{\"homeUrl\":\"https://nas.example/"
      "\",\"tabs\":[],\"selectedTabId\":null,\"localHomeUrl\":\"\",\"automaticNetwork\":false,"
      "\"displayProfile\":\"computer\",\"serviceMappings\":[],\"locale\":\"fr\",\"lockOnBackground\":false,"
      "\"inactivityMinutes\":null}}";

void start(QProcess &process, const QStringList &arguments)
{
    process.start(QStringLiteral(OAK_CLI_PATH), arguments);
    // With the channel closed, a child that reads standard input meets its end at once instead of
    // waiting for text that will not come.
    process.closeWriteChannel();
}

// The next line the process prints, while it keeps running.
QByteArray nextLine(QProcess &process)
{
    // The wait also ends when the process exits, so an early death does not cost the full ten
    // seconds. A line printed just before the exit is still buffered and is returned below.
    if (!QTest::qWaitFor(
            [&process] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000))
        return {};
    return process.readLine().trimmed();
}

// Text that is not a JSON object gives an empty object, so a missing invitation shows up in the
// caller as an empty string.
QJsonObject object(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

bool finished(QProcess &process)
{
    return QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 30000);
}

} // namespace

class TestTransferCli : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _bundle;

private Q_SLOTS:
    void initTestCase()
    {
        _bundle = _dir.filePath(u"bundle.json"_s);
        QFile file(_bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of this scope, which flushes it before a child process
        // opens it.
        file.write(bundleText);
    }

    // receive in one process, push from another: the receiver prints what was sent.
    void receiveAndPush()
    {
        QProcess receiver;
        start(receiver, { u"transfer"_s, u"receive"_s, u"--address"_s, u"127.0.0.1"_s });
        const QString invitation = object(nextLine(receiver)).value(u"invitation"_s).toString();
        QVERIFY2(invitation.startsWith(u"velmora://vault-transfer?v=1&m=push&"_s), qPrintable(invitation));
        QCOMPARE(receiver.state(), QProcess::Running);

        QProcess sender;
        start(sender, { u"transfer"_s, u"push"_s, invitation, u"--bundle"_s, _bundle });
        QVERIFY(finished(sender));
        QCOMPARE(sender.exitCode(), 0);
        QCOMPARE(sender.readAllStandardOutput(), QByteArray("{\"sent\":true}\n"));

        QVERIFY(finished(receiver));
        QCOMPARE(receiver.exitCode(), 0);
        // The invitation line was already taken by nextLine, so what is left is the bundle alone.
        QCOMPARE(receiver.readAllStandardOutput().trimmed(), bundleText);
    }

    // share in one process, pull from another: the sharer reports that it served.
    void shareAndPull()
    {
        QProcess sharer;
        start(sharer, { u"transfer"_s, u"share"_s, u"--bundle"_s, _bundle, u"--address"_s, u"127.0.0.1"_s });
        const QString invitation = object(nextLine(sharer)).value(u"invitation"_s).toString();
        QVERIFY(invitation.contains(u"&m=pull&"_s));

        QProcess puller;
        start(puller, { u"transfer"_s, u"pull"_s, invitation });
        QVERIFY(finished(puller));
        QCOMPARE(puller.exitCode(), 0);
        QCOMPARE(puller.readAllStandardOutput().trimmed(), bundleText);

        QVERIFY(finished(sharer));
        QCOMPARE(sharer.exitCode(), 0);
        // The sharer has ended by now; nextLine still returns this line because it was left in the
        // process's buffer.
        QCOMPARE(nextLine(sharer), QByteArray("{\"served\":true}"));
    }

    // A failure is one line too, with the message and its text.
    void failures()
    {
        QProcess pull;
        start(pull, { u"transfer"_s, u"pull"_s, u"velmora://vault-transfer?v=2"_s });
        QVERIFY(finished(pull));
        QCOMPARE(pull.exitCode(), 1);
        const QByteArray out = pull.readAllStandardOutput();
        QCOMPARE(out.count('\n'), 1);
        QCOMPARE(object(out).value(u"error"_s).toObject().value(u"text"_s).toString(),
            u"Invalid Oakharbor QR code."_s);

        QProcess share;
        // No --bundle is given, and the exit code is 2, distinct from the 1 of the refused link
        // above.
        start(share, { u"transfer"_s, u"share"_s, u"--address"_s, u"127.0.0.1"_s });
        QVERIFY(finished(share));
        QCOMPARE(share.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTransferCli)
#include "tst_transfer_cli.moc"
