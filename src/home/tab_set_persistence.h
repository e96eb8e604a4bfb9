#pragma once

#include "browser/browser_tab.h"
#include "core/clock.h"
#include "services/app_storage.h"
#include "services/service_endpoint_mapping.h"
#include "services/shared_endpoint_configuration.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class AppStrings;
class HomeEndpointResolver;
class TabSet;
class PromptService;
class QSettings;
struct VaultSession;

// The tab set as it comes back at start: the dashboard settings in force, the dashboard address
// that answered, the tabs to show (home tabs first, then the service tabs that answered, in their
// stored order), the tabs set apart as unreachable, and the tab to select.
struct RestoredTabSet
{
    QString homeUrl;
    ExperienceSettings experience;
    QString activeHomeUrl;
    QList<BrowserTab> visible;
    QList<BrowserTab> isolated;
    QString selectedTabId;
};

// Keeps the shell's tab set between runs. At start it reads what was stored, takes the
// household's shared network settings over when the agent has them, resolves every tab's
// address, sets the tabs that do not answer apart and widens the stored credentials along the
// mappings; the shell then shows the result. After each change the shell reports, it writes the
// tab set back once the changes have settled, and at once when the shell goes away.
//
// Part of the home shell, which owns it; the tab set reports every change worth keeping, and it
// reads the tab set when it writes. Nothing is written before the restore has ended: what
// is stored stays until the shell has something of its own to write.
//
// An import that stores another device's configuration replaces what the shell would write:
// the shell then lets its tab set go and restores the stored one, as at start, so that its
// next save keeps the import instead of writing the old dashboard address and tabs over it.
class TabSetPersistence : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        QSettings *preferences = nullptr;
        AppStrings *strings = nullptr;
        const Clock *clock = &Clock::system();
        // Its agent connection, if any, holds the household's network settings.
        VaultSession *session = nullptr;
        // How long the tab set stays unchanged before it is written.
        std::chrono::milliseconds saveDelay { 350 };
        // Asks before shared settings that change what matters for trust are taken; none: they
        // are not taken.
        PromptService *prompts = nullptr;
    };

    // What the shell decides and lends it.
    struct Screen
    {
        // The tab set is being restored.
        std::function<bool()> loading;
        // The configured dashboard address (written, never the resolved one).
        std::function<QString()> homeUrl;
        // The household's network settings the agent keeps, if any.
        std::function<QCoro::Task<std::optional<SharedEndpointConfiguration>>()> fetchShared;
        // Widens the stored credentials along the mappings.
        std::function<QCoro::Task<>(QList<ServiceEndpointMapping> mappings)> authorizeMappings;
        // The shell goes back to loading and restores the stored set, as at start.
        std::function<QCoro::Task<>()> restoreAgain;
    };

    TabSetPersistence(TabSet &tabs, const HomeEndpointResolver &resolver, Screen screen, Services services);

    // The stored tab set, ready to show; the household's settings it took over are stored on
    // this device as well. None when the shell went away meanwhile, or when another restore
    // started since.
    QCoro::Task<std::optional<RestoredTabSet>> restore();

    // A change worth keeping: the tab set is written after the save delay without another one.
    // Ignored until the restore has ended.
    void scheduleSave();
    [[nodiscard]] bool savePending() const { return _saveTimer.isActive(); }
    // The shell goes away: the timer stops and the tab set is written at once (once restored),
    // so a change of the last moments is kept.
    void saveBeforeLeaving();

    // The stored tab set replaces the shell's: its tabs close, it loads again, and it shows the
    // stored set once restored. Nothing is written meanwhile.
    QCoro::Task<> takeOverStored();

private:
    [[nodiscard]] bool _restored() const;
    void _saveNow();
    [[nodiscard]] QString _text(const QString &key) const;

    TabSet &_tabs;
    const HomeEndpointResolver &_resolver;
    Screen _screen;
    Services _services;
    AppStorage _storage;
    QTimer _saveTimer;
    int _restoreGeneration = 0;
};
