#pragma once

#include <QString>

#include <optional>

// What the agent's pairing text holds: the https address it is reached at, its access token
// and the SHA-256 fingerprint of its certificate. The agent prints it at install, and again on
// request; the text is one line
//
//   oakharbor-pair address=https://192.168.1.10:3001/ token=<token> sha256=<64 hex digits>
//
// that may reach the program wrapped or with blanks around it, as terminals copy it.
struct HomepageAgentPairing
{
    QString address;
    QString token;
    QString sha256; // lower-case hex

    // None unless the text names all three, the address is https with a host and the
    // fingerprint is 64 hex digits.
    static std::optional<HomepageAgentPairing> parse(const QString &text);
};
