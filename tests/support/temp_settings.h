#pragma once

#include <QSettings>
#include <QTemporaryDir>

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
