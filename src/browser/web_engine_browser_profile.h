#pragma once

#include "browser/engine_certificate_memory.h"
#include "browser/platform_browser_pane.h"

#include <QObject>
#include <QString>

class QQuickWebEngineProfile;

// The one web engine profile of the program: cookies, site storage and cache on disk in a folder
// of the application data, so logins to the services survive restarts. Every pane shares it.
class WebEngineBrowserProfile : public QObject
{
    Q_OBJECT

public:
    // Keeps everything in `storagePath`, which is made when missing. When it cannot be made the
    // profile keeps nothing on disk and every pane fails to start (startFailure()).
    explicit WebEngineBrowserProfile(const QString &storagePath, QObject *parent = nullptr);
    ~WebEngineBrowserProfile() override;

    // The profile folder inside the application data folder `dataDir`.
    static QString storagePathIn(const QString &dataDir);

    [[nodiscard]] QQuickWebEngineProfile *profile() const { return _profile; }
    [[nodiscard]] const QString &storagePath() const { return _storagePath; }
    // The code of the start error of every pane ("profile_unavailable"), empty when all is well.
    [[nodiscard]] const QString &startFailure() const { return _startFailure; }

    // Makes WebEngineBrowserPane controllers on this profile.
    [[nodiscard]] BrowserPaneFactory paneFactory();

    // The certificates the engine accepted in this profile; every pane's loads are checked
    // against it.
    [[nodiscard]] EngineCertificateMemory &certificateMemory() { return _certificateMemory; }

private:
    EngineCertificateMemory _certificateMemory;
    QString _storagePath;
    QString _startFailure;
    QQuickWebEngineProfile *_profile = nullptr;
};
