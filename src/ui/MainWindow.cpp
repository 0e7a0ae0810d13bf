#include "ui/MainWindow.h"

#include "ui/ContentView.h"
#include "ui/Icons.h"
#include "ui/SettingsWindow.h"
#include "workflow/UploadViewModel.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvessa {

MainWindow::MainWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                       ResourceBundle resources, QWidget* parent, PreferenceStore* preferences)
    : QMainWindow(parent)
    , m_mySQLSettings(mySQLSettings)
    , m_ollamaSettings(ollamaSettings)
    , m_serviceLine(new QLabel(this))
    , m_content(
          new ContentView(mySQLSettings, ollamaSettings, std::move(resources), this, preferences))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowIcon(Icons::application());
    setMinimumSize(400, 300);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(12, 8, 8, 0);
    m_serviceLine->setObjectName(QStringLiteral("serviceLine"));
    m_serviceLine->setAlignment(Qt::AlignHCenter);
    m_serviceLine->setWordWrap(true);
    m_serviceLine->setVisible(false);
    topRow->addWidget(m_serviceLine, 1);
    m_settingsButton = new QToolButton(central);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setText(QStringLiteral("S&ettings..."));
    m_settingsButton->setToolTip(QStringLiteral("Configure MySQL and Ollama"));
    m_settingsButton->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
    m_settingsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setFocusPolicy(Qt::StrongFocus);
    connect(m_settingsButton, &QToolButton::clicked, this, &MainWindow::openSettings);
    topRow->addWidget(m_settingsButton, 0, Qt::AlignRight | Qt::AlignTop);
    column->addLayout(topRow);
    column->addWidget(m_content, 1);
    setCentralWidget(central);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Talvessa"));
    QAction* settings = menu->addAction(QStringLiteral("&Settings..."));
    settings->setObjectName(QStringLiteral("settingsAction"));
    // The platform's Preferences key where it has one, and Ctrl+, always.
    QList<QKeySequence> settingsKeys = QKeySequence::keyBindings(QKeySequence::Preferences);
    const QKeySequence ctrlComma(Qt::CTRL | Qt::Key_Comma);
    if (!settingsKeys.contains(ctrlComma))
        settingsKeys.append(ctrlComma);
    settings->setShortcuts(settingsKeys);
    settings->setShortcutContext(Qt::ApplicationShortcut);
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    menu->addSeparator();
    m_openDataFolder = menu->addAction(QStringLiteral("Open &Data Folder..."));
    m_openDataFolder->setObjectName(QStringLiteral("openDataFolderAction"));
    connect(m_openDataFolder, &QAction::triggered, this, &MainWindow::chooseDataFolder);
    m_useBuiltInData = menu->addAction(QStringLiteral("Use &Built-in Data"));
    m_useBuiltInData->setObjectName(QStringLiteral("useBuiltInDataAction"));
    connect(m_useBuiltInData, &QAction::triggered, m_content, &ContentView::useBuiltInData);
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    connect(m_content, &ContentView::settingsRequested, this, &MainWindow::openSettings);
    connect(m_content, &ContentView::runPercentChanged, this, [this](int percent) {
        m_percent = percent;
        refreshTitle();
    });
    connect(m_content, &ContentView::busyChanged, this, &MainWindow::refreshDataActions);
    connect(m_content, &ContentView::dataFolderChanged, this, &MainWindow::refreshDataActions);
    refreshTitle();
    refreshDataActions();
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
        refreshTitle();
        makeSettingsReadOnly();
    }
    m_serviceLine->setText(text);
    m_serviceLine->setVisible(true);
    QTimer::singleShot(0, m_content, &ContentView::fitWindowToContent);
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
    for (QCheckBox* box : m_settingsWindow->findChildren<QCheckBox*>())
        box->setEnabled(false);
    if (auto* browse =
            m_settingsWindow->findChild<QPushButton*>(QStringLiteral("tlsCaBrowseButton")))
        browse->setEnabled(false);
}

void MainWindow::refreshTitle()
{
    const QString title = m_demo ? QStringLiteral("Talvessa (demo)") : QStringLiteral("Talvessa");
    setWindowTitle(m_percent >= 0 ? QStringLiteral("%1% \u00b7 %2").arg(m_percent).arg(title)
                                  : title);
}

void MainWindow::refreshDataActions()
{
    const UploadViewModel* model = m_content->viewModel();
    const bool busy = model && model->isRunActive();
    m_openDataFolder->setEnabled(!busy);
    m_useBuiltInData->setEnabled(!busy && m_content->dataFolder().ownFolder().has_value());
}

void MainWindow::chooseDataFolder()
{
    const QString start = m_content->dataFolder().ownFolder().value_or(QString());
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Open Data Folder"), start, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    if (const auto refused = m_content->useDataFolder(folder))
        statusBar()->showMessage(*refused, 10000);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The settings window goes too, and hands over what it still holds (a
    // typed password goes to the credential store as it closes).
    if (m_settingsWindow)
        m_settingsWindow->close();
    // Nothing of the upload goes on behind a closed window.
    m_uploadsStopped = m_content->stopUploads();
    if (m_percent >= 0) {
        m_percent = -1;
        refreshTitle();
    }
    Q_EMIT closed();
}

void MainWindow::openSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(m_mySQLSettings, m_ollamaSettings, this);
        makeSettingsReadOnly();
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

} // namespace talvessa
