// The Linux process layer against real processes: a child tied to a program that is killed ends
// with it, the termination requests end the event loop so the program cleans up, and the ended
// check never mistakes a running or unnamed process for an ended one. The processes that play
// the program are this executable started again with a role.
#include "platform/process_control.h"
#include "support/process_state.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Role "parent <tie|untied>": starts `sleep 60`, tied to itself or not, prints its id and waits
// to be killed.
int playParent(int argc, char **argv, bool tie)
{
    QCoreApplication app(argc, argv);
    QProcess child;
    if (tie)
        ProcessControl::system().endWithThisProgram(child);
    child.start(u"sleep"_s, { u"60"_s });
    if (!child.waitForStarted())
        return 3;
    std::printf("%lld\n", qint64(child.processId()));
    std::fflush(stdout);
    return app.exec();
}

// Role "quitter": ends its event loop on the termination requests and says it got past it.
int playQuitter(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ProcessControl::system().quitOnTerminationRequests();
    // A second call changes nothing.
    ProcessControl::system().quitOnTerminationRequests();
    std::puts("ready");
    std::fflush(stdout);
    const int code = app.exec();
    std::puts("cleaned up");
    return code;
}

QByteArray readLine(QProcess &process)
{
    if (!QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000))
        return {};
    return process.readLine().trimmed();
}

} // namespace

class TestProcessControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The untied row shows the test would notice a child that outlives its killed parent.
    void childEndsWithKilledProgram_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("ends");
        QTest::newRow("tied") << u"tied"_s << true;
        QTest::newRow("untied") << u"untied"_s << false;
    }

    void childEndsWithKilledProgram()
    {
        QFETCH(QString, role);
        QFETCH(bool, ends);
        QProcess parent;
        parent.start(QCoreApplication::applicationFilePath(), { u"parent"_s, role });
        bool number = false;
        const qint64 child = readLine(parent).toLongLong(&number);
        QVERIFY(number && child > 0);
        QVERIFY(processRuns(child));

        ::kill(pid_t(parent.processId()), SIGKILL);
        QVERIFY(parent.waitForFinished(10000));
        if (ends) {
            QVERIFY(QTest::qWaitFor([&] { return !processRuns(child); }, 10000));
        } else {
            QTest::qWait(500);
            QVERIFY(processRuns(child));
            ::kill(pid_t(child), SIGKILL);
        }
    }

    void terminationRequestEndsEventLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("interrupt") << int(SIGINT);
        QTest::newRow("terminate") << int(SIGTERM);
        QTest::newRow("hang-up") << int(SIGHUP);
    }

    void terminationRequestEndsEventLoop()
    {
        QFETCH(int, signal);
        QProcess quitter;
        quitter.start(QCoreApplication::applicationFilePath(), { u"quitter"_s });
        QCOMPARE(readLine(quitter), QByteArray("ready"));
        ::kill(pid_t(quitter.processId()), signal);
        QVERIFY(quitter.waitForFinished(10000));
        QCOMPARE(quitter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quitter.exitCode(), 0);
        QCOMPARE(quitter.readAllStandardOutput().trimmed(), QByteArray("cleaned up"));
    }

    void hasEnded_data()
    {
        // Its id is only known while it runs.
        QProcess ended;
        ended.start(u"true"_s);
        ended.waitForStarted();
        const qint64 endedPid = ended.processId();
        ended.waitForFinished();

        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("hasEnded");
        QTest::newRow("ended and reaped") << endedPid << true;
        QTest::newRow("this program") << QCoreApplication::applicationPid() << false;
        QTest::newRow("init") << qint64(1) << false;
        // kill() would read these as a process group or every process.
        QTest::newRow("zero") << qint64(0) << false;
        QTest::newRow("minus one") << qint64(-1) << false;
        QTest::newRow("negative") << -QCoreApplication::applicationPid() << false;
        // Cut to the system's width it would name the ended process.
        QTest::newRow("beyond the system's ids") << ((qint64(1) << 32) + endedPid) << false;
    }

    void hasEnded()
    {
        QFETCH(qint64, pid);
        QFETCH(bool, hasEnded);
        QCOMPARE(ProcessControl::system().hasEnded(pid), hasEnded);
    }

    void ownedByThisUser()
    {
        QTemporaryDir folder;
        QVERIFY(ProcessControl::system().ownedByThisUser(folder.path()));
        QVERIFY(!ProcessControl::system().ownedByThisUser(folder.filePath(u"missing"_s)));
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "parent") == 0)
        return playParent(argc, argv, std::strcmp(argv[2], "tied") == 0);
    if (argc == 2 && std::strcmp(argv[1], "quitter") == 0)
        return playQuitter(argc, argv);
    QCoreApplication app(argc, argv);
    TestProcessControl test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_process_control.moc"
