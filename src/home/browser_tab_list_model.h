#pragma once

#include "browser/browser_tab.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The visible tabs of the home shell in strip order, each with the pane that shows its page.
// The shell is the only writer; every change is reported row by row (a changed tab reports only
// the roles that changed), so the strip and the page stack keep their delegates, and the pages
// their state, across changes. Only a restore replaces the whole list.
class BrowserTabListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the home shell")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        UrlRole,
        IsHomeRole,
        IsLoadingRole,
        CanGoBackRole,
        CanGoForwardRole,
        // The internal message ("" when none); views show it through App.strings.error().
        ErrorMessageRole,
        HasErrorRole,
        // The tab the shell treats as selected.
        CurrentRole,
        // The pane controller that draws the tab's page (null when the shell has no panes).
        PaneRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(_entries.size()); }
    [[nodiscard]] bool isEmpty() const { return _entries.isEmpty(); }
    [[nodiscard]] const BrowserTab &at(qsizetype row) const { return _entries.at(row).tab; }
    [[nodiscard]] QObject *paneAt(qsizetype row) const { return _entries.at(row).pane; }
    // The row of the tab with this id, -1 when there is none.
    [[nodiscard]] qsizetype indexOf(const QString &id) const;
    [[nodiscard]] QList<BrowserTab> tabs() const;
    // The tabs whose page failed to load, in order.
    [[nodiscard]] QStringList failedTabIds() const;

    // Replaces everything; `panes` runs parallel to `tabs` (shorter: the rest have none).
    void reset(const QList<BrowserTab> &tabs, const QList<QObject *> &panes);
    void insert(qsizetype row, const BrowserTab &tab, QObject *pane);
    void append(const BrowserTab &tab, QObject *pane) { insert(_entries.size(), tab, pane); }
    // Removes the row and hands back its pane, which the caller disposes of.
    QObject *remove(qsizetype row);
    // Puts `tab` in place of the row's tab (same id), reporting the roles that differ.
    void replace(qsizetype row, const BrowserTab &tab);
    // The tab shown as current, by id ("" for none): it moves with its row.
    void setCurrentId(const QString &id);
    [[nodiscard]] qsizetype currentRow() const { return indexOf(_currentId); }

Q_SIGNALS:
    void countChanged();

private:
    struct Entry
    {
        BrowserTab tab;
        QPointer<QObject> pane;
    };

    QList<Entry> _entries;
    QString _currentId;
};
