#pragma once

#include <QString>

// The program's own version and build number (set by the build) and the operating system's
// version text. Shown in the settings dialog and sent with update checks.
class PackageInfo
{
public:
    virtual ~PackageInfo() = default;

    [[nodiscard]] virtual QString version() const; // "0.1.0"
    [[nodiscard]] virtual QString buildNumber() const; // "1"
    [[nodiscard]] virtual QString operatingSystem() const; // "Debian GNU/Linux 12 (bookworm)"

    static const PackageInfo &current();
};
