/*
 * Replaces files so that a reader of the target name meets either the old content or the complete
 * new one. The data goes into a randomly named temporary beside the target, is synced to disk, and
 * is then renamed over it; syncing the folder last makes the new name survive a crash. That order
 * is what the guarantee rests on. Failures in this path are thrown as FileError, while the quiet
 * helpers ignore theirs. Separate helpers probe paths and create owner-only folders.
 */
#include "core/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

FileError::FileError(const QString &operation, const QString &path, int errorNumber)
    : std::runtime_error(
        QString(operation % u' ' % path % u": "_s % QString::fromLocal8Bit(std::strerror(errorNumber))).toStdString())
    , _errorNumber(errorNumber)
{
}

namespace durable {
namespace {

// Owns one file descriptor and closes it at scope end, also when an exception passes. Copying is
// deleted because two owners would close the same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : _fd(fd)
    {
    }
    ~Descriptor()
    {
        // A negative number is a failed open: syncDirectory wraps the result before checking it.
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    [[nodiscard]] int get() const { return _fd; }
    // close(2) can report a deferred write error (NFS, quota); it must be checked.
    int release()
    {
        const int result = ::close(_fd);
        // Cleared even when close failed, so the destructor does not close a number that may have
        // been reused.
        _fd = -1;
        return result;
    }

private:
    int _fd;
};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The fixed name that earlier versions used, or any other that can be known in advance, is
// where another user of a shared folder would plant a link: the name is drawn afresh each time.
QString temporaryNameFor(const QString &path)
{
    const quint64 random = QRandomGenerator::system()->generate64();
    // Only a suffix is added, so the temporary shares the target's folder and the later rename
    // stays within one filesystem.
    return path % u'.' % QString::number(random, 36) % u".tmp"_s;
}

void writeAll(int fd, QByteArrayView data, const QString &path)
{
    const char *cursor = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        // A write may take less than asked: with 10 bytes left and 4 written, the cursor moves on
        // 4 and the loop repeats for 6. Empty data skips the loop.
        const ssize_t written = ::write(fd, cursor, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(u"write"_s, path, errno);
        }
        cursor += written;
        left -= written;
    }
}

} // namespace

QString writeTemporary(
    const QString &path, QByteArrayView data, FileAccess access, const std::optional<FileOwnership> &like)
{
    // Owner-only until the file is complete; the default mode lets the umask decide.
    const mode_t createMode = access == FileAccess::OwnerOnly || like ? 0600 : 0666;
    QString temporary;
    int opened = -1;
    // Only a name that is already taken earns another draw, up to eight in all; other errors end
    // the loop at once.
    for (int attempt = 0; attempt < 8 && opened < 0; ++attempt) {
        temporary = temporaryNameFor(path);
        opened = ::open(
            native(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (opened < 0 && errno != EEXIST)
            break;
    }
    if (opened < 0)
        throw FileError(u"open"_s, temporary, errno);
    Descriptor fd(opened);
    try {
        if (like) {
            // Only root may give a file away; anyone else writes files of their own. The owner
            // first: a change of owner clears the set-user-ID and set-group-ID bits.
            if (::fchown(fd.get(), uid_t(like->userId), gid_t(like->groupId)) != 0 && errno != EPERM)
                throw FileError(u"chown"_s, temporary, errno);
            if (::fchmod(fd.get(), mode_t(like->mode & 07777)) != 0)
                throw FileError(u"chmod"_s, temporary, errno);
        } else if (access == FileAccess::OwnerOnly && ::fchmod(fd.get(), 0600) != 0) {
            throw FileError(u"chmod"_s, temporary, errno);
        }
        writeAll(fd.get(), data, temporary);
        // Synced before the caller renames it, or a crash could leave the final name on incomplete
        // data.
        if (::fsync(fd.get()) != 0)
            throw FileError(u"fsync"_s, temporary, errno);
        if (fd.release() != 0)
            throw FileError(u"close"_s, temporary, errno);
    } catch (...) {
        // The exception already carries its error number, so the unlink may overwrite errno.
        removeQuietly(temporary);
        throw;
    }
    return temporary;
}

// Follows links and yields nothing on any failure, in which case replaceFile falls back to its
// `access` argument.
std::optional<FileOwnership> ownershipOf(const QString &path)
{
    struct stat info;
    if (::stat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return FileOwnership { unsigned(info.st_mode & 07777), unsigned(info.st_uid), unsigned(info.st_gid) };
}

void rename(const QString &from, const QString &to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        throw FileError(u"rename"_s, from, errno);
}

void renameQuietly(const QString &from, const QString &to)
{
    ::rename(native(from).constData(), native(to).constData());
}

void removeQuietly(const QString &path)
{
    ::unlink(native(path).constData());
}

void restrictToOwnerQuietly(const QString &path)
{
    // A link as the last component makes the open fail, so its target keeps its mode.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

// Looks at the entry itself, so a dangling link counts as existing.
bool entryExists(const QString &path)
{
    struct stat info;
    return ::lstat(native(path).constData(), &info) == 0;
}

void syncDirectory(const QString &directory)
{
    Descriptor fd(::open(native(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileError(u"open"_s, directory, errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL) // some filesystems cannot sync directories
        throw FileError(u"fsync"_s, directory, errno);
}

// On a failed write or rename the old file stays. A failure from the final folder sync comes after
// the swap, so the new content is already in place.
void replaceFile(
    const QString &path, QByteArrayView data, FileAccess access, const std::optional<FileOwnership> &like)
{
    const QString temporary = writeTemporary(path, data, access, like);
    try {
        rename(temporary, path);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    syncDirectory(QFileInfo(path).absolutePath());
}

bool makeOwnerOnlyFolder(const QString &path, ExistingFolder existing)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString current = folder; !QFileInfo::exists(current);) {
        // Prepending puts parents first: if only /a exists, /a/b/c gives /a/b, then /a/b/c.
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &created : std::as_const(missing)) {
        // Another process may have created the folder since the check; the stat below confirms
        // that the final path is a folder.
        if (::mkdir(native(created).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    if (::stat(native(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Runs only when the folder was already there. Masking drops group and other bits and adds
    // none: 0755 becomes 0700, 0550 becomes 0500.
    if (missing.isEmpty() && existing == ExistingFolder::Tighten && (info.st_mode & 077) != 0)
        ::chmod(native(folder).constData(), info.st_mode & 0700);
    return true;
}

} // namespace durable
