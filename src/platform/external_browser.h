#pragma once

#include <QUrl>

// Opens an address in the user's own web browser, outside the program (a download page).
class ExternalBrowser
{
public:
    virtual ~ExternalBrowser() = default;

    // False when no browser could be started for it.
    virtual bool open(const QUrl &url) = 0;
};

// The desktop's handler of web addresses (xdg-open or the portal on Linux, the shell on Windows).
class DesktopExternalBrowser final : public ExternalBrowser
{
public:
    bool open(const QUrl &url) override;
};
