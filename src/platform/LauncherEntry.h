#pragma once

#include <QString>

#include <optional>

namespace talvessa {

// The progress shown on the application's launcher icon, where a dock or
// task manager reads the LauncherEntry signal on the session bus. Without a
// session bus, or a desktop that listens, it shows nowhere.
class LauncherEntry {
public:
    // `appId` names the desktop entry whose icon shows the progress.
    explicit LauncherEntry(QString appId);
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    // `fraction` from 0 to 1; nothing hides the progress.
    void showProgress(std::optional<double> fraction);

private:
    QString m_appId;
    bool m_shown = false;
};

} // namespace talvessa
