#pragma once

#include "settings/AppSettings.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace talvessa {

class DemoServices;
class MainWindow;

// The desktop application: the one pair of settings objects for the life of
// the process, and the main window, shown once the stored settings are in.
// On the demo services (`talvessa --demo`) the settings are the demo's own
// and the services run for the life of this object.
class TalvessaApp : public QObject {
    Q_OBJECT

public:
    enum class Services { own, demo };

    explicit TalvessaApp(Services services = Services::own);
    ~TalvessaApp() override;

    AppSettings& settings() { return *m_settings; }
    MainWindow* mainWindow() const;
    DemoServices* demoServices() const { return m_demo.get(); }

    // Waits for the stored settings, then shows the main window; on the demo
    // services the window shows at once and becomes ready when they answer.
    QCoro::Task<void> start();

    // How long a closed window's uploads may take to stop before the
    // application ends anyway.
    static constexpr std::chrono::milliseconds stopLimit{1500};

Q_SIGNALS:
    // The main window was closed, its uploads have stopped (or the limit
    // passed) and the credential store has confirmed or refused every
    // password given to it: the application may end.
    void finished();

private:
    QCoro::Task<void> startDemo();
    void finishAfterClose(const QFuture<void>& stopped);
    void finishWhenDone();

    std::unique_ptr<AppSettings> m_settings;
    // Declared after the settings: stopped before they go.
    std::unique_ptr<DemoServices> m_demo;
    QPointer<MainWindow> m_mainWindow;
    bool m_uploadsDown = false;
    bool m_finished = false;
};

// Starts the desktop application and returns its exit code.
int runDesktopApplication(int argc, char** argv);

} // namespace talvessa
