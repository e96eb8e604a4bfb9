#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class NetworkInterfaces;
struct NetworkInterfaceInfo;

// A dashboard found on the network.
struct DiscoveredHomepage
{
    QString url; // the probed address, "http://" + host + ":3000/"
    QString label; // the page title, " — " and the host; the host alone without a usable title

    friend bool operator==(const DiscoveredHomepage &, const DiscoveredHomepage &) = default;
};

// How long one probe may take. The defaults are the program's; tests shorten them.
struct DiscoveryTimings
{
    // TCP connection to an address.
    std::chrono::milliseconds connect { 450 };
    // Opening the request: the name lookup and the connection. An address needs no lookup,
    // so the shorter of `connect` and `open` bounds it; a name gets the whole `open`.
    std::chrono::milliseconds open { 650 };
    // From the request on the wire to the status line and headers.
    std::chrono::milliseconds responseHead { 900 };
    // The longest wait for the next piece of the body (or its end).
    std::chrono::milliseconds bodyGap { 1000 };
};

// Finds Homepage dashboards on the local network: every host of the machine's private IPv4
// /24 subnets, after two names a home NAS usually answers to, is asked for its page on the
// dashboard's port, and a page that mentions the dashboard's icon is one. Keeps nothing
// between runs.
class HomepageDiscoveryService
{
public:
    // Called as probes finish: how many of the candidates are done, out of how many.
    using Progress = std::function<void(int probed, int total)>;
    // Where a candidate host is asked. The program asks `dashboardUrl(host)`; tests point
    // every host at their loopback servers.
    using ProbeTarget = std::function<QUrl(const QString &host)>;

    static constexpr int batchSize = 32;
    static constexpr qint64 bodyLimit = 32 * 1024;
    static constexpr int dashboardPort = 3000;

    explicit HomepageDiscoveryService(const NetworkInterfaces &interfaces, DiscoveryTimings timings = {});

    void setProbeTarget(ProbeTarget target) { _target = std::move(target); }

    // The dashboards that answered, sorted by label; empty when none did. Never fails for
    // an unreachable host.
    QCoro::Task<QList<DiscoveredHomepage>> discover(Progress progress = {}) const;

    // The hosts `discover` asks, in order, without asking them.
    [[nodiscard]] QStringList candidates() const;
    // The customary NAS names, then a.b.c.1 to a.b.c.254 for each private IPv4 address
    // a.b.c.d, each host once. Addresses outside 10/8, 172.16/12 and 192.168/16 add nothing.
    [[nodiscard]] static QStringList candidateHosts(const QList<NetworkInterfaceInfo> &interfaces);
    [[nodiscard]] static bool isPrivateIpv4(const QString &address);
    [[nodiscard]] static QUrl dashboardUrl(const QString &host);

    // Probes `hosts` in batches of `batchSize` at a time, in order; the next batch starts
    // when every probe of the current one has finished. Sorted by label. The service must
    // outlive the run.
    QCoro::Task<QList<DiscoveredHomepage>> probeAll(QStringList hosts, Progress progress = {}) const;

    // One probe: none unless the host answers with a page that mentions "homepage.ico",
    // judged on the first `bodyLimit` bytes of the body, whatever the status.
    QCoro::Task<std::optional<DiscoveredHomepage>> _probe(QString host) const;

private:
    QCoro::Task<std::optional<DiscoveredHomepage>> _probeCounted(
        QString host, int &probed, int total, const Progress &progress) const;
    // None unless `page` is a dashboard's; else its trimmed title, " — " and the host, or the
    // host alone when the title is missing or blank.
    [[nodiscard]] static std::optional<QString> _labelFor(const QString &page, const QString &host);

    const NetworkInterfaces &_interfaces;
    DiscoveryTimings _timings;
    ProbeTarget _target;
};
