#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

// Keychain tests write into the throwaway gnome-keyring that scripts/with-keyring starts on a
// private session bus, never into a developer's own keyring. Without it they skip with this reason.
inline constexpr const char *kNoTestKeyringReason
    = "no throwaway keyring: run under `dbus-run-session -- scripts/with-keyring` (scripts/test does)";

inline bool hasTestKeyring()
{
    if (!qEnvironmentVariableIsSet("OAKHARBOR_TEST_KEYRING"))
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}
