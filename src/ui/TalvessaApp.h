#pragma once

#include "workflow/AppSettings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

namespace talvessa {

class MainWindow;

// The desktop application: the one pair of settings objects for the life of
// the process, and the main window, shown once the stored settings are in.
class TalvessaApp : public QObject {
    Q_OBJECT

public:
    TalvessaApp();
    ~TalvessaApp() override;

    AppSettings& settings() { return m_settings; }
    MainWindow* mainWindow() const;

    // Waits for the stored settings, then shows the main window.
    QCoro::Task<void> start();

private:
    AppSettings m_settings;
    QPointer<MainWindow> m_mainWindow;
};

// Starts the desktop application and returns its exit code.
int runDesktopApplication(int argc, char** argv);

} // namespace talvessa
