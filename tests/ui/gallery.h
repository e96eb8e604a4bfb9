#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class AppScope;
class QQmlEngine;
class QSettings;
class QTemporaryDir;

// Renders views with fixture data into PNG files: the way to look at every screen.
// One Gallery holds the application-wide services (language, theme, prompts) that the views
// reach through the App singleton, and one QML engine.
class Gallery
{
public:
    static constexpr QSize wide { 1280, 800 };
    static constexpr QSize narrow { 420, 800 };

    Gallery();
    ~Gallery();

    void setLanguage(const QString &code);
    void setDark(bool dark);

    // Creates the view from `url` with `properties` (required properties included), shows it in
    // a window of `size`, runs `afterShow` (to open a dialog, say), waits for it to settle and
    // returns the picture. Fails the test when the
    // view does not load.
    QImage render(const QUrl &url, QSize size, const QVariantMap &properties = {},
                  const std::function<void()> &afterShow = {});
    // Renders and writes <gallery dir>/<name>-<variant>.png; returns the file path.
    QString save(const QString &name, const QString &variant, const QImage &image);

    [[nodiscard]] QQmlEngine &engine();
    [[nodiscard]] AppScope &scope();

private:
    struct Services;
    std::unique_ptr<Services> _services;
};
