// The three programs turn core dumps off as they start: /proc/PID/limits shows a core file size of
// 0 and /proc/PID/coredump_filter keeps no mapping. Each runs here as user "nobody", so that its
// /proc files going to root show PR_SET_DUMPABLE 0 (a dumpable process's files belong to its own
// user): the command line and the agent are not dumpable; the program, whose web engine sandbox
// needs it dumpable, is.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t nobody = 65534;

// "Max core file size  <soft>  <hard>  bytes" of /proc/PID/limits, as "<soft> <hard>".
QByteArray coreLimitOf(qint64 pid)
{
    QFile limits(u"/proc/%1/limits"_s.arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (line.startsWith("Max core file size")) {
            const QList<QByteArray> fields = line.mid(18).simplified().split(' ');
            return fields.value(0) + ' ' + fields.value(1);
        }
    }
    return {};
}

// The first line of /proc/PID/coredump_filter, "00000000" when nothing would be dumped.
QByteArray coreFilterOf(qint64 pid)
{
    QFile filter(u"/proc/%1/coredump_filter"_s.arg(pid));
    return filter.open(QIODevice::ReadOnly) ? filter.readAll().trimmed() : QByteArray();
}

// The real user ID in /proc/PID/status; -1 when unknown.
qint64 userOf(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The owner of /proc/PID/status; -1 once the process is gone.
qint64 ownerOfEntry(qint64 pid)
{
    struct stat info {};
    return ::stat(QFile::encodeName(u"/proc/%1/status"_s.arg(pid)).constData(), &info) == 0 ? qint64(info.st_uid)
                                                                                          : -1;
}

// The processes whose parent is `pid`.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces, the last ')' ends it.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == pid)
            children.append(candidate);
    }
    return children;
}

QProcessEnvironment environmentIn(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, folder);
    environment.remove(u"XDG_RUNTIME_DIR"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--disable-gpu"_s);
    environment.insert(u"OAKHARBOR_UPDATE_HOST"_s, u"127.0.0.1:9"_s);
    return environment;
}

void runAsNobody(QProcess &process, const QString &folder)
{
    process.setWorkingDirectory(folder);
    process.setChildProcessModifier([] {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(120);
    });
}

} // namespace

class TestCoreDumps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offAtStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("dumpable");

        // Each waits for something, so that it is still running when looked at: the agent serves,
        // the command line waits for the password on its standard input, the program shows its
        // window.
        QTest::newRow("oakharbor-agent") << QStringLiteral(OAKHARBOR_AGENT_BINARY)
                                         << QStringList { u"--config-dir"_s, u"@"_s, u"--listen"_s, u"127.0.0.1:0"_s,
                                                u"--docker-socket"_s, u"@/docker.sock"_s }
                                         << false;
        QTest::newRow("oakharbor-cli") << QStringLiteral(OAK_CLI_PATH)
                                       << QStringList { u"--data-dir"_s, u"@/data"_s, u"vault"_s, u"create"_s }
                                       << false;
        QTest::newRow("oakharbor") << QStringLiteral(OAKHARBOR_PROGRAM)
                                   << QStringList { u"--data-dir"_s, u"@/data"_s, u"--settings"_s,
                                          u"@/settings.ini"_s }
                                   << true;
    }

    void offAtStart()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, dumpable);
        if (::geteuid() != 0)
            QSKIP("running a program as another user needs root");

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile env(folder.filePath(u"agent.env"_s));
        QVERIFY(env.open(QIODevice::WriteOnly));
        env.write("VELMORA_AGENT_TOKEN=core-dump-test-token_0123456789\n");
        env.close();
        QVERIFY(env.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QFile services(folder.filePath(u"services.yaml"_s));
        QVERIFY(services.open(QIODevice::WriteOnly));
        services.close();
        for (const QString &name : { QString(), u"agent.env"_s, u"services.yaml"_s })
            QCOMPARE(::chown(QFile::encodeName(folder.filePath(name)).constData(), nobody, nobody), 0);
        arguments.replaceInStrings(u"@"_s, folder.path());

        QProcess process;
        process.setProcessEnvironment(environmentIn(folder.path()));
        runAsNobody(process, folder.path());
        process.start(program, arguments);
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
        const qint64 pid = process.processId();

        const auto stop = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished(10000);
        });
        // Between the start and main()'s first line the process still has the system's defaults.
        QTRY_VERIFY2_WITH_TIMEOUT(coreFilterOf(pid) == "00000000" || process.state() != QProcess::Running,
            "the process kept a filter that dumps memory", 30000);
        QCOMPARE(process.state(), QProcess::Running);
        QCOMPARE(userOf(pid), qint64(nobody));
        QCOMPARE(coreLimitOf(pid), QByteArray("0 0"));
        QCOMPARE(ownerOfEntry(pid), dumpable ? qint64(nobody) : 0);
    }

    // Run by a user other than root, with its sandbox on, the web engine still starts the process
    // of a page: the demo's dashboard gets one, forked by a zygote process of the program's.
    void webEngineSandboxStillWorks()
    {
        if (::geteuid() != 0)
            QSKIP("running a program as another user needs root");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QCOMPARE(::chown(QFile::encodeName(folder.path()).constData(), nobody, nobody), 0);
        QProcess program;
        QProcessEnvironment environment = environmentIn(folder.path());
        environment.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);
        program.setProcessEnvironment(environment);
        runAsNobody(program, folder.path());
        program.start(QStringLiteral(OAKHARBOR_PROGRAM), { u"--demo"_s });
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        const auto stop = qScopeGuard([&program] {
            program.terminate();
            if (!program.waitForFinished(15000)) {
                program.kill();
                program.waitForFinished(10000);
            }
        });
        // The sandbox puts the engine's zygote into a PID namespace of its own, which is exactly
        // what a non-dumpable parent cannot set up. Older engines fork a page process from it at
        // once, newer ones only for a page: either shows the sandbox standing.
        const auto pidNamespace = [](qint64 pid) {
            return QFile::symLinkTarget(u"/proc/%1/ns/pid"_s.arg(pid));
        };
        // Once seen, it counts: the children come and go (the demo's helpers start, a page
        // process ends), and a wait whose condition turns false again fails on a loaded machine.
        bool sandboxSeen = false;
        const auto sandboxRuns = [&program, &pidNamespace, &sandboxSeen] {
            if (sandboxSeen)
                return true;
            const QString own = pidNamespace(program.processId());
            for (const qint64 child : childrenOf(program.processId())) {
                const QString theirs = pidNamespace(child);
                if (!childrenOf(child).isEmpty() || (!own.isEmpty() && !theirs.isEmpty() && theirs != own)) {
                    sandboxSeen = true;
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sandboxRuns() || program.state() != QProcess::Running, 60000);
        QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    }
};

QTEST_GUILESS_MAIN(TestCoreDumps)
#include "tst_core_dumps.moc"
