#include "ui/MainWindow.h"

#include "ui/ContentView.h"
#include "ui/SettingsWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace talvessa {

MainWindow::MainWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                       ResourceBundle resources, QWidget* parent)
    : QMainWindow(parent)
    , m_mySQLSettings(mySQLSettings)
    , m_ollamaSettings(ollamaSettings)
    , m_content(new ContentView(mySQLSettings, ollamaSettings, std::move(resources), this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Talvessa"));
    setMinimumSize(400, 300);
    setCentralWidget(m_content);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Talvessa"));
    QAction* settings = menu->addAction(QStringLiteral("Settings..."));
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence::Preferences);
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);
}

// The settings window goes with the main window, before the content it
// shares the settings with.
MainWindow::~MainWindow()
{
    delete m_settingsWindow.data();
}

void MainWindow::openSettings()
{
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsWindow(m_mySQLSettings, m_ollamaSettings);
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

} // namespace talvessa
