#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

// The pairing text: one line with everything a device needs to reach this agent safely, its
// address, its token and its certificate's SHA-256 fingerprint:
//
//   oakharbor-pair address=https://192.168.1.10:3001/ token=<token> sha256=<64 hex digits>
//
// Pasted into the program's agent setup, it pins the certificate for that address, so the
// token never reaches a listener that merely answers there.
namespace AgentPairing {

QString text(const QString &address, const QByteArray &token, const QString &sha256);

// The address to print for an agent listening on `listen`:`port`: that address itself, or for
// a wildcard the first private IPv4 address of this machine's interfaces (127.0.0.1 when it has
// none).
QString addressFor(const QHostAddress &listen, quint16 port);

} // namespace AgentPairing
