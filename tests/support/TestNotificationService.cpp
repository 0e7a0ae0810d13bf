/*
 * Stands in for the desktop's notification service on the session bus and records what arrives.
 * The constructor exports the object before it claims the service name, so whoever sees the name
 * can already call the methods; m_serving becomes true only if every step worked. Incoming calls
 * and signals then append to two lists, which need a running event loop to fill.
 */
#include "support/TestNotificationService.h"

#include <QUuid>

namespace talvessa::test {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

// QtDBus looks connections up by name within the process, so a fresh name gives each object a
// connection of its own.
QString uniqueConnectionName()
{
    return QStringLiteral("test-notifications-") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

TestNotificationService::TestNotificationService()
    : m_connectionName(uniqueConnectionName())
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
    if (!m_bus.isConnected())
        return;
    m_serving = m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                     QDBusConnection::ExportAllSlots)
                && m_bus.registerService(serviceName);
    // The empty service and path match the signal from any sender and any object.
    m_serving = m_serving
                && m_bus.connect(
                    QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                    QStringLiteral("Update"), this, SLOT(launcherUpdated(QString, QVariantMap)));
}

TestNotificationService::~TestNotificationService()
{
    m_bus.unregisterService(serviceName);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

uint TestNotificationService::Notify(const QString& appName, uint, const QString& appIcon,
                                     const QString& summary, const QString& body,
                                     const QStringList&, const QVariantMap& hints, int)
{
    // The id is the list's new size: 1 for the first message and never 0, which the notification
    // specification rules out. The replaced id is ignored, so an update is recorded as a further
    // entry.
    m_notifications.append({appName, appIcon, summary, body, hints});
    return uint(m_notifications.size());
}

QStringList TestNotificationService::GetCapabilities() const
{
    return {QStringLiteral("body")};
}

void TestNotificationService::CloseNotification(uint) {}

void TestNotificationService::launcherUpdated(const QString& appUri, const QVariantMap& properties)
{
    m_updates.append({appUri, properties});
}

} // namespace talvessa::test
