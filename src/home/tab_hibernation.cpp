#include "home/tab_hibernation.h"

#include "home/tab_set.h"

#include <QPointer>

#include <algorithm>

using namespace std::chrono_literals;

TabHibernation::TabHibernation(TabSet &tabs, Screen screen, const Clock &clock, Delay delay)
    : _tabs(tabs)
    , _screen(std::move(screen))
    , _clock(clock)
    , _delay(delay)
{
    connect(&_timer, &QTimer::timeout, this, &TabHibernation::_step);
    BrowserTabListModel *model = _tabs.model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &TabHibernation::_sync);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TabHibernation::_sync);
    connect(model, &QAbstractItemModel::modelReset, this, &TabHibernation::_sync);
    connect(&_tabs, &TabSet::currentChanged, this, &TabHibernation::_sync);
    _restartTimer();
}

TabHibernation::Delay TabHibernation::delayFromMinutes(std::optional<int> minutes)
{
    if (!minutes || *minutes <= 0)
        return std::nullopt;
    return std::chrono::minutes(*minutes);
}

void TabHibernation::setDelay(Delay delay)
{
    if (delay == _delay)
        return;
    _delay = delay;
    _restartTimer();
}

void TabHibernation::_restartTimer()
{
    _timer.stop();
    if (!_delay)
        return;
    // A tenth of the delay, so a tab sleeps little later than asked, yet no busier than twice a
    // minute with the delays the settings offer.
    _timer.setInterval(std::clamp<std::chrono::milliseconds>(*_delay / 10, 50ms, 30s));
    _timer.start();
}

bool TabHibernation::_leftAlone(const BrowserTab &tab) const
{
    if (_screen.wallMode() && tab.isHome)
        return true;
    const auto current = _tabs.current();
    return current && tab.id == current->id && !_screen.currentNative();
}

void TabHibernation::_sync()
{
    const qint64 now = _clock.nowMillis();
    std::map<QString, qint64> background;
    for (const BrowserTab &tab : _tabs.list().tabs()) {
        if (!_leftAlone(tab)) {
            const auto known = _backgroundSince.find(tab.id);
            background.emplace(tab.id, known != _backgroundSince.end() ? known->second : now);
            continue;
        }
        _asksBeforeLeaving.erase(tab.id);
        // The tab shown, and the wall's hidden home tabs (so a swipe shows them at once).
        BrowserHandle *handle = _tabs.handleFor(tab.id);
        if (handle && handle->lifecycleState() != PageLifecycle::active)
            handle->setLifecycleState(PageLifecycle::active);
    }
    _backgroundSince = std::move(background);
    std::erase_if(_asksBeforeLeaving, [this](const QString &id) { return !_backgroundSince.contains(id); });
    _updateHibernated();
}

void TabHibernation::_step()
{
    if (!_delay)
        return;
    const qint64 freezeAfter = (*_delay / 2).count();
    const qint64 discardAfter = _delay->count();
    const qint64 now = _clock.nowMillis();
    // A copy: a page's answer may come at once and the engine may report back meanwhile.
    const std::map<QString, qint64> background = _backgroundSince;
    for (const auto &[id, since] : background) {
        BrowserHandle *handle = _tabs.handleFor(id);
        if (!handle)
            continue;
        const qint64 hidden = now - since;
        const PageLifecycle state = handle->lifecycleState();
        const PageLifecycle allowed = handle->recommendedLifecycleState();
        if (state == PageLifecycle::active && hidden >= freezeAfter && allowed != PageLifecycle::active) {
            // One question at a time per page; a page that never answers (a script in an endless
            // loop) holds back only itself.
            if (_asking.insert(id).second)
                QCoro::connect(_freeze(id, handle), this, [] {});
        } else if (state == PageLifecycle::frozen && hidden >= discardAfter && allowed == PageLifecycle::discarded
            && !_asksBeforeLeaving.contains(id)) {
            handle->setLifecycleState(PageLifecycle::discarded);
        }
    }
    _updateHibernated();
}

QCoro::Task<> TabHibernation::_freeze(QString id, BrowserHandle *handle)
{
    QPointer guard(this);
    // Asked while the page still runs scripts; a frozen page cannot add a handler.
    bool asks = true;
    bool answered = false;
    try {
        asks = co_await handle->asksBeforeLeaving();
        answered = true;
    } catch (const std::exception &) {
        // The page is not shown yet, or went away meanwhile: next time.
    }
    if (!guard)
        co_return;
    _asking.erase(id);
    // The tab may have closed, come to the front or got another page meanwhile.
    if (!answered || _tabs.handleFor(id) != handle || !_backgroundSince.contains(id))
        co_return;
    if (asks)
        _asksBeforeLeaving.insert(id);
    handle->setLifecycleState(PageLifecycle::frozen);
    _updateHibernated();
}

void TabHibernation::_updateHibernated()
{
    QStringList hibernated;
    for (const auto &[id, since] : _backgroundSince) {
        const BrowserHandle *handle = _tabs.handleFor(id);
        if (handle && handle->lifecycleState() != PageLifecycle::active)
            hibernated.append(id);
    }
    if (hibernated == _hibernated)
        return;
    _hibernated = std::move(hibernated);
    Q_EMIT hibernatedTabsChanged();
}
