#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace talvessa::test {

// The desktop's side of the session bus, as far as a run's announcements go:
// a notification service that records each message, and a listener to the
// launcher icon's progress signal. On a connection of its own, so what the
// application sends travels through the bus.
class TestNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    struct LauncherUpdate {
        QString appUri;
        QVariantMap properties;
    };

    TestNotificationService();
    ~TestNotificationService() override;

    // False when the bus or the service name could not be had.
    bool isServing() const { return m_serving; }
    QList<Notification> notifications() const { return m_notifications; }
    QList<LauncherUpdate> launcherUpdates() const { return m_updates; }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities() const;
    void CloseNotification(uint id);

private Q_SLOTS:
    void launcherUpdated(const QString& appUri, const QVariantMap& properties);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_serving = false;
    QList<Notification> m_notifications;
    QList<LauncherUpdate> m_updates;
};

} // namespace talvessa::test
