#pragma once

#include "platform/DesktopNotifications.h"
#include "platform/LauncherEntry.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <chrono>

class QWidget;

namespace talvessa {

class UploadViewModel;

// Tells the desktop about a run for the user who looks elsewhere: its
// progress on the launcher icon while it runs, and a notification when a
// long run ends, completed or failed, while `window` is not the active one.
// A run the user cancelled ends without one.
class RunAnnouncer : public QObject {
    Q_OBJECT

public:
    RunAnnouncer(UploadViewModel* model, QWidget* window);

    // How long a run must have taken for its end to be announced; tests
    // give a shorter one.
    void setLongRun(std::chrono::milliseconds duration) { m_longRun = duration; }

private:
    void runActiveChanged(bool active);
    void stateChanged();
    void announceEnd();

    UploadViewModel* m_model;
    QPointer<QWidget> m_window;
    DesktopNotifications m_notifications;
    LauncherEntry m_launcher;
    QElapsedTimer m_clock;
    std::chrono::milliseconds m_longRun{10000};
    // The icon is told of whole percents only: a run stores thousands of
    // records a second.
    int m_shownPercent = -1;
};

} // namespace talvessa
