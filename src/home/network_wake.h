#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

class NetworkMonitor;

// Brings the tabs up to date after the machine wakes or its network changes, instead of at the
// next periodic probe: the addresses are probed again (tabs whose best address changed load
// it), then the tabs whose page failed to load meanwhile load again. Every other tab keeps its
// page, so a wall display that slept overnight shows live pages in the morning without a storm
// of reloads. A burst of events (a resume brings the link down and up again) makes one round,
// once the network has been quiet for `settle`.
class NetworkWake : public QObject
{
    Q_OBJECT

public:
    struct Actions
    {
        // Probes the addresses again and points every tab whose best address changed at it.
        std::function<QCoro::Task<>()> reprobe;
        // The tabs whose page failed to load.
        std::function<QStringList()> failedTabs;
        // Loads a tab's page again.
        std::function<void(const QString &tabId)> reload;
    };

    static constexpr std::chrono::milliseconds defaultSettle { 2000 };

    NetworkWake(NetworkMonitor *monitor, Actions actions, std::chrono::milliseconds settle = defaultSettle,
        QObject *parent = nullptr);

Q_SIGNALS:
    // One round is done (tests wait for it).
    void caughtUp();

private:
    void _schedule();
    QCoro::Task<> _catchUp();

    Actions _actions;
    QTimer _settle;
    bool _running = false;
    bool _again = false;
};
