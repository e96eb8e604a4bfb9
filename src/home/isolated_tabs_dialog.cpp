/*
 * Runs retries and closes against the tab list; both end in _drop when the given action returns
 * true. An id stays in _retrying from before the await until after it, and meanwhile a second
 * retry or a close for it is ignored.
 */
#include "home/isolated_tabs_dialog.h"

#include <QPointer>

IsolatedTabsDialog::IsolatedTabsDialog(
    const QList<BrowserTab> &tabs, RetryAction retry, CloseAction closeTab, QObject *parent)
    : DialogController(parent)
    , _retryAction(std::move(retry))
    , _closeAction(std::move(closeTab))
{
    _tabs.reset(tabs, {});
}

void IsolatedTabsDialog::retry(const QString &id)
{
    _run(_retry(id));
}

QCoro::Task<> IsolatedTabsDialog::_retry(QString id)
{
    const qsizetype row = _tabs.indexOf(id);
    if (row < 0 || _retrying.contains(id) || !_retryAction)
        co_return;
    const BrowserTab tab = _tabs.at(row);
    // The dialog may be destroyed during the await, so no member is touched afterwards until this
    // guard is checked.
    QPointer guard(this);
    _retrying.append(id);
    Q_EMIT retryingChanged();
    bool back = false;
    try {
        back = co_await _retryAction(tab);
    } catch (const std::exception &) {
        back = false;
    }
    if (!guard)
        co_return;
    _retrying.removeOne(id);
    Q_EMIT retryingChanged();
    if (back)
        _drop(id);
}

void IsolatedTabsDialog::closeTab(const QString &id)
{
    // A tab whose retry runs waits for its answer: it may be on its way back to the strip.
    if (_tabs.indexOf(id) < 0 || _retrying.contains(id) || !_closeAction)
        return;
    if (_closeAction(id))
        _drop(id);
}

void IsolatedTabsDialog::_drop(const QString &id)
{
    // The row is looked up again by id, since the rows may have shifted while a retry ran.
    const qsizetype row = _tabs.indexOf(id);
    if (row >= 0)
        _tabs.remove(row);
    if (_tabs.isEmpty())
        close();
}
