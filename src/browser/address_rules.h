#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The rules every part of the program uses to judge an address: private network, same origin,
// where credentials may be used, typed server addresses, console pages. They work on the text
// of the address only and never touch the network.

// An address read by the lenient parser, with whether its text carries an authority part
// ("//" after the scheme, possibly empty as in "http://"). QUrl keeps no such flag of its own:
// "about:blank", "http:host" and "" have none; "http://" and "file:///tmp" have one.
struct ParsedAddress
{
    QUrl url;
    bool hasAuthority = false;
};

// nullopt when the text does not parse (QUrl in tolerant mode; "" does not parse).
std::optional<ParsedAddress> parseAddress(const QString &address);

// Whether the text parses and has an authority part.
bool hasAuthorityPart(const QString &address);

// Hosts of the home network: "localhost", names under ".local", and the dotted IPv4 ranges
// 10/8, 172.16/12, 192.168/16 and 127/8. Bracketed IPv6 literals never count.
bool isPrivateNetworkUrl(const QString &url);

// Tailscale's MagicDNS names (under ".ts.net"): the service is reached through the tailnet.
bool isTailscaleUrl(const QString &url);

// Whether the user may trust a certificate the public authorities refuse for this address: an
// https address of the home network or the tailnet, where the services that hold credentials
// live. A public host with a bad certificate keeps the refusal.
bool isCertificateTrustAllowedUrl(const QString &url);

// Catalogue key of the advice shown when a service does not answer: "local_only_service",
// "check_tailscale" or "check_service_connection".
QString serviceConnectionHint(const QString &url);

// Same scheme, host (ignoring case) and port, where no port means 443 for https and 80 for
// every other scheme. False unless both parse and have an authority part.
bool hasSameOrigin(const QString &first, const QString &second);

// Credentials may be captured and filled on any https page, and on http pages only inside the
// private network.
bool isCredentialAllowedUrl(const QString &url);

// A typed server address: trimmed, "https://" added when it has no "://", and "/" as path when
// it has none. Throws FormatException("Adresse HTTP ou HTTPS invalide.") unless the result is
// an http or https address with a host.
QString normalizeServerUrl(const QString &input);

// The VNC and SPICE console pages of the Unraid virtual-machine manager, which always get a tab
// of their own. The path is compared ignoring case.
bool isDetachedConsoleUrl(const QString &url);

// Lower-case "scheme://host[:port]" of an http or https address, the port only when it is not
// the scheme's default; an IPv6 host keeps its brackets. The text is trimmed first. Throws
// FormatException("Adresse HTTP ou HTTPS invalide.") for anything else.
QString normalizedOrigin(const QString &address);
// The same, or nothing for an address that has no such origin.
std::optional<QString> normalizedOriginIfAny(const QString &address);

// The schemes of links a page may have another program open, after the user clicked one and
// said yes: mail, telephone, text message and torrent links. Never this program's own links.
bool isExternalLinkScheme(const QString &scheme);
