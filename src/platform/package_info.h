#pragma once

#include <QString>

// Which of the published releases fits this program: the platform's name in the release
// manifest, the processor architecture and the file ending of its installer.
struct ReleasePlatform
{
    QString name; // "linux", "windows"
    QString architecture; // "x64", "arm64"; "" on a processor no release is made for
    QString installerSuffix; // ".deb", ".exe"

    bool operator==(const ReleasePlatform &) const = default;

    // "windows" with ".exe", "linux" with ".deb" (every other system: a release could only be a
    // .deb); the architecture of this build.
    static ReleasePlatform current();
};

// The short name of the system this build is for: "windows", "android", "ios", "macos", or
// "linux" for every other one. Device unlock is offered by this name.
[[nodiscard]] QString currentPlatformName();

// The program's own version and build number (set by the build) and the operating system's
// version text. Shown in the settings dialog and sent with update checks.
class PackageInfo
{
public:
    virtual ~PackageInfo() = default;

    [[nodiscard]] virtual QString version() const; // "0.1.0"
    [[nodiscard]] virtual QString buildNumber() const; // "1"
    [[nodiscard]] virtual QString operatingSystem() const; // "Debian GNU/Linux 12 (bookworm)"
    // The text the update check reads the system's level from: on Windows the system's name
    // with "(Build 22631)", on Linux the C library the program runs on ("glibc 2.36"), since
    // that decides whether a .deb built elsewhere runs here.
    [[nodiscard]] virtual QString operatingSystemVersion() const;
    [[nodiscard]] virtual ReleasePlatform releasePlatform() const { return ReleasePlatform::current(); }

    static const PackageInfo &current();
};
