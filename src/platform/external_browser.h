#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Opens an address in the user's own programs, outside this one: a web address in the web
// browser (a download page), a link of another scheme (mail, telephone) in the program the
// desktop gives that scheme.
class ExternalBrowser
{
public:
    virtual ~ExternalBrowser() = default;

    // A web address. False when no browser could be started for it.
    virtual bool open(const QUrl &url) = 0;

    // The name of the program the desktop opens links of `scheme` with ("Thunderbird Mail"),
    // none when it has none. Reads the desktop's settings only, starts nothing.
    [[nodiscard]] virtual std::optional<QString> programFor(const QString &scheme) const
    {
        Q_UNUSED(scheme);
        return std::nullopt;
    }
    // Hands a link of another scheme than the web's to that program. Never a web address, a
    // local file or this program's own links. False when nothing was started.
    virtual bool openLink(const QUrl &url)
    {
        Q_UNUSED(url);
        return false;
    }
};

// The desktop's handler of web addresses (xdg-open or the portal on Linux, the shell on Windows).
// On Linux the program of a scheme is the one the freedesktop.org MIME application lists give
// "x-scheme-handler/<scheme>", as xdg-open would choose it.
class DesktopExternalBrowser final : public ExternalBrowser
{
public:
    bool open(const QUrl &url) override;
    [[nodiscard]] std::optional<QString> programFor(const QString &scheme) const override;
    bool openLink(const QUrl &url) override;
};
