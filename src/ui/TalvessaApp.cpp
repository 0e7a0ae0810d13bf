#include "ui/TalvessaApp.h"

#include "demo/DemoDatabase.h"
#include "demo/DemoServices.h"
#include "platform/Error.h"
#include "platform/ResourceBundle.h"
#include "settings/MySQLSettings.h"
#include "ui/Icons.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QTimer>

namespace talvessa {

Q_LOGGING_CATEGORY(lcApp, "talvessa.ui", QtWarningMsg)

TalvessaApp::TalvessaApp(Services services)
    : m_settings(services == Services::demo ? AppSettings::forDemo()
                                            : std::make_unique<AppSettings>())
    , m_demo(services == Services::demo
                 ? std::make_unique<DemoServices>(DemoDatabase::defaultFolder())
                 : nullptr)
{}

MainWindow* TalvessaApp::mainWindow() const
{
    return m_mainWindow.data();
}

TalvessaApp::~TalvessaApp()
{
    delete m_mainWindow.data();
}

QCoro::Task<void> TalvessaApp::start()
{
    QPointer<TalvessaApp> self(this);
    try {
        co_await m_settings->waitUntilLoaded();
    } catch (...) {
        // The settings read what they could; the window opens regardless.
        qCWarning(lcApp) << "settings did not load completely";
    }
    if (!self)
        co_return;
    m_mainWindow =
        new MainWindow(m_settings->mySQL(), m_settings->ollama(), ResourceBundle::forApplication(),
                       nullptr, &m_settings->preferences());
    m_mainWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_mainWindow, &MainWindow::closed, this,
            [this] { finishAfterClose(m_mainWindow->uploadsStopped()); });
    if (m_demo)
        m_mainWindow->showDemoStatus(QStringLiteral("Starting demo services..."), false);
    m_mainWindow->show();
    if (m_demo)
        co_await startDemo();
}

QCoro::Task<void> TalvessaApp::startDemo()
{
    QPointer<TalvessaApp> self(this);
    QString failure;
    try {
        co_await m_demo->start();
    } catch (const Error& error) {
        failure = error.errorDescription();
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        qCWarning(lcApp) << "demo services did not start:" << failure;
        if (m_mainWindow)
            m_mainWindow->showDemoStatus(QStringLiteral("Error: ") + failure, false);
        co_return;
    }
    m_demo->applyTo(*m_settings);
    if (m_mainWindow)
        m_mainWindow->showDemoStatus(m_demo->summary(), true);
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
    connect(&m_settings->mySQL(), &MySQLSettings::passwordWriteFinished, this,
            &TalvessaApp::finishWhenDone);
}

void TalvessaApp::finishWhenDone()
{
    if (m_finished || !m_uploadsDown || m_settings->mySQL().isWritingPassword())
        return;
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
