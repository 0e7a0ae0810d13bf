#include "ui/TalvessaApp.h"

#include "demo/DemoDatabase.h"
#include "demo/DemoError.h"
#include "demo/DemoInstance.h"
#include "demo/DemoServices.h"
#include "platform/Error.h"
#include "platform/PreferenceStore.h"
#include "platform/ResourceBundle.h"
#include "settings/MySQLSettings.h"
#include "ui/Icons.h"
#include "ui/MainWindow.h"
#include "ui/WelcomeView.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>

namespace talvessa {

Q_LOGGING_CATEGORY(lcApp, "talvessa.ui", QtWarningMsg)

TalvessaApp::TalvessaApp(Services services)
    : m_services(services)
    , m_demoFolder(DemoDatabase::defaultFolder())
{
    if (services == Services::demo) {
        m_demoSettings = AppSettings::forDemo(DemoServices::preferencesPath(m_demoFolder));
        m_demo = std::make_unique<DemoServices>(m_demoFolder);
    } else {
        m_ownSettings = std::make_unique<AppSettings>();
    }
}

TalvessaApp::~TalvessaApp()
{
    delete m_mainWindow.data();
}

AppSettings& TalvessaApp::settings()
{
    return m_demoSettings ? *m_demoSettings : *m_ownSettings;
}

MainWindow* TalvessaApp::mainWindow() const
{
    return m_mainWindow.data();
}

bool TalvessaApp::claimDemo()
{
    if (m_instance)
        return true;
    auto instance = std::make_unique<DemoInstance>(m_demoFolder);
    if (instance->claim() == DemoInstance::Claim::heldElsewhere)
        return false;
    connect(instance.get(), &DemoInstance::raiseRequested, this, [this] {
        if (m_mainWindow)
            m_mainWindow->bringToFront();
    });
    m_instance = std::move(instance);
    return true;
}

QCoro::Task<void> TalvessaApp::start()
{
    QPointer<TalvessaApp> self(this);
    if (m_services == Services::demo && !claimDemo()) {
        auto asking = DemoInstance::askToRaise(m_demoFolder, demoAnswerLimit);
        const bool raised = co_await std::move(asking);
        if (!self)
            co_return;
        if (raised) {
            QTextStream(stderr) << "The Talvessa demo already runs; its window was brought to "
                                   "the front.\n";
            m_finished = true;
            Q_EMIT finished();
            co_return;
        }
        // Nobody answers for the demo: the window says why it cannot start.
        qCWarning(lcApp) << "the running demo did not answer";
    }
    try {
        co_await settings().waitUntilLoaded();
    } catch (...) {
        // The settings read what they could; the window opens regardless.
        qCWarning(lcApp) << "settings did not load completely";
    }
    if (!self)
        co_return;
    openMainWindow();
    if (m_demo)
        m_mainWindow->showDemoStatus(QStringLiteral("Starting demo services..."), false);
    m_mainWindow->show();
    warnOfUnreadableSettings();
    if (m_demo) {
        if (m_instance)
            m_instance->setServices(m_demo.get());
        co_await startDemo();
    }
}

void TalvessaApp::warnOfUnreadableSettings()
{
    const QString problem = settings().preferences().readProblem();
    if (problem.isEmpty())
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Settings Not Read"),
                                problem
                                    + QStringLiteral(" The default settings are used, and "
                                                     "changes are not saved until it is fixed."),
                                QMessageBox::Ok, m_mainWindow);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->open();
}

void TalvessaApp::openMainWindow()
{
    AppSettings& current = settings();
    auto* window =
        new MainWindow(current.mySQL(), current.ollama(), ResourceBundle::forApplication(), nullptr,
                       &current.preferences());
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &MainWindow::closed, this,
            [this, window] { finishAfterClose(window->uploadsStopped()); });
    connect(window, &MainWindow::demoRequested, this, [this] { tryTheDemo(); });
    m_mainWindow = window;
}

QCoro::Task<QString> TalvessaApp::startDemoServices()
{
    QString failure;
    try {
        co_await m_demo->start();
    } catch (const Error& error) {
        failure = error.errorDescription();
    }
    // Not a member from here on: this object may be gone.
    if (!failure.isEmpty())
        qCWarning(lcApp) << "demo services did not start:" << failure;
    co_return failure;
}

