#include "platform/external_browser.h"

#include <QDesktopServices>

bool DesktopExternalBrowser::open(const QUrl &url)
{
    // Only web addresses: this is never the way to start a program or open a local file.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return false;
    return QDesktopServices::openUrl(url);
}
