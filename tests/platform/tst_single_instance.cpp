// The single-instance socket against another local user: it lives in the profile's data folder,
// never in the shared temporary folder, and a later start sends nothing to a listener that runs
// as someone else. The other user is a forked process that switched to "nobody".
#include "platform/single_instance.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t nobody = 65534;

// A process of user "nobody" listening on `path`: it takes one connection, reports through
// `report` how many bytes arrived within a second, and answers "ok" as the program would.
pid_t startSquatter(const QByteArray &path, int ready, int report)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: only system calls from here on, then _exit.
    int status = 1;
    if (::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(listener, 4) == 0) {
            (void)!::write(ready, "r", 1);
            pollfd waiting { listener, POLLIN, 0 };
            if (::poll(&waiting, 1, 10000) == 1) {
                const int peer = ::accept(listener, nullptr, nullptr);
                long received = 0;
                pollfd incoming { peer, POLLIN, 0 };
                char buffer[4096];
                while (::poll(&incoming, 1, 1000) == 1) {
                    const ssize_t got = ::read(peer, buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    received += got;
                    (void)!::write(peer, "ok\n", 3);
                }
                (void)!::write(report, &received, sizeof received);
                status = 0;
            }
        }
    }
    ::_exit(status);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With no runtime folder, the socket is still in the data folder, not in /tmp.
    void socketInTheDataFolder()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        QTemporaryDir data;
        const QString key = SingleInstance::keyFor(data.path());
        QCOMPARE(key, QDir(data.path()).filePath(u"instance.socket"_s));
        // A folder too deep for a socket path: no socket at all rather than one in /tmp.
        const QString deep = data.path() + u"/"_s + QString(120, u'd');
        QVERIFY(!SingleInstance::keyFor(deep).startsWith(QDir::tempPath() + u"/oakharbor"_s));
        if (!runtime.isNull())
            qputenv("XDG_RUNTIME_DIR", runtime);
    }

    // Another user squats the socket: the later start sends nothing, reports that no instance
    // took its link, and then listens there itself.
    void squatterGetsNothing()
    {
        if (::geteuid() != 0)
            QSKIP("switching to another user needs root");
        QTemporaryDir data;
        // A data folder whose rights were loosened, so that the other user can put a socket there.
        QVERIFY(QFile::setPermissions(data.path(), QFileDevice::Permissions(0x7777)));
        const QString key = SingleInstance::keyFor(data.path());
        int ready[2];
        int report[2];
        QCOMPARE(::pipe(ready), 0);
        QCOMPARE(::pipe(report), 0);
        const pid_t squatter = startSquatter(QFile::encodeName(key), ready[1], report[1]);
        QVERIFY(squatter > 0);
        char signal = 0;
        pollfd started { ready[0], POLLIN, 0 };
        QVERIFY2(::poll(&started, 1, 10000) == 1 && ::read(ready[0], &signal, 1) == 1, "the squatter did not listen");

        SingleInstance later(key);
        const QString link = u"velmora://vault-transfer?v=1&m=pull&u=aHR0cDovLzEyNy4wLjAuMToxLzEyMw%3D%3D&k=secret"_s;
        QVERIFY(!later.sendToRunning(link, std::chrono::milliseconds(2000)));

        long received = -1;
        pollfd reported { report[0], POLLIN, 0 };
        QVERIFY(::poll(&reported, 1, 10000) == 1);
        QCOMPARE(::read(report[0], &received, sizeof received), ssize_t(sizeof received));
        int status = 0;
        QCOMPARE(::waitpid(squatter, &status, 0), squatter);
        for (const int fd : { ready[0], ready[1], report[0], report[1] })
            ::close(fd);
        QCOMPARE(received, 0L);

        // The start goes on: the squatter's socket file makes way for this user's own.
        QVERIFY(later.listen());
        QCOMPARE(QFileInfo(key).ownerId(), ::geteuid());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
