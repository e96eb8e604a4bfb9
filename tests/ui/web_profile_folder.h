#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

// The folder of a test's web engine profile. The engine goes on writing a profile's files (the
// cache index, local storage) on its own threads for a moment after the profile object is
// deleted, so a folder removed right then comes back with those files and stays in the
// temporary folder. This one is removed once the engine has let go of it: no file inside open in
// this process any more, and gone for good after the engine's last writes.
class WebProfileFolder
{
public:
    WebProfileFolder()
        : _prefix(QFileInfo(_dir.path()).canonicalFilePath() + u'/')
    { }
    ~WebProfileFolder() { release(); }

    WebProfileFolder(const WebProfileFolder &) = delete;
    WebProfileFolder &operator=(const WebProfileFolder &) = delete;

    [[nodiscard]] QString path() const { return _dir.path(); }
    [[nodiscard]] QString filePath(const QString &name) const { return _dir.filePath(name); }

    // Waits until the engine closed every file inside: a profile deleted there may be made
    // again on the same folder (the program started again).
    void waitUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        // Best effort: a profile still in use shows in what the next session finds.
        (void)QTest::qWaitFor([this] { return !_hasOpenFiles(); }, int(timeout.count()));
    }

    // Removes the folder; call once the profile is deleted. Waits at most `timeout`.
    void release(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        if (_released)
            return;
        _released = true;
        const QString folder = _dir.path();
        const QDeadlineTimer deadline(timeout);
        do {
            (void)QTest::qWaitFor([this] { return !_hasOpenFiles(); }, int(deadline.remainingTime()));
            QDir(folder).removeRecursively();
            // A late write makes the folder again: wait for that one too.
            QTest::qWait(300);
        } while (QFileInfo::exists(folder) && !deadline.hasExpired());
    }

private:
    // Where the system lists this process's open files (Linux); elsewhere none are seen and the
    // folder is removed until it stays away.
    [[nodiscard]] bool _hasOpenFiles() const
    {
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        const QStringList entries = descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            if (QFile::symLinkTarget(descriptors.filePath(entry)).startsWith(_prefix))
                return true;
        }
        return false;
    }

    QTemporaryDir _dir;
    const QString _prefix;
    bool _released = false;
};
