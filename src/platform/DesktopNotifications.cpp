/*
 * Turns a summary and a body into one D-Bus call and ignores the reply, so a caller never learns
 * whether the message was shown.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace talvessa {

DesktopNotifications::DesktopNotifications(QString appId)
    : m_appId(std::move(appId))
{}

void DesktopNotifications::notify(const QString& summary, const QString& body) const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The desktop-entry hint ties the message to the application's entry.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_appId}};
    // The order and exact types form the Notify signature: replaces-id 0 makes a new message, and
    // timeout -1 leaves its duration to the server.
    call << QStringLiteral("Talvessa") << quint32(0) << m_appId << summary << body << QStringList()
         << hints << qint32(-1);
    // A missing service answers with an error, which nobody waits for; nor
    // does the bus start one.
    call.setAutoStartService(false);
    bus.asyncCall(call);
}

} // namespace talvessa
