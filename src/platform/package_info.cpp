#include "platform/package_info.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

QString PackageInfo::version() const
{
    return QStringLiteral(OAKHARBOR_VERSION);
}

QString PackageInfo::buildNumber() const
{
    return QStringLiteral(OAKHARBOR_BUILD_NUMBER);
}

QString PackageInfo::operatingSystem() const
{
    return QSysInfo::prettyProductName();
}

const PackageInfo &PackageInfo::current()
{
    static const PackageInfo info;
    return info;
}
