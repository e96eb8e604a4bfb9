#pragma once

#include <QByteArrayView>
#include <QString>

#include <stdexcept>

// A failed file operation: the path and the system's reason. Callers translate it into
// their own error type at the action boundary.
class FileError : public std::runtime_error
{
public:
    FileError(const QString &operation, const QString &path, int errorNumber);
    [[nodiscard]] int errorNumber() const { return _errorNumber; }

private:
    int _errorNumber;
};

enum class FileAccess {
    Default, // the process umask decides
    OwnerOnly, // 0600: the file holds secrets
};

// What makeOwnerOnlyFolder does to a folder that exists already.
enum class ExistingFolder {
    Keep, // left as it is (a folder the user chose)
    Tighten, // group and others lose every right on it (a folder of the program's own)
};

namespace durable {

// Writes `data` to `path` (created or truncated) and fsyncs it before returning, so the
// bytes are on disk when the call succeeds.
void writeAndSync(const QString &path, QByteArrayView data, FileAccess access = FileAccess::Default);

// rename(2); it replaces `to` atomically.
void rename(const QString &from, const QString &to);

// The clean-up steps after a failed save, where the first error is the one to report: each
// is tried once and its own failure is ignored.
// rename(2), without an error.
void renameQuietly(const QString &from, const QString &to);
// unlink(2), without an error.
void removeQuietly(const QString &path);
// Owner-only access (0600) for a file that may hold an older copy of secrets.
void restrictToOwnerQuietly(const QString &path);

// True when `path` names an entry of the file system itself, a symbolic link whose target is
// gone included (lstat(2), where QFileInfo::exists would follow the link).
[[nodiscard]] bool entryExists(const QString &path);

// fsyncs the directory so a rename or a new file survives a power loss.
void syncDirectory(const QString &directory);

// The whole sequence for a single file: write `path`.tmp, fsync, rename over `path`, fsync
// the directory. A reader sees the old or the new content, never a mix.
void replaceFile(const QString &path, QByteArrayView data, FileAccess access = FileAccess::Default);

// Makes `path` with every missing parent, each owner-only (0700): such a folder holds what other
// users of the machine must not read (the vault, the pages' cookies). A folder that exists is
// treated as `existing` says. False when `path` is no folder afterwards.
bool makeOwnerOnlyFolder(const QString &path, ExistingFolder existing);

} // namespace durable
