#pragma once

#include <QString>

namespace talvessa {

// A message in the desktop's notification area, through the freedesktop
// Notifications service on the session bus. Sent without waiting; where no
// such service runs, or no session bus, nothing happens.
class DesktopNotifications {
public:
    // `appId` names the desktop entry, which gives the message its icon.
    explicit DesktopNotifications(QString appId);

    void notify(const QString& summary, const QString& body) const;

private:
    QString m_appId;
};

} // namespace talvessa
