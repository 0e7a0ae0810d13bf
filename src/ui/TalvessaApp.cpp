#include "ui/TalvessaApp.h"

#include "platform/ResourceBundle.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>

namespace talvessa {

Q_LOGGING_CATEGORY(lcApp, "talvessa.ui", QtWarningMsg)

TalvessaApp::TalvessaApp() = default;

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
        co_await m_settings.waitUntilLoaded();
    } catch (...) {
        // The settings read what they could; the window opens regardless.
        qCWarning(lcApp) << "settings did not load completely";
    }
    if (!self)
        co_return;
    m_mainWindow =
        new MainWindow(m_settings.mySQL(), m_settings.ollama(), ResourceBundle::forApplication());
    m_mainWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_mainWindow->show();
}

int runDesktopApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvessa"));
    QApplication::setApplicationVersion(QStringLiteral(TALVESSA_VERSION));

    TalvessaApp talvessa;
    QTimer::singleShot(0, &talvessa, [&talvessa] { talvessa.start(); });
    return QApplication::exec();
}

} // namespace talvessa
