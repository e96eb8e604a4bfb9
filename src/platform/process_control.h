#pragma once

#include <QString>
#include <QtGlobal>

class QProcess;

// What a program that starts programs of its own asks the system about processes: children that
// end with it, whether another process has ended, who owns a file, and a clean stop when the
// system asks the program to end.
class ProcessControl
{
public:
    virtual ~ProcessControl() = default;

    // Makes `process`, started afterwards, end when this program ends, even when this one is
    // killed and cannot stop it itself.
    virtual void endWithThisProgram(QProcess &process) const = 0;
    // True only when the system says no process has this id. A process it may not signal, or an
    // id that names no single process (zero, negative), has not ended as far as anyone can tell.
    [[nodiscard]] virtual bool hasEnded(qint64 pid) const = 0;
    // Whether the file or folder at `path` belongs to the user this program runs as.
    [[nodiscard]] virtual bool ownedByThisUser(const QString &path) const = 0;
    // Ends the application's event loop when the system asks the program to end (an interrupt
    // from the terminal, a stop request, a closed terminal), so that the program still cleans
    // up. Calls after the first change nothing.
    virtual void quitOnTerminationRequests() const = 0;

    // The one of the system the program runs on.
    static const ProcessControl &system();
};

// Linux: a parent-death signal (SIGTERM) set in the child before it runs its program, `kill(pid,
// 0)` for the ended check, the real user id for ownership, and SIGINT, SIGTERM and SIGHUP
// handled through a socket pair the event loop watches.
class LinuxProcessControl final : public ProcessControl
{
public:
    void endWithThisProgram(QProcess &process) const override;
    [[nodiscard]] bool hasEnded(qint64 pid) const override;
    [[nodiscard]] bool ownedByThisUser(const QString &path) const override;
    void quitOnTerminationRequests() const override;
};
