/*
 * Pairs each backup with its date text by index to make the view's rows, and closes with a copy of
 * the picked one.
 */
#include "homepage_admin/homepage_backup_dialog.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

HomepageBackupDialog::HomepageBackupDialog(QList<HomepageBackup> backups, QStringList dates, QObject *parent)
    : DialogController(parent)
    , _backups(std::move(backups))
    , _dates(std::move(dates))
{
}

QVariantList HomepageBackupDialog::backups() const
{
    QVariantList entries;
    // value() yields an empty text when `dates` is the shorter list, so the row still appears.
    for (qsizetype index = 0; index < _backups.size(); ++index)
        entries.append(QVariantMap { { u"date"_s, _dates.value(index) }, { u"bytes"_s, _backups.at(index).bytes } });
    return entries;
}

void HomepageBackupDialog::choose(int index)
{
    if (isClosed() || index < 0 || index >= _backups.size())
        return;
    // Stored before closing, so whoever waits for the dialog finds it.
    _result = _backups.at(index);
    close();
}
