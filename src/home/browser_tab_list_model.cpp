/*
 * Keeps tabs and their panes paired in one list and answers views from it by role. The current tab
 * is remembered by id, not by row, so inserting or removing other rows needs no adjustment;
 * indexOf() finds its row when needed. Structural changes are wrapped in the begin and end calls
 * Qt requires, while changes inside a row are stored first and then announced through dataChanged.
 */
#include "home/browser_tab_list_model.h"

#include <algorithm>

using namespace Qt::StringLiterals;

int BrowserTabListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which would be one of the rows, has no children.
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant BrowserTabListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, so the at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = _entries.at(index.row());
    const BrowserTab &tab = entry.tab;
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return tab.title;
    case IdRole:
        return tab.id;
    case UrlRole:
        return tab.url;
    case IsHomeRole:
        return tab.isHome;
    case IsLoadingRole:
        return tab.isLoading;
    case CanGoBackRole:
        return tab.canGoBack;
    case CanGoForwardRole:
        return tab.canGoForward;
    case ErrorMessageRole:
        // No error and an empty error message both read as "" here; HasErrorRole tells them apart.
        return tab.errorMessage.value_or(QString());
    case HasErrorRole:
        return tab.errorMessage.has_value();
    case CurrentRole:
        // Without the empty check, a tab with an empty id would read as current while none is
        // selected.
        return !_currentId.isEmpty() && tab.id == _currentId;
    case PaneRole:
        return QVariant::fromValue(entry.pane.data());
    default:
        return {};
    }
}

QHash<int, QByteArray> BrowserTabListModel::roleNames() const
{
    return {
        { IdRole, "tabId" }, // "id" cannot be a delegate property
        { TitleRole, "title" },
        { UrlRole, "url" },
        { IsHomeRole, "isHome" },
        { IsLoadingRole, "isLoading" },
        { CanGoBackRole, "canGoBack" },
        { CanGoForwardRole, "canGoForward" },
        { ErrorMessageRole, "errorMessage" },
        { HasErrorRole, "hasError" },
        { CurrentRole, "current" },
        { PaneRole, "pane" },
    };
}

qsizetype BrowserTabListModel::indexOf(const QString &id) const
{
    if (id.isEmpty())
        return -1;
    // A linear search; if ids were duplicated, the first row would win.
    const auto found = std::find_if(
        _entries.cbegin(), _entries.cend(), [&id](const Entry &entry) { return entry.tab.id == id; });
    return found == _entries.cend() ? -1 : std::distance(_entries.cbegin(), found);
}

QStringList BrowserTabListModel::failedTabIds() const
{
    QStringList ids;
    for (const Entry &entry : _entries) {
        if (entry.tab.errorMessage)
            ids.append(entry.tab.id);
    }
    return ids;
}

QList<BrowserTab> BrowserTabListModel::tabs() const
{
    QList<BrowserTab> tabs;
    tabs.reserve(_entries.size());
    for (const Entry &entry : _entries)
        tabs.append(entry.tab);
    return tabs;
}

void BrowserTabListModel::reset(const QList<BrowserTab> &tabs, const QList<QObject *> &panes)
{
    beginResetModel();
    _entries.clear();
    // With three tabs and one pane, rows 1 and 2 get a null pane; surplus panes are ignored.
    for (qsizetype row = 0; row < tabs.size(); ++row)
        _entries.append({ tabs.at(row), row < panes.size() ? panes.at(row) : nullptr });
    endResetModel();
    Q_EMIT countChanged();
}

void BrowserTabListModel::insert(qsizetype row, const BrowserTab &tab, QObject *pane)
{
    // Clamped before the row is announced: with three entries, 9 becomes 3 (the end) and -2
    // becomes 0.
    row = std::clamp<qsizetype>(row, 0, _entries.size());
    beginInsertRows(QModelIndex(), int(row), int(row));
    _entries.insert(row, { tab, pane });
    endInsertRows();
    Q_EMIT countChanged();
}

QObject *BrowserTabListModel::remove(qsizetype row)
{
    if (row < 0 || row >= _entries.size())
        return nullptr;
    beginRemoveRows(QModelIndex(), int(row), int(row));
    // The pane is not deleted here, and is null if it was already destroyed. _currentId stays as
    // it is, so removing the current tab makes currentRow() -1 until another id is set.
    QObject *pane = _entries.takeAt(row).pane;
    endRemoveRows();
    Q_EMIT countChanged();
    return pane;
}

void BrowserTabListModel::replace(qsizetype row, const BrowserTab &tab)
{
    if (row < 0 || row >= _entries.size())
        return;
    BrowserTab &old = _entries[row].tab;
    QList<int> roles;
    // CurrentRole is computed from the id, so it can change with it.
    if (old.id != tab.id)
        roles << IdRole << CurrentRole;
    if (old.title != tab.title)
        roles << Qt::DisplayRole << TitleRole;
    if (old.url != tab.url)
        roles << UrlRole;
    if (old.isHome != tab.isHome)
        roles << IsHomeRole;
    if (old.isLoading != tab.isLoading)
        roles << IsLoadingRole;
    if (old.canGoBack != tab.canGoBack)
        roles << CanGoBackRole;
    if (old.canGoForward != tab.canGoForward)
        roles << CanGoForwardRole;
    if (old.errorMessage != tab.errorMessage)
        roles << ErrorMessageRole << HasErrorRole;
    if (roles.isEmpty())
        return;
    // Stored before the signal, because views read the new values back through data() while
    // handling it.
    old = tab;
    const QModelIndex changed = index(int(row));
    Q_EMIT dataChanged(changed, changed, roles);
}

void BrowserTabListModel::setCurrentId(const QString &id)
{
    if (id == _currentId)
        return;
    // The old row must be looked up before _currentId is overwritten. Moving from row 0 to row 2
    // signals both; a missing tab gives -1 and is skipped.
    const qsizetype previous = indexOf(_currentId);
    _currentId = id;
    const qsizetype next = indexOf(_currentId);
    for (const qsizetype row : { previous, next }) {
        if (row >= 0) {
            const QModelIndex changed = index(int(row));
            Q_EMIT dataChanged(changed, changed, { CurrentRole });
        }
    }
}
