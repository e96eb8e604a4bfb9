/*
 * Keeps dated copies of a file's bytes in one folder, with the file names as the only index.
 * create() writes a copy under an id made from the current UTC time, then calls clean() to drop
 * the surplus. Listing scans the folder afresh on each call, turns matching names back into ids
 * and sorts them by the time and number they hold, so no state beyond the folder path and the
 * limit is shared between calls. read() goes through that same listing before it opens a file.
 */
#include "agent/backup_store.h"

#include "core/durable_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression &idPattern()
{
    static const QRegularExpression pattern(u"^(\\d{8}T\\d{9}Z)(?:-([1-9]\\d{0,5}))?\\z"_s);
    return pattern;
}

const QRegularExpression &fileNamePattern()
{
    static const QRegularExpression pattern(u"^services-(\\d{8}T\\d{9}Z(?:-[1-9]\\d{0,5})?)\\.yaml$"_s);
    return pattern;
}

// Must stay in step with idPattern(): eight date digits, then nine time digits down to the
// millisecond. The quoted T and Z are literal letters.
const QString timeFormat = u"yyyyMMdd'T'HHmmsszzz'Z'"_s;

// Newest first: by time, then by the number added within one millisecond.
struct Stamp
{
    QDateTime time;
    int sequence = 1;
};

// For "20240501T101530250Z-2" the date is "20240501", the nine digits after the T give
// 10:15:30.250, and the sequence is 2. An id of another form, or with an impossible date or time,
// gets an invalid time.
Stamp stampOf(const QString &id)
{
    const QRegularExpressionMatch match = idPattern().match(id);
    if (!match.hasMatch())
        return {};
    const QString text = match.captured(1);
    // Read as UTC directly: a local reading would lose the hour that a clock change skips.
    const QDate date = QDate::fromString(text.first(8), u"yyyyMMdd"_s);
    const QTime time = QTime::fromString(text.sliced(9, 9), u"HHmmsszzz"_s);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const QDateTime created(date, time, QTimeZone::UTC);
#else
    const QDateTime created(date, time, Qt::UTC); // 6.4's QTimeZone::utc() would print "+00:00", not "Z"
#endif
    return { date.isValid() && time.isValid() ? created : QDateTime(),
        match.captured(2).isEmpty() ? 1 : match.captured(2).toInt() };
}

// Compares sequences as numbers: "-10" comes before "-9", which a text comparison would reverse.
// An id without a suffix counts as 1, so it is the oldest of its millisecond.
bool newerFirst(const QString &left, const QString &right)
{
    const Stamp a = stampOf(left);
    const Stamp b = stampOf(right);
    return a.time != b.time ? a.time > b.time : a.sequence > b.sequence;
}

} // namespace

BackupStore::BackupStore(QString folder, int keep)
    : _folder(std::move(folder))
    , _keep(std::clamp(keep, minimumKeep, maximumKeep))
{
}

bool BackupStore::isWellFormed(const QString &id)
{
    if (!idPattern().match(id).hasMatch())
        return false;
    // A time that does not exist ("20241399T...") is no id the store would make.
    return stampOf(id).time.isValid();
}

// Does not check `id`; callers pass one they built or found in the folder.
QString BackupStore::_path(const QString &id) const
{
    return _folder + u"/services-"_s + id + u".yaml"_s;
}

QString BackupStore::create(QByteArrayView bytes)
{
    if (!durable::makeOwnerOnlyFolder(_folder, ExistingFolder::Keep))
        throw FileError(u"mkdir"_s, _folder, errno ? errno : ENOTDIR);
    const QString base = QDateTime::currentDateTimeUtc().toString(timeFormat);
    QString id = base;
    // The name must be free, since replaceFile would otherwise write over an earlier copy of the
    // same millisecond.
    for (int sequence = 2; QFileInfo::exists(_path(id)); ++sequence)
        id = base + u'-' + QString::number(sequence);
    durable::replaceFile(_path(id), bytes, FileAccess::OwnerOnly);
    clean();
    return id;
}

QList<HomepageBackup> BackupStore::list() const
{
    return _all().mid(0, _keep);
}

QList<HomepageBackup> BackupStore::_all() const
{
    QStringList ids;
    const QStringList names = QDir(_folder).entryList({ u"services-*.yaml"_s }, QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = fileNamePattern().match(name);
        if (match.hasMatch() && isWellFormed(match.captured(1)))
            ids.append(match.captured(1));
    }
    std::sort(ids.begin(), ids.end(), newerFirst);
    QList<HomepageBackup> backups;
    for (const QString &id : std::as_const(ids))
        backups.append({ id, stampOf(id).time, QFileInfo(_path(id)).size() });
    return backups;
}

std::optional<QByteArray> BackupStore::read(const QString &id) const
{
    const QList<HomepageBackup> backups = list();
    const bool listed = std::any_of(
        backups.begin(), backups.end(), [&id](const HomepageBackup &backup) { return backup.id == id; });
    if (!listed)
        return std::nullopt;
    QFile file(_path(id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void BackupStore::clean() const
{
    // Uses _all(), because list() is already cut to `_keep` and would hide the surplus. With a
    // limit of 20 and 23 copies, indexes 20 to 22 go.
    const QList<HomepageBackup> backups = _all();
    for (qsizetype index = _keep; index < backups.size(); ++index)
        QFile::remove(_path(backups.at(index).id));
    // A copy is written beside its final name and renamed into place: a file that starts like a
    // backup and holds ".tmp" is one the rename never reached.
    static const QRegularExpression temporary(u"^\\.?services-.*\\.tmp"_s);
    // Hidden files are included because a temporary name may start with a dot.
    const QStringList names = QDir(_folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (temporary.match(name).hasMatch())
            QFile::remove(_folder + u'/' + name);
    }
}
