#include "ui/MainWindow.h"

#include "ui/ContentView.h"
#include "ui/SettingsWindow.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace talvessa {

MainWindow::MainWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                       ResourceBundle resources, QWidget* parent)
    : QMainWindow(parent)
    , m_mySQLSettings(mySQLSettings)
    , m_ollamaSettings(ollamaSettings)
    , m_serviceLine(new QLabel(this))
    , m_content(new ContentView(mySQLSettings, ollamaSettings, std::move(resources), this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Talvessa"));
    setMinimumSize(400, 300);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_serviceLine->setObjectName(QStringLiteral("serviceLine"));
    m_serviceLine->setAlignment(Qt::AlignHCenter);
    m_serviceLine->setWordWrap(true);
    m_serviceLine->setContentsMargins(12, 8, 12, 0);
    m_serviceLine->setVisible(false);
    column->addWidget(m_serviceLine);
    column->addWidget(m_content, 1);
    setCentralWidget(central);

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

void MainWindow::showDemoStatus(const QString& text, bool ready)
{
    if (!m_demo) {
        m_demo = true;
        setWindowTitle(QStringLiteral("Talvessa (demo)"));
        makeSettingsReadOnly();
    }
    m_serviceLine->setText(text);
    m_serviceLine->setVisible(true);
    m_content->setEnabled(ready);
}

// The demo's values come from the services it started; the connection
// tests stay usable.
void MainWindow::makeSettingsReadOnly()
{
    if (!m_demo || !m_settingsWindow)
        return;
    for (QLineEdit* field : m_settingsWindow->findChildren<QLineEdit*>())
        field->setEnabled(false);
    for (QComboBox* field : m_settingsWindow->findChildren<QComboBox*>())
        field->setEnabled(false);
    for (QAbstractSpinBox* field : m_settingsWindow->findChildren<QAbstractSpinBox*>())
        field->setEnabled(false);
}

void MainWindow::openSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(m_mySQLSettings, m_ollamaSettings);
        makeSettingsReadOnly();
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

} // namespace talvessa
