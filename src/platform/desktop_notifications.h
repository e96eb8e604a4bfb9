#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QLatin1String>
#include <QObject>
#include <QString>

#include <functional>

// Notices on the desktop (a download finished). Best effort: a desktop without a notification
// service shows nothing, without any error.
class DesktopNotifications
{
public:
    virtual ~DesktopNotifications() = default;

    // Shows one notice; `onClicked` runs on the UI thread when the user clicks it.
    virtual void show(const QString &title, const QString &body, std::function<void()> onClicked) = 0;
};

// Linux: org.freedesktop.Notifications on the session bus. Notify goes out asynchronously with
// the "default" action, so that a click on the notice comes back as ActionInvoked; the click
// handlers are kept by the id the service gave until the notice closes.
class FreedesktopNotifications final : public QObject, public DesktopNotifications
{
    Q_OBJECT

public:
    static constexpr QLatin1String defaultService { "org.freedesktop.Notifications" };
    static constexpr QLatin1String objectPath { "/org/freedesktop/Notifications" };
    static constexpr QLatin1String interfaceName { "org.freedesktop.Notifications" };

    FreedesktopNotifications(QString applicationName, QString iconName, QObject *parent = nullptr);
    // Tests point it at their own bus connection and service name.
    FreedesktopNotifications(
        QDBusConnection bus, QString service, QString applicationName, QString iconName, QObject *parent = nullptr);

    void show(const QString &title, const QString &body, std::function<void()> onClicked) override;

    [[nodiscard]] qsizetype openCount() const { return _handlers.size(); }

private Q_SLOTS:
    void _onActionInvoked(uint id, const QString &action);
    void _onClosed(uint id, uint reason);

private:
    QDBusConnection _bus;
    QString _service;
    QString _applicationName;
    QString _iconName;
    QHash<uint, std::function<void()>> _handlers;
};
