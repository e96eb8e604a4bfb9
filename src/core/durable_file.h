#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>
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

// The mode and owner a new file takes over from the one it replaces, so that whoever could read
// and write the old one still can.
struct FileOwnership
{
    unsigned mode = 0; // permission bits, 07777 at most
    unsigned userId = 0;
    unsigned groupId = 0;
};

namespace durable {

// Writes `data` into a new file in `path`'s folder, under a name no one can guess
// ("<name>.<random>.tmp"), and fsyncs it; returns its path. The file is made with
// O_CREAT|O_EXCL|O_NOFOLLOW, so that nothing already there is reused or followed: a symbolic
// link planted by another user, at that name or any other, never leads the bytes or the mode
// into a file of someone else's. The mode comes from `access`, or from `like` with its owner
// (kept only where the system lets this user give a file away), and is set on the open file.
// The caller renames the file into place, or removes it.
QString writeTemporary(const QString &path, QByteArrayView data, FileAccess access = FileAccess::Default,
    const std::optional<FileOwnership> &like = std::nullopt);

// The mode and owner of the file at `path` (links followed); none when there is none.
[[nodiscard]] std::optional<FileOwnership> ownershipOf(const QString &path);

// rename(2); it replaces `to` atomically.
void rename(const QString &from, const QString &to);

// The clean-up steps after a failed save, where the first error is the one to report: each
// is tried once and its own failure is ignored.
// rename(2), without an error.
void renameQuietly(const QString &from, const QString &to);
// unlink(2), without an error.
void removeQuietly(const QString &path);
// Owner-only access (0600) for a file that may hold an older copy of secrets. A symbolic link
// there is left alone rather than followed.
void restrictToOwnerQuietly(const QString &path);

// True when `path` names an entry of the file system itself, a symbolic link whose target is
// gone included (lstat(2), where QFileInfo::exists would follow the link).
[[nodiscard]] bool entryExists(const QString &path);

// fsyncs the directory so a rename or a new file survives a power loss.
void syncDirectory(const QString &directory);

// The whole sequence for a single file: a temporary file written as writeTemporary() does,
// renamed over `path`, then the directory fsynced. A reader sees the old or the new content,
// never a mix.
void replaceFile(const QString &path, QByteArrayView data, FileAccess access = FileAccess::Default,
    const std::optional<FileOwnership> &like = std::nullopt);

// Makes `path` with every missing parent, each owner-only (0700): such a folder holds what other
// users of the machine must not read (the vault, the pages' cookies). A folder that exists is
// treated as `existing` says. False when `path` is no folder afterwards.
bool makeOwnerOnlyFolder(const QString &path, ExistingFolder existing);

} // namespace durable
