/*
 * Judges, compares and normalises addresses from their text. The rules that take an address go
 * through parseAddress; the yes/no rules answer false for text that does not parse, while
 * normalizeServerUrl and normalizedOrigin throw. Broader rules build on narrower ones: a change to
 * isPrivateNetworkUrl also moves certificate trust, credential use and the connection hint. No
 * state is kept, so calls may come in any order.
 */
#include "browser/address_rules.h"

#include "core/errors.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString invalidHttpAddress = u"Adresse HTTP ou HTTPS invalide."_s;

// 443 for https, 80 for everything else: how hasSameOrigin fills in an absent port.
int portOrSchemeDefault(const QUrl &url)
{
    // QUrl reports -1 when the address names no port.
    if (url.port() != -1)
        return url.port();
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// The host as it goes into an origin: ACE form for international names, so an address typed
// in Unicode and the one the web engine reports agree; brackets around an IPv6 literal.
QString originHost(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    // QUrl::host() strips the brackets of an IPv6 literal, and a colon occurs in no other host.
    // Without them "::1" and port 8443 would run together as "::1:8443".
    return host.contains(u':') ? u'[' + host + u']' : host;
}

} // namespace

std::optional<ParsedAddress> parseAddress(const QString &address)
{
    QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    // RFC 3986: the authority is present exactly when "//" follows the scheme's colon (or
    // opens a reference without scheme). The scheme QUrl found ends at the first ':'.
    qsizetype rest = 0;
    if (!url.scheme().isEmpty())
        rest = address.indexOf(u':') + 1;
    const bool hasAuthority = QStringView(address).mid(rest).startsWith(u"//");
    return ParsedAddress { std::move(url), hasAuthority };
}

bool hasAuthorityPart(const QString &address)
{
    const auto parsed = parseAddress(address);
    return parsed && parsed->hasAuthority;
}

bool isPrivateNetworkUrl(const QString &url)
{
    const auto parsed = parseAddress(url);
    if (!parsed)
        return false;
    const QString host = parsed->url.host().toLower();
    if (host == u"localhost" || host.endsWith(u".local"))
        return true;
    // An IPv6 literal or an ordinary name drops out here or at the number test: "10.0.0.example"
    // has four parts but is no IPv4 address.
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return false;
    }
    const int first = numbers[0];
    const int second = numbers[1];
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168)
        || first == 127;
}

bool isTailscaleUrl(const QString &url)
{
    const auto parsed = parseAddress(url);
    // The leading dot matters: "parts.net" ends with "ts.net" but must not match.
    return parsed && parsed->url.host().toLower().endsWith(u".ts.net");
}

bool isCertificateTrustAllowedUrl(const QString &url)
{
    const auto parsed = parseAddress(url);
    if (!parsed || !parsed->hasAuthority || parsed->url.scheme().toLower() != u"https")
        return false;
    return isPrivateNetworkUrl(url) || isTailscaleUrl(url);
}

QString serviceConnectionHint(const QString &url)
{
    if (isPrivateNetworkUrl(url))
        return u"local_only_service"_s;
    if (isTailscaleUrl(url))
        return u"check_tailscale"_s;
    // Also the answer for text that does not parse, since both tests above are then false.
    return u"check_service_connection"_s;
}

bool hasSameOrigin(const QString &first, const QString &second)
{
    const auto a = parseAddress(first);
    const auto b = parseAddress(second);
    if (!a || !b || !a->hasAuthority || !b->hasAuthority)
        return false;
    return a->url.scheme().compare(b->url.scheme(), Qt::CaseInsensitive) == 0
        && a->url.host(QUrl::FullyEncoded).compare(b->url.host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0
        && portOrSchemeDefault(a->url) == portOrSchemeDefault(b->url);
}

bool isCredentialAllowedUrl(const QString &url)
{
    const auto parsed = parseAddress(url);
    if (!parsed || !parsed->hasAuthority)
        return false;
    const QString scheme = parsed->url.scheme().toLower();
    if (scheme == u"https")
        return true;
    // A ".ts.net" name over plain http is refused, as isPrivateNetworkUrl does not cover it.
    if (scheme == u"http")
        return isPrivateNetworkUrl(url);
    return false;
}

QString normalizeServerUrl(const QString &input)
{
    QString text = input.trimmed();
    // Looks for "://" and not a lone colon, because "nas:8080" would otherwise parse with "nas" as
    // its scheme.
    if (!text.contains(u"://"))
        text.prepend(u"https://"_s);
    auto parsed = parseAddress(text);
    if (!parsed || !parsed->hasAuthority || parsed->url.host().isEmpty())
        throw FormatException(invalidHttpAddress);
    const QString scheme = parsed->url.scheme();
    if (scheme != u"http" && scheme != u"https")
        throw FormatException(invalidHttpAddress);
    if (parsed->url.path().isEmpty()) {
        parsed->url.setPath(u"/"_s);
        return parsed->url.toString(QUrl::FullyEncoded);
    }
    return text;
}

bool isDetachedConsoleUrl(const QString &url)
{
    const auto parsed = parseAddress(url);
    if (!parsed)
        return false;
    const QString path = parsed->url.path().toLower();
    // The query is not part of path(), so console parameters after "vnc.html" do not prevent a
    // match.
    return path.endsWith(u"/plugins/dynamix.vm.manager/vnc.html")
        || path.endsWith(u"/plugins/dynamix.vm.manager/spice.html");
}

QString normalizedOrigin(const QString &address)
{
    const auto parsed = parseAddress(address.trimmed());
    if (!parsed || !parsed->hasAuthority || parsed->url.host().isEmpty())
        throw FormatException(invalidHttpAddress);
    const QString scheme = parsed->url.scheme().toLower();
    int defaultPort = 0;
    if (scheme == u"http")
        defaultPort = 80;
    else if (scheme == u"https")
        defaultPort = 443;
    else
        throw FormatException(invalidHttpAddress);
    QString origin = scheme + u"://"_s + originHost(parsed->url);
    const int port = parsed->url.port();
    if (port != -1 && port != defaultPort)
        origin += u':' + QString::number(port);
    return origin;
}

std::optional<QString> normalizedOriginIfAny(const QString &address)
{
    try {
        return normalizedOrigin(address);
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

bool isExternalLinkScheme(const QString &scheme)
{
    const QString lower = scheme.toLower();
    // Expects the bare scheme, without its colon.
    return lower == u"mailto"_s || lower == u"tel"_s || lower == u"sms"_s || lower == u"magnet"_s;
}
