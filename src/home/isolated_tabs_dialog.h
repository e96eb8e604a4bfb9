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

// The tabs set apart because their service did not answer at start, each with a Retry button.
// A tab whose service answers again goes back to the tab strip and leaves the list; the dialog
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

    IsolatedTabsDialog(const QList<BrowserTab> &tabs, RetryAction retry, QObject *parent = nullptr);

    [[nodiscard]] BrowserTabListModel *tabs() { return &_tabs; }
    [[nodiscard]] const QStringList &retrying() const { return _retrying; }

    Q_INVOKABLE void retry(const QString &id);

    QCoro::Task<> _retry(QString id);

Q_SIGNALS:
    void retryingChanged();

private:
    BrowserTabListModel _tabs;
    RetryAction _retryAction;
    QStringList _retrying;
};
