/*
 * Keeps the strip's model, the selected id, the isolated tabs and the page handles, which are
 * keyed by tab id. Most changes end in syncCurrent, which compares a snapshot of the current tab
 * with the last one published, and in requestSave where the change is worth storing. insert,
 * reset, clear and setSelectedId do neither, so a caller can combine several steps and publish
 * once. Isolated tabs have no pane until restoreIsolated inserts them.
 */
#include "home/tab_set.h"

#include "browser/address_rules.h"
#include "core/detached_task.h"
#include "services/home_endpoint_resolver.h"

#include <algorithm>

TabSet::TabSet(QObject *parent)
    : QObject(parent)
{
}

std::optional<BrowserTab> TabSet::current() const
{
    if (_tabs.isEmpty())
        return std::nullopt;
    // The selected id may be unset or name a tab that is gone; row 0 then stands in, and
    // _selectedId itself stays unchanged.
    const qsizetype row = _selectedId ? _tabs.indexOf(*_selectedId) : -1;
    return _tabs.at(row >= 0 ? row : 0);
}

BrowserHandle *TabSet::currentHandle() const
{
    const auto tab = current();
    return tab ? handleFor(tab->id) : nullptr;
}

std::optional<BrowserTab> TabSet::byId(const QString &id) const
{
    const qsizetype row = _tabs.indexOf(id);
    if (row < 0)
        return std::nullopt;
    return _tabs.at(row);
}

BrowserHandle *TabSet::handleFor(const QString &tabId) const
{
    const auto found = _handles.find(tabId);
    return found == _handles.end() ? nullptr : found->second;
}

bool TabSet::sameService(const QString &first, const QString &second) const
{
    if (hasSameOrigin(first, second))
        return true;
    const auto firstMapping = HomeEndpointResolver::mappingFor(first, _serviceMappings);
    if (!firstMapping)
        return false;
    // Two addresses of different origins match only through one mapping id; two without a mapping
    // never do.
    const auto secondMapping = HomeEndpointResolver::mappingFor(second, _serviceMappings);
    return secondMapping && secondMapping->id == firstMapping->id;
}

void TabSet::reset(const QList<BrowserTab> &visible, const QList<BrowserTab> &isolated, const QString &selectedId)
{
    QList<QObject *> panes;
    for (const BrowserTab &tab : visible)
        panes.append(_paneFor(tab));
    _tabs.reset(visible, panes);
    _isolated = isolated;
    _selectedId = selectedId;
}

void TabSet::clear()
{
    // Ids and panes are copied out because the rows are gone after the reset. Receivers of
    // tabClosed find the strip empty.
    QList<std::pair<QString, QObject *>> leaving;
    for (qsizetype row = 0; row < _tabs.count(); ++row)
        leaving.append({ _tabs.at(row).id, _tabs.paneAt(row) });
    _tabs.reset({}, {});
    for (const auto &[id, pane] : std::as_const(leaving)) {
        _disposePane(id, pane);
        Q_EMIT tabClosed(id);
    }
}

void TabSet::insert(qsizetype row, const BrowserTab &tab)
{
    // The pane is made before its row exists. A handle reported during that call is kept, since it
    // is stored by id, but an update() would find no row and be dropped.
    _tabs.insert(row, tab, _paneFor(tab));
}

void TabSet::select(const QString &id)
{
    if (_tabs.indexOf(id) < 0)
        return;
    _selectedId = id;
    syncCurrent();
    requestSave();
}

void TabSet::close(const QString &id)
{
    if (_tabs.count() <= 1)
        return;
    const qsizetype row = _tabs.indexOf(id);
    if (row < 0)
        return;
    // Asked before the removal, while the row still counts. Without a valid selection the first
    // tab is the current one, so closing it moves the selection too.
    const auto shown = current();
    const bool wasCurrent = shown && shown->id == id;
    QObject *pane = _tabs.remove(row);
    _disposePane(id, pane);
    Q_EMIT tabClosed(id);
    // Closing c in a, b, c selects b; closing a selects b as well, now at row 0. The count check
    // above ensures that a row remains.
    if (wasCurrent)
        _selectedId = _tabs.at(std::max<qsizetype>(row - 1, 0)).id;
    syncCurrent();
    requestSave();
}

void TabSet::update(const QString &id, const std::function<void(BrowserTab &)> &change, bool persist)
{
    const qsizetype row = _tabs.indexOf(id);
    if (row < 0)
        return;
    // The change works on a copy and reaches the model through replace. It must leave the id
    // alone, because the handles and the pane's callbacks know the tab by it.
    BrowserTab tab = _tabs.at(row);
    change(tab);
    _tabs.replace(row, tab);
    syncCurrent();
    if (persist)
        requestSave();
}

bool TabSet::restoreIsolated(const QString &id)
{
    const auto found = std::find_if(
        _isolated.begin(), _isolated.end(), [&id](const BrowserTab &tab) { return tab.id == id; });
    if (found == _isolated.end())
        return false;
    // Copied first, since erasing invalidates the iterator.
    const BrowserTab tab = *found;
    _isolated.erase(found);
    insert(_tabs.count(), tab);
    _selectedId = tab.id;
    Q_EMIT isolatedChanged();
    syncCurrent();
    requestSave();
    return true;
}

bool TabSet::closeIsolated(const QString &id)
{
    if (_isolated.removeIf([&id](const BrowserTab &tab) { return tab.id == id; }) == 0)
        return false;
    Q_EMIT isolatedChanged();
    requestSave();
    return true;
}

void TabSet::setHandle(const QString &tabId, BrowserHandle *handle)
{
    _handles[tabId] = handle;
    syncCurrent();
}

void TabSet::loadInPage(const QString &tabId, const QString &url)
{
    if (BrowserHandle *handle = handleFor(tabId))
        runDetached(handle->loadUrl(url), this);
}

void TabSet::syncCurrent()
{
    CurrentView view;
    view.tab = current();
    view.index = view.tab ? int(_tabs.indexOf(view.tab->id)) : -1;
    view.hasPage = view.tab && handleFor(view.tab->id) != nullptr;
    view.count = _tabs.count();
    // Set before the early return, so the model follows the current tab even when no signal is
    // due.
    _tabs.setCurrentId(view.tab ? view.tab->id : QString());
    // A new title on a background tab leaves the view equal and stays silent; closing a background
    // tab changes the count and signals.
    if (view == _shownCurrent)
        return;
    // Stored before the signal, so a receiver that calls syncCurrent again compares with the new
    // view and does not set off an endless round.
    _shownCurrent = std::move(view);
    Q_EMIT currentChanged();
}

QObject *TabSet::_paneFor(const BrowserTab &tab)
{
    QObject *pane = _makePane ? _makePane(tab) : nullptr;
    if (pane) {
        // The handle lives as long as its pane.
        const QString id = tab.id;
        // Covers a pane destroyed from outside, for instance with its owner: its handle must not
        // stay in the map.
        connect(pane, &QObject::destroyed, this, [this, id] {
            _handles.erase(id);
            syncCurrent();
        });
    }
    return pane;
}

void TabSet::_disposePane(const QString &tabId, QObject *pane)
{
    _handles.erase(tabId);
    // Without the disconnect, the late destruction would erase the handle by id, and a restored
    // tab with the same id may have reported a new one by then.
    if (pane) {
        // The view may still hold the pane while it takes the row's delegate down.
        pane->disconnect(this);
        pane->deleteLater();
    }
}
