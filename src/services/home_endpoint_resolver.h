#pragma once

#include "core/certificate_pin.h"
#include "services/service_endpoint_mapping.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// How long a reachability probe may take. The defaults are the program's; tests shorten them.
struct ProbeTimings
{
    // Name lookup, TCP connection and TLS handshake of the probe's fresh client.
    std::chrono::milliseconds connect { 2000 };
    // Opening the request, the connection included. The client has one limit for the whole
    // opening, so the shorter of `connect` and `open` applies to it.
    std::chrono::milliseconds open { 3000 };
    // From the request on the wire to the status line and headers.
    std::chrono::milliseconds responseHead { 3000 };
};

// What a probe found: whether the address answered and, when its certificate was refused, that
// certificate (with the one trusted for the origin, when it changed).
struct ProbeResult
{
    bool reachable = false;
    CertificateRefusal certificate;
};

// Chooses between a service's local and remote address. With automatic network selection
// on, the local address wins whenever it answers a probe; the remote one is never probed.
// Nothing is cached: every call probes afresh. The only state is the probe timings.
class HomeEndpointResolver
{
public:
    explicit HomeEndpointResolver(ProbeTimings timings = {})
        : _timings(timings)
    { }

    // Whether the address answers over HTTP at all: any status, 404 and 500 included, counts;
    // a redirect is not followed. Refused or timed-out connections, name and TLS failures
    // (an untrusted certificate included) count as unreachable. Never throws. Nothing is sent
    // for text that is not an http or https address with an authority. A certificate the user
    // trusted for the address's origin (`pins`; without, the program's store) is accepted.
    static QCoro::Task<bool> probeUrl(QString url, ProbeTimings timings = {});
    static QCoro::Task<bool> probeUrl(QString url, ProbeTimings timings, CertificatePinLookup pins);
    // As probeUrl, with the refused certificate when there was one.
    static QCoro::Task<ProbeResult> probe(QString url, ProbeTimings timings = {});
    static QCoro::Task<ProbeResult> probe(QString url, ProbeTimings timings, CertificatePinLookup pins);

    QCoro::Task<bool> isReachable(QString url) const;

    // `remoteUrl` when automatic selection is off or there is no local address; otherwise
    // `localUrl` when it answers, else `remoteUrl` (not probed, it may not answer either).
    QCoro::Task<QString> resolve(bool automaticNetwork, QString localUrl, QString remoteUrl) const;

    // The first mapping whose local address, or else whose remote address, has the origin of
    // `url`; each mapping is tried on its local address first.
    [[nodiscard]] static std::optional<ServiceEndpointMapping> mappingFor(
        const QString &url, const QList<ServiceEndpointMapping> &mappings);

    // The address to load for a service address: `url` moved to the origin its mapping
    // resolves to, path, query and fragment kept. `url` unchanged when automatic selection is
    // off or no mapping matches.
    QCoro::Task<QString> resolveService(
        bool automaticNetwork, QList<ServiceEndpointMapping> mappings, QString url) const;

    // Internal steps, public for the tests.
    [[nodiscard]] static bool _sameOrigin(const QString &first, const QString &second);
    // The origin of `target`, then the path of `url` as it is, "?" and the query when `url`
    // has a query part (an empty one too), "#" and the fragment when it has a fragment part.
    // `url` is read tolerantly: its path, query and fragment are carried over as written, raw
    // "|", braces and blanks included (services put them in their addresses, and the engine
    // takes them). When either is not an http or https address with a host, `url` comes back
    // unchanged.
    [[nodiscard]] static QString _replaceOrigin(const QString &url, const QString &target);

private:
    ProbeTimings _timings;
};
