#pragma once

#include "browser/browser_handle.h"
#include "browser/browser_tab.h"
#include "core/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>

class TabSet;

// Puts background tabs to sleep, so that a score of open services costs the memory of a few.
//
// A tab not shown for half the delay is frozen (its timers and scripts stop, its memory stays);
// once the whole delay has passed it is discarded (its renderer's memory is freed). Showing it
// wakes it: a discarded page loads again on its address, and the shell hears its title and
// address as for any load. Never further than the engine recommends for the page (one playing
// sound or still loading stays active, one with typed form input is only frozen), and never
// discarded when the page asks before it is left (a beforeunload handler), which a discard would
// silently skip.
//
// Left alone: the current tab, and in the wall profile every home tab (the wall switches between
// them and must show them at once). The current tab showing qBittorrent's native list counts as
// a background tab: its web page is hidden and its data comes from the API.
//
// Part of the home shell, which owns it: it follows the tab set's tabs and current tab on its own
// and drives the pages through the tab set's handles; the shell tells it when the profile or the
// native page changed. The hibernated tabs are no state of
// the tab set: they are stored, locked and closed like the others.
class TabHibernation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the home shell")
    // Ids of the tabs whose page is frozen or discarded; their chips are drawn dimmed.
    Q_PROPERTY(QStringList hibernatedTabs READ hibernatedTabs NOTIFY hibernatedTabsChanged)

public:
    using Delay = std::optional<std::chrono::milliseconds>;

    // What the screen decides and the hibernation asks about; the screen calls `_sync` after
    // either changed.
    struct Screen
    {
        // The wall profile is in effect: its home tabs stay awake.
        std::function<bool()> wallMode;
        // The current tab shows a native page in place of its web page.
        std::function<bool()> currentNative;
    };

    // `delay` none: no tab ever hibernates.
    TabHibernation(TabSet &tabs, Screen screen, const Clock &clock, Delay delay);

    [[nodiscard]] const QStringList &hibernatedTabs() const { return _hibernated; }
    [[nodiscard]] Delay delay() const { return _delay; }
    // A new delay counts from the moment each tab went to the background.
    void setDelay(Delay delay);

    // The minutes of the stored setting as a delay.
    [[nodiscard]] static Delay delayFromMinutes(std::optional<int> minutes);

    // Looks at every background tab once and moves it on by what its time in the background
    // allows; the timer runs it, tests call it.
    void _step();
    // Which tabs are in the background since when, after any change of the tabs, the current
    // tab or the profile.
    void _sync();
    [[nodiscard]] bool _leftAlone(const BrowserTab &tab) const;

Q_SIGNALS:
    void hibernatedTabsChanged();

private:
    // Freezes the page once it said whether it asks before it is left.
    QCoro::Task<> _freeze(QString id, BrowserHandle *handle);
    void _updateHibernated();
    void _restartTimer();

    TabSet &_tabs;
    Screen _screen;
    const Clock &_clock;
    Delay _delay;
    QTimer _timer;
    // Background tabs by id, with the time (epoch ms) they went to the background.
    std::map<QString, qint64> _backgroundSince;
    // Frozen tabs whose page asked before it is left: they stay frozen.
    std::set<QString> _asksBeforeLeaving;
    // Pages asked that question and not answered yet.
    std::set<QString> _asking;
    QStringList _hibernated;
};
