#include "browser/web_engine_browser_profile.h"

#include "browser/web_engine_browser_pane.h"
#include "core/durable_file.h"

#include <QDir>
#include <QPointer>
#include <QQuickWebEngineProfile>

using namespace Qt::StringLiterals;

WebEngineBrowserProfile::WebEngineBrowserProfile(const QString &storagePath, QObject *parent)
    : QObject(parent)
    , _storagePath(storagePath)
    , _profile(new QQuickWebEngineProfile(this))
{
    // The cookies in here are as good as the services' passwords: this user's alone, also when
    // an older run left the folder open to others.
    if (!durable::makeOwnerOnlyFolder(storagePath, ExistingFolder::Tighten)) {
        // The profile stays off the record: nothing of the pages lands anywhere else instead.
        _startFailure = u"profile_unavailable"_s;
        return;
    }
    _profile->setStorageName(u"browser-v1"_s);
    // A named profile is still kept in memory until told otherwise.
    _profile->setOffTheRecord(false);
    _profile->setPersistentStoragePath(storagePath);
    _profile->setCachePath(QDir(storagePath).filePath(u"cache"_s));
    _profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::AllowPersistentCookies);
}

WebEngineBrowserProfile::~WebEngineBrowserProfile() = default;

QString WebEngineBrowserProfile::storagePathIn(const QString &dataDir)
{
    return QDir(dataDir).filePath(u"browser-profile-v1"_s);
}

BrowserPaneFactory WebEngineBrowserProfile::paneFactory()
{
    return
        [profile = QPointer(this)](const PlatformBrowserPane &configuration, QObject *parent) -> QObject * {
            return new WebEngineBrowserPane(configuration, profile, parent);
        };
}
