#include "platform/process_control.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler may only write a byte; the event loop reads it and quits.
int terminationPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

const ProcessControl &ProcessControl::system()
{
    static const LinuxProcessControl processes;
    return processes;
}

void LinuxProcessControl::endWithThisProgram(QProcess &process) const
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died between the fork and the line above: then no signal comes.
        if (::getppid() != parent)
            ::_exit(1);
    });
}

bool LinuxProcessControl::hasEnded(qint64 pid) const
{
    // kill() reads 0 as this process group and -1 as every process: never ask about those.
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool LinuxProcessControl::ownedByThisUser(const QString &path) const
{
    // A missing file has no owner (the toolkit's -2), which is no user's id.
    return QFileInfo(path).ownerId() == ::getuid();
}

void LinuxProcessControl::quitOnTerminationRequests() const
{
    if (terminationPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(terminationPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}
