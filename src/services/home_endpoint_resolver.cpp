#include "services/home_endpoint_resolver.h"

#include "browser/address_rules.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "services/certificate_pin_store.h"

#include <QUrl>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct LaterDeleter
{
    void operator()(HttpClient *client) const
    {
        client->close();
        client->deleteLater();
    }
};

// A strict parse with an origin: an absolute http or https address with a host.
std::optional<QUrl> strictHttpUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QCoro::Task<bool> HomeEndpointResolver::probeUrl(QString url, ProbeTimings timings)
{
    return probeUrl(std::move(url), timings, CertificatePinStore::installedLookup());
}

QCoro::Task<ProbeResult> HomeEndpointResolver::probe(QString url, ProbeTimings timings)
{
    return probe(std::move(url), timings, CertificatePinStore::installedLookup());
}

QCoro::Task<bool> HomeEndpointResolver::probeUrl(QString url, ProbeTimings timings, CertificatePinLookup pins)
{
    const ProbeResult result = co_await probe(std::move(url), timings, std::move(pins));
    co_return result.reachable;
}

QCoro::Task<ProbeResult> HomeEndpointResolver::probe(QString url, ProbeTimings timings, CertificatePinLookup pins)
{
    ProbeResult result;
    const auto parsed = parseAddress(url);
    if (!parsed || !parsed->hasAuthority)
        co_return result;
    const QString scheme = parsed->url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        co_return result;

    // A client of its own for every probe: no connection or TLS session is shared with the
    // pages' traffic or with another probe, and closing it ends whatever is left. It is
    // deleted from the event loop: this coroutine resumes inside the signal of the reply (or
    // of the time-out), and deleting the client here would delete that reply under it.
    const std::unique_ptr<HttpClient, LaterDeleter> client(new HttpClient);
    HttpRequestOptions options;
    options.followRedirects = false;
    options.connectTimeout = std::min(timings.connect, timings.open);
    options.responseHeadTimeout = timings.responseHead;
    options.discardBody = true;
    options.certificatePins = std::move(pins);
    try {
        co_await client->head(parsed->url, options);
        result.reachable = true;
    } catch (const HttpException &error) {
        result.certificate = error.certificate();
    }
    client->close();
    co_return result;
}

QCoro::Task<bool> HomeEndpointResolver::isReachable(QString url) const
{
    const bool reachable = co_await probeUrl(std::move(url), _timings);
    co_return reachable;
}

QCoro::Task<QString> HomeEndpointResolver::resolve(
    bool automaticNetwork, QString localUrl, QString remoteUrl) const
{
    if (!automaticNetwork || localUrl.isEmpty())
        co_return remoteUrl;
    // Awaited into a variable: g++ 12 mishandles a task awaited inside a condition.
    const bool reachable = co_await probeUrl(localUrl, _timings);
    co_return reachable ? localUrl : remoteUrl;
}

std::optional<ServiceEndpointMapping> HomeEndpointResolver::mappingFor(
    const QString &url, const QList<ServiceEndpointMapping> &mappings)
{
    for (const ServiceEndpointMapping &mapping : mappings) {
        if (_sameOrigin(mapping.localUrl, url) || _sameOrigin(mapping.remoteUrl, url))
            return mapping;
    }
    return std::nullopt;
}

QCoro::Task<QString> HomeEndpointResolver::resolveService(
    bool automaticNetwork, QList<ServiceEndpointMapping> mappings, QString url) const
{
    if (!automaticNetwork)
        co_return url;
    const auto mapping = mappingFor(url, mappings);
    if (!mapping)
        co_return url;
    const QString fallback = mapping->remoteUrl.isEmpty() ? mapping->localUrl : mapping->remoteUrl;
    const QString target = co_await resolve(true, mapping->localUrl, fallback);
    co_return _replaceOrigin(url, target);
}

bool HomeEndpointResolver::_sameOrigin(const QString &first, const QString &second)
{
    return hasSameOrigin(first, second);
}

QString HomeEndpointResolver::_replaceOrigin(const QString &url, const QString &target)
{
    const auto source = parseAddress(url);
    if (!source || !source->hasAuthority || source->url.host().isEmpty() || !strictHttpUrl(target))
        return url;
    const QString scheme = source->url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return url;
    // Everything after the authority ("scheme://authority") stays as the service wrote it.
    qsizetype rest = url.indexOf(u':') + 3;
    while (rest < url.size() && url.at(rest) != u'/' && url.at(rest) != u'?' && url.at(rest) != u'#')
        ++rest;
    return normalizedOrigin(target) + QStringView(url).mid(rest);
}
