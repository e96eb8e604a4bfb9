// The three programs turn core dumps off as they start: each runs here as user "nobody", so that
// its /proc files going to root show PR_SET_DUMPABLE 0 (a dumpable process's files belong to its
// own user), and /proc/PID/limits shows a core file size of 0.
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

} // namespace

class TestCoreDumps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offAtStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");

        // Each waits for something, so that it is still running when looked at: the agent serves,
        // the command line waits for the password on its standard input, the program shows its
        // window.
        QTest::newRow("oakharbor-agent") << QStringLiteral(OAKHARBOR_AGENT_BINARY)
                                         << QStringList { u"--config-dir"_s, u"@"_s, u"--listen"_s, u"127.0.0.1:0"_s,
                                                u"--docker-socket"_s, u"@/docker.sock"_s };
        QTest::newRow("oakharbor-cli") << QStringLiteral(OAK_CLI_PATH)
                                       << QStringList { u"--data-dir"_s, u"@/data"_s, u"vault"_s, u"create"_s };
        QTest::newRow("oakharbor") << QStringLiteral(OAKHARBOR_PROGRAM)
                                   << QStringList { u"--data-dir"_s, u"@/data"_s, u"--settings"_s,
                                          u"@/settings.ini"_s };
    }

    void offAtStart()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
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
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, folder.path());
        environment.remove(u"XDG_RUNTIME_DIR"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        environment.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--disable-gpu"_s);
        environment.insert(u"OAKHARBOR_UPDATE_HOST"_s, u"127.0.0.1:9"_s);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        process.setChildProcessModifier([] {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(120);
        });
        process.start(program, arguments);
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
        const qint64 pid = process.processId();

        const auto stop = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished(10000);
        });
        // Between the start and main()'s first line the files are still nobody's.
        QTRY_VERIFY2_WITH_TIMEOUT(ownerOfEntry(pid) == 0 || process.state() != QProcess::Running,
            "the process stayed dumpable", 30000);
        QCOMPARE(process.state(), QProcess::Running);
        QCOMPARE(userOf(pid), qint64(nobody));
        QCOMPARE(ownerOfEntry(pid), 0);
        QCOMPARE(coreLimitOf(pid), QByteArray("0 0"));
    }
};

QTEST_GUILESS_MAIN(TestCoreDumps)
#include "tst_core_dumps.moc"
