#pragma once

#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// A private INI settings file and data folder for one test, removed afterwards.
class TempProfile
{
public:
    TempProfile();

    [[nodiscard]] QSettings &settings() { return *_settings; }
    [[nodiscard]] QString settingsPath() const;
    [[nodiscard]] QString dataDir() const;
    // Reopens the settings file, as a restart of the program would.
    void reopen();

private:
    QTemporaryDir _dir;
    std::unique_ptr<QSettings> _settings;
};

// Every setting and its value as `settings` holds them now: compare two to see that nothing was
// written in between.
QMap<QString, QVariant> storedSettings(QSettings &settings);
