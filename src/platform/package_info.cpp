/*
 * Describes the program and the system it runs on from two sources. Platform name, architecture,
 * installer ending and version are fixed by macros at compile time, while the operating system
 * texts are queried on each call. Nothing is stored between calls, so their order does not matter.
 */
#include "platform/package_info.h"

#include <QSysInfo>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

ReleasePlatform ReleasePlatform::current()
{
    ReleasePlatform platform;
#if defined(Q_OS_WIN)
    platform.name = u"windows"_s;
    platform.installerSuffix = u".exe"_s;
#else
    platform.name = u"linux"_s;
    platform.installerSuffix = u".deb"_s;
#endif
#if defined(Q_PROCESSOR_X86_64)
    platform.architecture = u"x64"_s;
#elif defined(Q_PROCESSOR_ARM_64)
    platform.architecture = u"arm64"_s;
#endif
    return platform;
}

QString currentPlatformName()
{
#if defined(Q_OS_ANDROID)
    return u"android"_s;
#elif defined(Q_OS_IOS)
    return u"ios"_s;
#elif defined(Q_OS_WIN)
    return u"windows"_s;
#elif defined(Q_OS_MACOS)
    return u"macos"_s;
#else
    return u"linux"_s;
#endif
}

QString PackageInfo::version() const
{
    // The macro must expand to a quoted literal, since QStringLiteral builds the string at compile
    // time.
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

QString PackageInfo::operatingSystemVersion() const
{
#if defined(Q_OS_WIN)
    // "10.0.22631": the third number is the build the releases name as their minimum.
    const QString kernel = QSysInfo::kernelVersion();
    // Sections count from zero, so index 2 of "10.0.22631" is "22631"; with fewer than three parts
    // the number is empty.
    return QSysInfo::prettyProductName() % u" (Build "_s % kernel.section(u'.', 2, 2) % u')';
#elif defined(Q_OS_LINUX) && defined(_CS_GNU_LIBC_VERSION)
    // "glibc 2.36", from the C library actually loaded, not the one the program was built with.
    char text[64] = {};
    // The result counts the terminating null, 11 for "glibc 2.36"; zero means no value. Longer
    // text is cut to 63 characters.
    if (confstr(_CS_GNU_LIBC_VERSION, text, sizeof text) > 0)
        return QString::fromLatin1(text);
    return {};
#else
    return QSysInfo::prettyProductName();
#endif
}

const PackageInfo &PackageInfo::current()
{
    // Built on the first call, even when threads race for it, and shared until exit.
    static const PackageInfo info;
    return info;
}
