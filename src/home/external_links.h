#pragma once

#include "browser/platform_browser_pane.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

class AppStrings;
class ExternalBrowser;
class MessageChannel;
class PromptService;

// Links of other programs' schemes that the user clicked in a page (mail, telephone, torrent
// links; the pane reports only those, and only after a click). The engine hands nothing to
// the desktop itself: such a link opens in the program the desktop gives its scheme, and only
// after the user said yes to a question that names that program. One question at a time; when
// the desktop has no program for the scheme, a message says so and nothing opens.
class ExternalLinks : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        ExternalBrowser *browser = nullptr; // none: links of other schemes open nowhere
        PromptService *prompts = nullptr; // none: nothing is asked, so nothing opens
        MessageChannel *messages = nullptr;
        AppStrings *strings = nullptr;
    };

    explicit ExternalLinks(Services services, QObject *parent = nullptr);

    // `factory`, with the external links of every pane it makes going to open().
    [[nodiscard]] BrowserPaneFactory wrap(BrowserPaneFactory factory);

    // Asks whether to open `url` in its program, then opens it.
    QCoro::Task<> open(QUrl url);

private:
    [[nodiscard]] QString _text(const QString &key, const QString &name, const QString &value) const;

    Services _services;
    bool _asking = false;
};
