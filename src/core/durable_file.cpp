/*
 * Replaces files so that the new content survives a crash, and creates private folders, directly
 * on POSIX calls. replaceFile chains the steps: writeAndSync fills and syncs a temporary file
 * beside the target, rename puts it in place and syncDirectory makes the new name durable.
 * Failures of these steps are thrown as FileError with the errno, whereas the Quietly functions
 * drop theirs and makeOwnerOnlyFolder answers with its return value.
 */
#include "core/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : _fd(fd)
    {
    }
    ~Descriptor()
    {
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
        // Keeps the destructor from closing the same number again, which may by then belong to
        // another open file.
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

} // namespace

void writeAndSync(const QString &path, QByteArrayView data, FileAccess access)
{
    // The mode counts only when open creates the file, and the umask can still take bits away:
    // with 022, 0666 becomes 0644.
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    Descriptor fd(::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.get() < 0)
        throw FileError(u"open"_s, path, errno);
    // A file that existed before keeps its mode through O_TRUNC; secrets must not.
    if (access == FileAccess::OwnerOnly && ::fchmod(fd.get(), 0600) != 0)
        throw FileError(u"chmod"_s, path, errno);

    const char *cursor = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        // write may take only part of the data: with 10 bytes left and 4 written, the loop goes on
        // with the remaining 6.
        const ssize_t written = ::write(fd.get(), cursor, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(u"write"_s, path, errno);
        }
        cursor += written;
        left -= written;
    }
    if (::fsync(fd.get()) != 0)
        throw FileError(u"fsync"_s, path, errno);
    if (fd.release() != 0)
        throw FileError(u"close"_s, path, errno);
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
    ::chmod(native(path).constData(), 0600);
}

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

void replaceFile(const QString &path, QByteArrayView data, FileAccess access)
{
    const QString temporary = path % u".tmp"_s;
    try {
        writeAndSync(temporary, data, access);
        rename(temporary, path);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    // Outside the try because the rename has happened by now: a failure here is thrown with the
    // new content already at the path.
    syncDirectory(QFileInfo(path).absolutePath());
}

bool makeOwnerOnlyFolder(const QString &path, ExistingFolder existing)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    // Walks up to the nearest existing ancestor; prepending puts parents before children. With
    // only /a present, /a/b/c gives /a/b, then /a/b/c.
    for (QString current = folder; !QFileInfo::exists(current);) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &created : std::as_const(missing)) {
        // EEXIST is accepted because the entry may have appeared since the walk; the stat below
        // decides whether the result is a folder.
        if (::mkdir(native(created).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    if (::stat(native(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Folders made above start with 0700 at most, so only an existing one is tightened: 0755 & 077
    // is 055, and the mode becomes 0700.
    if (missing.isEmpty() && existing == ExistingFolder::Tighten && (info.st_mode & 077) != 0)
        ::chmod(native(folder).constData(), info.st_mode & 0700);
    return true;
}

} // namespace durable
