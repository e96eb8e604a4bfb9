#pragma once

#include "browser/browser_tab.h"
#include "core/dialog_host.h"
#include "home/browser_tab_list_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The tabs set apart because their service did not answer at start, each with the address that
// was tried, a Retry button and a button that closes the tab for good. A tab whose service
// answers again goes back to the tab strip and leaves the list, as does a closed one; the dialog
// closes once the list is empty.
class IsolatedTabsDialog : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the home shell")
    Q_PROPERTY(BrowserTabListModel *tabs READ tabs CONSTANT)
    // The ids of the tabs whose retry runs; their buttons wait.
    Q_PROPERTY(QStringList retrying READ retrying NOTIFY retryingChanged)

public:
    // Tries the tab again; true when it went back to the tab strip.
    using RetryAction = std::function<QCoro::Task<bool>(BrowserTab tab)>;
    // Closes the tab; true when it was still set apart.
    using CloseAction = std::function<bool(const QString &id)>;

    IsolatedTabsDialog(
        const QList<BrowserTab> &tabs, RetryAction retry, CloseAction closeTab = {}, QObject *parent = nullptr);

    [[nodiscard]] BrowserTabListModel *tabs() { return &_tabs; }
    [[nodiscard]] const QStringList &retrying() const { return _retrying; }

    Q_INVOKABLE void retry(const QString &id);
    Q_INVOKABLE void closeTab(const QString &id);

    QCoro::Task<> _retry(QString id);

Q_SIGNALS:
    void retryingChanged();

private:
    BrowserTabListModel _tabs;
    void _drop(const QString &id);

    RetryAction _retryAction;
    CloseAction _closeAction;
    QStringList _retrying;
};
