/*
 * Decides at compile time: a Windows build launches control.exe as a detached process, while in
 * other builds both functions return false and start nothing.
 */
#include "platform/firewall_settings.h"

#include <QProcess>
#include <QString>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace firewallsettings {

bool canOpen()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

bool open()
{
#ifdef Q_OS_WIN
    return QProcess::startDetached(
        u"control.exe"_s, { u"/name"_s, u"Microsoft.WindowsFirewall"_s, u"/page"_s, u"pageConfigureApps"_s });
#else
    return false;
#endif
}

} // namespace firewallsettings
