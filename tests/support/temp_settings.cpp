/*
 * Keeps one test's settings file and data folder inside a temporary directory.
 */
#include "temp_settings.h"

#include <QDir>

using namespace Qt::StringLiterals;

TempProfile::TempProfile()
{
    QDir(_dir.path()).mkpath(u"data"_s);
    reopen();
}

QString TempProfile::settingsPath() const
{
    return _dir.filePath(u"settings.ini"_s);
}

QString TempProfile::dataDir() const
{
    return _dir.filePath(u"data"_s);
}

void TempProfile::reopen()
{
    // The new object is built before the old one is destroyed, so pending values are written out
    // first.
    if (_settings)
        _settings->sync();
    _settings = std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
}

QMap<QString, QVariant> storedSettings(QSettings &settings)
{
    // Writes pending changes and also picks up those made to the file elsewhere.
    settings.sync();
    QMap<QString, QVariant> values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}
