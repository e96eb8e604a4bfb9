#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class HomeEndpointResolver;
class TabSet;

// Opens tabs in the tab set: another dashboard tab, the dashboard itself, and a service's
// address, in the tab that already shows that service or else in a new tab at the end of the
// strip. Every tab it opens or finds is selected, and the set is asked to be written.
//
// Stands on the tab set and the resolver; the screen tells it the dashboard address in use,
// whether the network is chosen automatically and whether the tab set is still being restored
// (nothing opens then). Every call runs on the UI thread; an opening that waits for the resolver
// checks afterwards that this object still exists.
class TabOpener : public QObject
{
    Q_OBJECT

public:
    // What the screen decides.
    struct Screen
    {
        std::function<bool()> loading;
        // The dashboard address the home tabs show.
        std::function<QString()> homeUrl;
        std::function<bool()> automaticNetwork;
    };

    TabOpener(TabSet &tabs, const HomeEndpointResolver &resolver, const Clock &clock, Screen screen,
        QObject *parent = nullptr);

    // A new home tab at the end of the strip: the new-tab command always opens the dashboard.
    void openHome();
    // Selects the first home tab (made when there is none). A home tab that wandered to another
    // page of the dashboard stays there; one that left the dashboard's origin goes back to it.
    void showHome();
    // An http or https address with a host, on the best address of its service; anything else is
    // ignored. A console page of a virtual machine always gets a tab of its own. The title, when
    // given and not blank, names a new tab; the host does otherwise.
    QCoro::Task<> openService(QString url, std::optional<QString> title);

private:
    TabSet &_tabs;
    const HomeEndpointResolver &_resolver;
    const Clock &_clock;
    Screen _screen;
};
