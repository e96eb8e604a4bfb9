#include "services/homepage_discovery_service.h"

#include "core/http_client.h"
#include "platform/network_interfaces.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// mDNS names a home NAS commonly answers to: the dashboard often runs on it.
const QStringList nasHostNames { u"tower.local"_s, u"nas.local"_s };

// Every page the dashboard serves links its icon under this name.
constexpr QLatin1String dashboardMarker { "homepage.ico" };

struct LaterDeleter
{
    void operator()(HttpClient *client) const
    {
        client->close();
        client->deleteLater();
    }
};

bool isDecimalOctet(const QString &part)
{
    if (part.isEmpty() || part.size() > 3)
        return false;
    for (const QChar c : part) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return part.toInt() <= 255;
}

} // namespace

HomepageDiscoveryService::HomepageDiscoveryService(
    const NetworkInterfaces &interfaces, DiscoveryTimings timings)
    : _interfaces(interfaces)
    , _timings(timings)
{ }

bool HomepageDiscoveryService::isPrivateIpv4(const QString &address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4 || !std::all_of(parts.begin(), parts.end(), isDecimalOctet))
        return false;
    static const QRegularExpression range172(u"^172\\.(1[6-9]|2\\d|3[01])\\."_s);
    return address.startsWith(u"10."_s) || address.startsWith(u"192.168."_s)
        || range172.match(address).hasMatch();
}

QStringList HomepageDiscoveryService::candidateHosts(const QList<NetworkInterfaceInfo> &interfaces)
{
    QStringList hosts = nasHostNames;
    QSet<QString> seen(hosts.begin(), hosts.end());
    for (const NetworkInterfaceInfo &interface : interfaces) {
        for (const NetworkAddress &address : interface.addresses) {
            if (!isPrivateIpv4(address.ip))
                continue;
            // Always the /24 around the address, whatever the mask says: a wider subnet
            // would mean thousands of probes, a narrower one is rare at home.
            const QStringList parts = address.ip.split(u'.');
            const QString prefix = parts.at(0) % u'.' % parts.at(1) % u'.' % parts.at(2) % u'.';
            for (int host = 1; host <= 254; ++host) {
                QString candidate = prefix + QString::number(host);
                if (seen.contains(candidate))
                    continue;
                seen.insert(candidate);
                hosts.append(std::move(candidate));
            }
        }
    }
    return hosts;
}

QStringList HomepageDiscoveryService::candidates() const
{
    return candidateHosts(_interfaces.interfaces());
}

QUrl HomepageDiscoveryService::dashboardUrl(const QString &host)
{
    return QUrl(u"http://"_s + host + u':' + QString::number(dashboardPort) + u'/');
}

QCoro::Task<QList<DiscoveredHomepage>> HomepageDiscoveryService::discover(Progress progress) const
{
    const QList<DiscoveredHomepage> found = co_await probeAll(candidates(), std::move(progress));
    co_return found;
}

QCoro::Task<QList<DiscoveredHomepage>> HomepageDiscoveryService::probeAll(
    QStringList hosts, Progress progress) const
{
    const int total = int(hosts.size());
    int probed = 0;
    if (progress)
        progress(0, total);
    QList<DiscoveredHomepage> found;
    for (qsizetype start = 0; start < hosts.size(); start += batchSize) {
        // Tasks start at once: the whole batch is in flight before the first is awaited.
        std::vector<QCoro::Task<std::optional<DiscoveredHomepage>>> batch;
        const qsizetype end = std::min(hosts.size(), start + batchSize);
        for (qsizetype index = start; index < end; ++index)
            batch.push_back(_probeCounted(hosts.at(index), probed, total, progress));
        for (auto &task : batch) {
            std::optional<DiscoveredHomepage> result = co_await task;
            if (result)
                found.append(std::move(*result));
        }
    }
    // By UTF-16 code unit: upper case before lower case. Equal labels keep candidate order.
    std::stable_sort(found.begin(), found.end(),
        [](const DiscoveredHomepage &a, const DiscoveredHomepage &b) { return a.label < b.label; });
    co_return found;
}

// `probed` and `progress` live in the frame of probeAll, which awaits every task of its
// batch before it goes on; _probe never throws, so none is left running behind it.
QCoro::Task<std::optional<DiscoveredHomepage>> HomepageDiscoveryService::_probeCounted(
    QString host, int &probed, int total, const Progress &progress) const
{
    std::optional<DiscoveredHomepage> result = co_await _probe(std::move(host));
    ++probed;
    if (progress)
        progress(probed, total);
    co_return result;
}

QCoro::Task<std::optional<DiscoveredHomepage>> HomepageDiscoveryService::_probe(QString host) const
{
    const QUrl url = _target ? _target(host) : dashboardUrl(host);

    // A client of its own, closed as soon as the answer is judged: a host that keeps
    // streaming is cut off. Deleted from the event loop, since this coroutine resumes inside
    // the signal of one of its replies.
    const std::unique_ptr<HttpClient, LaterDeleter> client(new HttpClient);
    HttpRequestOptions options;
    // The answer on the port itself is judged; a redirect could lead anywhere, off the
    // private network included.
    options.followRedirects = false;
    const bool needsLookup = QHostAddress(url.host()).isNull();
    options.connectTimeout = needsLookup ? _timings.open : std::min(_timings.connect, _timings.open);
    options.responseHeadTimeout = _timings.responseHead;
    options.bodyGapTimeout = _timings.bodyGap;
    options.maxBodyBytes = bodyLimit;

    std::optional<DiscoveredHomepage> found;
    try {
        const HttpResponse response = co_await client->get(url, options);
        // Cut at the limit, the last character may be broken: it is replaced, not fatal.
        const QString page = QString::fromUtf8(response.body);
        if (auto label = _labelFor(page, host))
            found = DiscoveredHomepage { url.toString(), std::move(*label) };
    } catch (const std::exception &) {
        // No answer, a refused or broken connection, too slow: not a dashboard.
    }
    client->close();
    co_return found;
}

std::optional<QString> HomepageDiscoveryService::_labelFor(const QString &page, const QString &host)
{
    if (!page.toLower().contains(dashboardMarker))
        return std::nullopt;
    static const QRegularExpression titlePattern(
        u"<title[^>]*>([^<]+)</title>"_s, QRegularExpression::CaseInsensitiveOption);
    const QString title = titlePattern.match(page).captured(1).trimmed();
    return title.isEmpty() ? host : title + u" — "_s + host;
}
