#pragma once

#include "browser/browser_handle.h"
#include "browser/browser_tab.h"
#include "home/browser_tab_list_model.h"
#include "services/service_endpoint_mapping.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

// The tabs of the home screen: the visible ones in strip order with their panes, the ones set
// apart as unreachable, the selected one, and the page handle each visible tab's pane reported.
// It opens, selects, updates and closes tabs, tells which tabs show the same service, and asks
// for the set to be written after a change worth keeping.
//
// The features of the home screen stand on it: they read and change the tabs here and follow its
// signals, and know nothing of the screen that composes them. It knows none of them.
//
// It makes no panes itself: the pane maker it is given does (none: tabs without pages). Every
// call runs on the UI thread.
class TabSet : public QObject
{
    Q_OBJECT

public:
    using PaneMaker = std::function<QObject *(const BrowserTab &tab)>;

    explicit TabSet(QObject *parent = nullptr);

    void setPaneMaker(PaneMaker maker) { _makePane = std::move(maker); }

    [[nodiscard]] BrowserTabListModel *model() { return &_tabs; }
    [[nodiscard]] const BrowserTabListModel &list() const { return _tabs; }
    [[nodiscard]] const QList<BrowserTab> &isolated() const { return _isolated; }
    [[nodiscard]] const std::optional<QString> &selectedId() const { return _selectedId; }
    // The selected tab, else the first one; none without tabs.
    [[nodiscard]] std::optional<BrowserTab> current() const;
    [[nodiscard]] BrowserHandle *currentHandle() const;
    [[nodiscard]] std::optional<BrowserTab> byId(const QString &id) const;
    // The page handle of a visible tab, none before its pane reported it.
    [[nodiscard]] BrowserHandle *handleFor(const QString &tabId) const;
    [[nodiscard]] const std::map<QString, BrowserHandle *> &handles() const { return _handles; }

    // Which addresses count as one service: the local and the remote address of a mapping.
    [[nodiscard]] const QList<ServiceEndpointMapping> &serviceMappings() const { return _serviceMappings; }
    void setServiceMappings(QList<ServiceEndpointMapping> mappings) { _serviceMappings = std::move(mappings); }
    [[nodiscard]] bool sameService(const QString &first, const QString &second) const;

    // The whole set at once (as restored), each visible tab with a new pane.
    void reset(const QList<BrowserTab> &visible, const QList<BrowserTab> &isolated, const QString &selectedId);
    // Every visible tab leaves: the strip empties first, as a closed tab leaves it, and only then
    // do its panes go.
    void clear();
    // A tab with a new pane at `row`; it is not selected.
    void insert(qsizetype row, const BrowserTab &tab);
    // Selects the tab without asking for a save; the caller does when it is done.
    void setSelectedId(const QString &id) { _selectedId = id; }
    // Selects a visible tab and asks for a save; other ids are ignored.
    void select(const QString &id);
    // Closes a visible tab, unless it is the last one; the one before it is selected when it was
    // the current one.
    void close(const QString &id);
    void update(const QString &id, const std::function<void(BrowserTab &)> &change, bool persist = false);
    // Brings an isolated tab back at the end of the strip and selects it; false when no isolated
    // tab has this id.
    bool restoreIsolated(const QString &id);
    // Forgets a tab that was set apart; false when it is not (any more).
    bool closeIsolated(const QString &id);
    // A tab's pane reported its page handle.
    void setHandle(const QString &tabId, BrowserHandle *handle);
    // Loads `url` in a visible tab's page, without waiting for it; nothing before its pane
    // reported the page.
    void loadInPage(const QString &tabId, const QString &url);

    // Tells the followers of the current tab when what they show of it changed.
    void syncCurrent();
    // The set changed in a way worth keeping.
    void requestSave() { Q_EMIT saveRequested(); }

Q_SIGNALS:
    // Any property about the current tab (selection, title, address, state, page, count).
    void currentChanged();
    void isolatedChanged();
    // A visible tab closed (also when the whole set is cleared), after its pane went.
    void tabClosed(const QString &id);
    // Write the set once the changes have settled.
    void saveRequested();

private:
    // What the current-tab properties show, to notify only when it changes.
    struct CurrentView
    {
        int index = -1;
        std::optional<BrowserTab> tab;
        bool hasPage = false;
        int count = 0;

        bool operator==(const CurrentView &) const = default;
    };

    [[nodiscard]] QObject *_paneFor(const BrowserTab &tab);
    void _disposePane(const QString &tabId, QObject *pane);

    PaneMaker _makePane;
    BrowserTabListModel _tabs;
    QList<BrowserTab> _isolated;
    std::optional<QString> _selectedId;
    std::map<QString, BrowserHandle *> _handles;
    QList<ServiceEndpointMapping> _serviceMappings;
    CurrentView _shownCurrent;
};
