/*
 * Broadcasts the launcher icon's progress as an Update signal on the session bus. It remembers
 * whether progress was last requested, so that hiding is sent only when there is something to
 * hide.
 */
#include "platform/LauncherEntry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace talvessa {

LauncherEntry::LauncherEntry(QString appId)
    : m_appId(std::move(appId))
{}

LauncherEntry::~LauncherEntry()
{
    // A progress left on the icon would outlive the run that showed it.
    showProgress(std::nullopt);
}

void LauncherEntry::showProgress(std::optional<double> fraction)
{
    // This also keeps the destructor silent when no progress was ever shown or it is already
    // hidden.
    if (!fraction && !m_shown)
        return;
    m_shown = fraction.has_value();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/io/github/talvessa/Launcher"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties{{QStringLiteral("progress-visible"), fraction.has_value()}};
    // Hiding needs only the visible flag. A shown fraction is kept within 0 to 1, so 1.2 is sent
    // as 1.
    if (fraction)
        properties.insert(QStringLiteral("progress"), qBound(0.0, *fraction, 1.0));
    update << QStringLiteral("application://%1.desktop").arg(m_appId) << properties;
    bus.send(update);
}

} // namespace talvessa
