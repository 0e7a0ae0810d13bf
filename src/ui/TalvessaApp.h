#pragma once

#include "settings/AppSettings.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace talvessa {

class DemoInstance;
class DemoServices;
class MainWindow;

// The desktop application: the user's own settings objects for the life of
// the process, and the main window, shown once the stored settings are in.
// On the demo services (`talvessa --demo`, or "Try the Demo" in the welcome)
// the window runs on the demo's own settings, and the services run for the
// life of this object; the user's own settings are never written by the
// demo. One demo window per user: a second start brings the first forward.
class TalvessaApp : public QObject {
    Q_OBJECT

public:
    enum class Services { own, demo };

    explicit TalvessaApp(Services services = Services::own);
    ~TalvessaApp() override;

    // The settings the main window runs on: the demo's once they are in use,
    // otherwise the user's own.
    AppSettings& settings();
    MainWindow* mainWindow() const;
    DemoServices* demoServices() const { return m_demo.get(); }
    DemoInstance* demoInstance() const { return m_instance.get(); }

    // Waits for the stored settings, then shows the main window; on the demo
    // services the window shows at once and becomes ready when they answer.
    // A demo that already runs for this user is brought to the front
    // instead, and this application finishes without a window.
    QCoro::Task<void> start();

    // Moves the running application onto the demo services: the welcome
    // waits while they start, then a window on the demo's settings takes the
    // main window's place. A failure, or a demo running elsewhere (brought to
    // the front), is said in the welcome, which stays.
    QCoro::Task<void> tryTheDemo();

    // How long a closed window's uploads may take to stop before the
    // application ends anyway.
    static constexpr std::chrono::milliseconds stopLimit{1500};
    // How long a demo running elsewhere may take to answer.
    static constexpr std::chrono::milliseconds demoAnswerLimit{5000};

Q_SIGNALS:
    // The main window was closed, its uploads have stopped (or the limit
    // passed) and the credential store has confirmed or refused every
    // password given to it: the application may end. Also emitted at once
    // when another demo window was brought forward in place of this one.
    void finished();

private:
    // Becomes the one demo of this user; false when another process is.
    bool claimDemo();
    void openMainWindow();
    void warnOfUnreadableSettings();
    QCoro::Task<void> startDemo();
    // Starts m_demo; the failure's text, empty on success.
    QCoro::Task<QString> startDemoServices();
    void finishAfterClose(const QFuture<void>& stopped);
    void finishWhenDone();

    const Services m_services;
    const QString m_demoFolder;
    // Null when started on the demo.
    std::unique_ptr<AppSettings> m_ownSettings;
    std::unique_ptr<AppSettings> m_demoSettings;
    // Declared after the settings: stopped before they go.
    std::unique_ptr<DemoServices> m_demo;
    std::unique_ptr<DemoInstance> m_instance;
    QPointer<MainWindow> m_mainWindow;
    bool m_uploadsDown = false;
    bool m_finished = false;
};

// Starts the desktop application and returns its exit code.
int runDesktopApplication(int argc, char** argv);

} // namespace talvessa
