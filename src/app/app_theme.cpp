/*
 * Holds the theme mode and works out on request whether that means dark. The answer is not cached,
 * so in system mode each isDark() call reads the palette afresh. The change() that takes a name
 * only translates it and leaves notifying and saving to the other one.
 */
#include "app/app_theme.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSettings>

using namespace Qt::StringLiterals;

AppThemeController::AppThemeController(ThemeMode mode, QSettings *preferences, QObject *parent)
    : QObject(parent)
    , _mode(mode)
    , _preferences(preferences)
{
}

QString AppThemeController::modeName() const
{
    return themeModeName(_mode);
}

bool AppThemeController::isDark() const
{
    switch (_mode) {
    case ThemeMode::light:
        return false;
    case ThemeMode::dark:
        return true;
    // Lightness runs from 0 to 255, so 128 is the middle: a window colour of 40 counts as dark,
    // 240 as light.
    case ThemeMode::system:
        break;
    }
    // Qt 6.4 has no colour-scheme query; the platform palette tells which way the desktop leans.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    // Without a GUI application there is no palette to ask, so system mode counts as light.
    return false;
}

void AppThemeController::change(ThemeMode mode)
{
    if (mode == _mode)
        return;
    _mode = mode;
    Q_EMIT modeChanged();
    if (_preferences)
        AppStorage(*_preferences).saveThemeMode(mode);
}

void AppThemeController::change(const QString &modeName)
{
    if (const auto mode = themeModeFromName(modeName))
        change(*mode);
}
