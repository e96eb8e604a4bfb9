#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "services/app_storage.h"

class QSettings;

// The colour theme mode: follow the system, or force light or dark.
class AppThemeController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Reached through App.theme")
    Q_PROPERTY(QString mode READ modeName NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY modeChanged)

public:
    AppThemeController(ThemeMode mode, QSettings *preferences, QObject *parent = nullptr);

    [[nodiscard]] ThemeMode mode() const { return _mode; }
    [[nodiscard]] QString modeName() const;
    // Whether the dark theme is in effect (for `system`, what the platform prefers).
    [[nodiscard]] bool isDark() const;

    // Listeners hear of the new mode at once; it is stored afterwards.
    void change(ThemeMode mode);
    // From QML: "system", "light" or "dark"; anything else is ignored.
    Q_INVOKABLE void change(const QString &modeName);

Q_SIGNALS:
    void modeChanged();

private:
    ThemeMode _mode;
    QPointer<QSettings> _preferences;
};
