// The desktop program: its name and version, then one run of it (src/composition).
#include "composition/desktop_program.h"
#include "platform/core_dumps.h"
#include "platform/package_info.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OakharborPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_AppPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_BrowserPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_CorePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_HomePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_HomepageAdminPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_QbittorrentPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_UpdatePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_VaultPlugin)

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    disableCoreDumps(CoreDumpScope::BesideWebEngine); // before any secret is in memory
    QGuiApplication::setApplicationName(u"oakharbor"_s);
    QGuiApplication::setOrganizationName(u"oakharbor"_s);
    QGuiApplication::setApplicationDisplayName(u"Oakharbor"_s);
    // The menu entry of the package: desktops take its icon and name for the window.
    QGuiApplication::setDesktopFileName(u"app.oakharbor.Oakharbor"_s);
    QGuiApplication::setApplicationVersion(PackageInfo::current().version());

    return runDesktopProgram(argc, argv);
}