QCoro::Task<void> TalvessaApp::startDemo()
{
    QPointer<TalvessaApp> self(this);
    const QString failure = co_await startDemoServices();
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        if (m_mainWindow)
            m_mainWindow->showDemoStatus(QStringLiteral("Error: ") + failure, false);
        co_return;
    }
    m_demo->applyTo(*m_demoSettings);
    if (m_mainWindow)
        m_mainWindow->showDemoStatus(m_demo->summary(), true);
}

QCoro::Task<void> TalvessaApp::tryTheDemo()
{
    if (m_demo || !m_mainWindow)
        co_return;
    QPointer<TalvessaApp> self(this);
    QPointer<WelcomeView> welcome = m_mainWindow->welcomeView();
    if (!claimDemo()) {
        auto asking = DemoInstance::askToRaise(m_demoFolder, demoAnswerLimit);
        const bool raised = co_await std::move(asking);
        if (!self || !welcome)
            co_return;
        if (raised)
            welcome->setNote(QStringLiteral("The demo already runs in another Talvessa window, "
                                            "now in front."));
        else
            welcome->setNote(DemoError::alreadyRunning(0).errorDescription(),
                             ToneLabel::Tone::error);
        co_return;
    }

    m_demo = std::make_unique<DemoServices>(m_demoFolder);
    m_instance->setServices(m_demo.get());
    welcome->setDemoStarting(true);
    welcome->setNote(QStringLiteral("Starting demo services..."));
    const QString failure = co_await startDemoServices();
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // Nothing of the demo stays: "Try the Demo" may be pressed again.
        m_instance.reset();
        m_demo.reset();
        if (welcome) {
            welcome->setDemoStarting(false);
            welcome->setNote(QStringLiteral("Error: ") + failure, ToneLabel::Tone::error);
        }
        co_return;
    }
    // Closed meanwhile: the application is ending.
    QPointer<MainWindow> previous = m_mainWindow;
    if (!previous || !previous->isVisible())
        co_return;

    m_demoSettings = AppSettings::forDemo(DemoServices::preferencesPath(m_demoFolder));
    co_await m_demoSettings->waitUntilLoaded();
    if (!self || !previous)
        co_return;
    m_demo->applyTo(*m_demoSettings);
    // The window holds the settings it was made with: one on the demo's takes
    // its place.
    openMainWindow();
    // Placed by the window manager: a position carried over from the
    // previous window put its title bar off the screen under some of them.
    m_mainWindow->resize(previous->size());
    m_mainWindow->showDemoStatus(m_demo->summary(), true);
    m_mainWindow->show();
    previous->disconnect(this);
    // Handed over, not left by the user: the user's own file stays as it was.
    previous->stopRememberingGeometry();
    previous->close();
}

void TalvessaApp::finishAfterClose(const QFuture<void>& stopped)
{
    // Whichever comes first: the uploader is down, or the limit passed.
    const auto uploadsDown = [this] {
        m_uploadsDown = true;
        finishWhenDone();
    };
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, uploadsDown);
    watcher->setFuture(stopped);
    QTimer::singleShot(stopLimit, this, uploadsDown);
    // A password the closing settings window handed to the credential store
    // is not cut off by the end of the process. The store has no limit here:
    // a locked one may be asking the user to unlock it.
    for (AppSettings* held : {m_ownSettings.get(), m_demoSettings.get()}) {
        if (held)
            connect(&held->mySQL(), &MySQLSettings::passwordWriteFinished, this,
                    &TalvessaApp::finishWhenDone);
    }
}

void TalvessaApp::finishWhenDone()
{
    if (m_finished || !m_uploadsDown)
        return;
    for (AppSettings* held : {m_ownSettings.get(), m_demoSettings.get()}) {
        if (held && held->mySQL().isWritingPassword())
            return;
    }
    m_finished = true;
    Q_EMIT finished();
}

int runDesktopApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvessa"));
    QApplication::setApplicationVersion(QStringLiteral(TALVESSA_VERSION));
    QApplication::setWindowIcon(Icons::application());
    // The application ends when the main window's uploads have stopped, not
    // merely when its last window is gone.
    QApplication::setQuitOnLastWindowClosed(false);

    // The command line sends `--demo COMMAND` elsewhere; `--demo` alone is ours.
    const bool demo = QApplication::arguments().value(1) == u"--demo";
    TalvessaApp talvessa(demo ? TalvessaApp::Services::demo : TalvessaApp::Services::own);
    QObject::connect(&talvessa, &TalvessaApp::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QTimer::singleShot(0, &talvessa, [&talvessa] { talvessa.start(); });
    return QApplication::exec();
}

} // namespace talvessa
