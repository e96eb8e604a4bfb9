#pragma once

#include "browser/platform_browser_pane.h"
#include "support/vault_gate_fixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTest>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlextensionplugin.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppScope;
class QQmlEngine;
class QQuickWindow;
class QSettings;
class QTemporaryDir;

// Renders views with fixture data into PNG files: the way to look at every screen.
// One Gallery holds the application-wide services (language, theme, prompts) that the views
// reach through the App singleton, and one QML engine.
class ExternalBrowser;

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
    // A vault gate's services on `vault` whose sessions open the real home shell, with pages from
    // `panes` (none: a shell without pages).
    VaultGate::Services gateServices(VaultGateFixture &vault, BrowserPaneFactory panes = {});
    // The shells of `gateServices` put background tabs to sleep after this (none: the setting).
    std::optional<std::chrono::milliseconds> hibernationDelay;
    // What the shells of `gateServices` open mail and other links with (none: nothing).
    ExternalBrowser *externalBrowser = nullptr;

    // Shows the program's root view for `gate` in `window`, active and following the window's
    // size, for tests that walk through the program with keys and clicks. Null (and a failed
    // test) when the view does not load.
    std::unique_ptr<QObject> showApp(QQuickWindow &window, QObject *gate);

    // Renders and writes <gallery dir>/<name>-<variant>.png; returns the file path.
    QString save(const QString &name, const QString &variant, const QImage &image);

    [[nodiscard]] QQmlEngine &engine();
    [[nodiscard]] AppScope &scope();

private:
    struct Services;
    std::unique_ptr<Services> _services;
};

// The views of the program's own modules, linked in statically.
#define OAK_GALLERY_IMPORT_PLUGINS()                                                                         \
    Q_IMPORT_QML_PLUGIN(OakharborPlugin)                                                                     \
    Q_IMPORT_QML_PLUGIN(Oakharbor_AppPlugin)                                                                 \
    Q_IMPORT_QML_PLUGIN(Oakharbor_BrowserPlugin)                                                             \
    Q_IMPORT_QML_PLUGIN(Oakharbor_CorePlugin)                                                                \
    Q_IMPORT_QML_PLUGIN(Oakharbor_HomePlugin)                                                                \
    Q_IMPORT_QML_PLUGIN(Oakharbor_QbittorrentPlugin)                                                         \
    Q_IMPORT_QML_PLUGIN(Oakharbor_HomepageAdminPlugin)                                                       \
    Q_IMPORT_QML_PLUGIN(Oakharbor_UpdatePlugin)                                                              \
    Q_IMPORT_QML_PLUGIN(Oakharbor_VaultPlugin)

// The tests' main: the web engine is set up before the application exists, as in the program.
#define OAK_GALLERY_MAIN(TestClass)                                                                          \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        QtWebEngineQuick::initialize();                                                                      \
        QGuiApplication app(argc, argv);                                                                     \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
