/*
 * Puts the welcome and the upload content into one column and shows one of them, moving from the
 * first to the second once both servers are configured or a demo begins. Menu, buttons and signals
 * of the two views lead to the same few methods, which open the settings and search windows on
 * first use and reuse them after. Title, data actions and window size are recomputed from present
 * state whenever a signal says it changed. Closing saves the geometry, closes the other windows
 * and stops the upload, in that order, before closed() is emitted.
 */
#include "ui/MainWindow.h"

#include "platform/PreferenceStore.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "ui/AboutDialog.h"
#include "ui/ContentView.h"
#include "ui/Icons.h"
#include "ui/SettingsWindow.h"
#include "ui/WelcomeView.h"
#include "workflow/UploadViewModel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvessa {

namespace {

constexpr int leastWidth = 400;
constexpr int leastHeight = 300;
// Where the window was left, in the preference store (not a setting of
// `talvessa config`).
const QString geometryKey = QStringLiteral("main_window_geometry");

} // namespace

// The widgets are built first, then the signals are connected, then the present state is drawn,
// and the stored geometry is applied last, over the finished layout. `preferences` may be null;
// the window then neither restores nor saves its place.
MainWindow::MainWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                       ResourceBundle resources, QWidget* parent, PreferenceStore* preferences)
    : QMainWindow(parent)
    , m_mySQLSettings(mySQLSettings)
    , m_preferences(preferences)
    , m_ollamaSettings(ollamaSettings)
    , m_serviceLine(new QLabel(this))
    , m_content(
          new ContentView(mySQLSettings, ollamaSettings, std::move(resources), this, preferences))
    , m_welcome(new WelcomeView(this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowIcon(Icons::application());
    setMinimumSize(leastWidth, leastHeight);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(12, 8, 8, 0);
    m_serviceLine->setObjectName(QStringLiteral("serviceLine"));
    m_serviceLine->setAlignment(Qt::AlignHCenter);
    m_serviceLine->setWordWrap(true);
    // Stays hidden until showDemoStatus() has a text for it.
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
    m_searchButton = new QToolButton(central);
    m_searchButton->setObjectName(QStringLiteral("openSearchButton"));
    m_searchButton->setText(QStringLiteral("Searc&h..."));
    m_searchButton->setToolTip(QStringLiteral("Search and verify the chosen data set's table "
                                              "(Ctrl+F)"));
    m_searchButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
    m_searchButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_searchButton->setAutoRaise(true);
    m_searchButton->setFocusPolicy(Qt::StrongFocus);
    // The lambda drops the button's checked flag, which would otherwise be passed on as `verify`.
    connect(m_searchButton, &QToolButton::clicked, this, [this] { openSearch(); });
    topRow->addWidget(m_searchButton, 0, Qt::AlignRight | Qt::AlignTop);
    topRow->addWidget(m_settingsButton, 0, Qt::AlignRight | Qt::AlignTop);
    column->addLayout(topRow);
    // Both views take the same stretch in the column; refreshWelcome() hides one, and the other
    // gets the whole space.
    column->addWidget(m_welcome, 1);
    column->addWidget(m_content, 1);
    setCentralWidget(central);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Talvessa"));
    QAction* settings = menu->addAction(QStringLiteral("&Settings..."));
    settings->setObjectName(QStringLiteral("settingsAction"));
    // The platform's Preferences key where it has one, and Ctrl+, always.
    QList<QKeySequence> settingsKeys = QKeySequence::keyBindings(QKeySequence::Preferences);
    const QKeySequence ctrlComma(Qt::CTRL | Qt::Key_Comma);
    // The platform's list may be empty or may hold Ctrl+, already; the check keeps the key from
    // being listed twice.
    if (!settingsKeys.contains(ctrlComma))
        settingsKeys.append(ctrlComma);
    settings->setShortcuts(settingsKeys);
    // Lets the keys work while the search or another window of the application is active.
    settings->setShortcutContext(Qt::ApplicationShortcut);
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    QAction* search = menu->addAction(QStringLiteral("Searc&h..."));
    search->setObjectName(QStringLiteral("searchAction"));
    search->setShortcut(QKeySequence::Find);
    connect(search, &QAction::triggered, this, [this] { openSearch(); });
    QAction* verify = menu->addAction(QStringLiteral("&Verify Table"));
    verify->setObjectName(QStringLiteral("verifyAction"));
    connect(verify, &QAction::triggered, this, [this] { openSearch(true); });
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
    // Quit closes this window instead of ending the application directly, so closeEvent() does its
    // saving and stopping first.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("&About Talvessa"));
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        auto* dialog = new AboutDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });

    connect(m_content, &ContentView::settingsRequested, this, &MainWindow::openSettings);
    connect(m_content, &ContentView::verifyRequested, this, [this] { openSearch(true); });
    connect(m_welcome, &WelcomeView::settingsRequested, this, &MainWindow::openSettings);
    connect(m_welcome, &WelcomeView::demoRequested, this, &MainWindow::demoRequested);
    connect(&m_mySQLSettings, &MySQLSettings::isConfiguredChanged, this,
            &MainWindow::refreshWelcome);
    // The braced list needs signals of one type, so a signal with other parameters cannot simply
    // be added here.
    for (auto signal : {&OllamaSettings::hostChanged, &OllamaSettings::portChanged,
                        &OllamaSettings::selectedModelChanged})
        connect(&m_ollamaSettings, signal, this, &MainWindow::refreshWelcome);
    connect(m_content, &ContentView::runPercentChanged, this, [this](int percent) {
        m_percent = percent;
        refreshTitle();
    });
    connect(m_content, &ContentView::busyChanged, this, &MainWindow::refreshDataActions);
    connect(m_content, &ContentView::dataFolderChanged, this, &MainWindow::refreshDataActions);
    // The signals above report changes, so the starting state has to be drawn by hand once.
    refreshTitle();
    refreshDataActions();
    refreshWelcome();
    if (m_preferences) {
        // The geometry is binary and is stored as Base64 text. With no stored value, or one Qt
        // cannot read, the window keeps its default place.
        if (const std::optional<QString> geometry = m_preferences->string(geometryKey))
            restoreGeometry(QByteArray::fromBase64(geometry->toLatin1()));
    }
}

// The settings window goes with the main window, before the content it
// shares the settings with.
MainWindow::~MainWindow()
{
    // Deleted here instead of as child widgets, which would go only in the base destructor, after
    // this class's members. Deleting null does nothing, so a window that was never opened needs no
    // check.
    delete m_searchWindow.data();
    delete m_settingsWindow.data();
}

bool MainWindow::isWelcoming() const
{
    return !m_welcomeDone;
}

// Works one way: once the content has been shown, later calls return at once, so clearing a
// setting does not bring the welcome back. Before that, both servers must be configured unless
// this is a demo.
void MainWindow::refreshWelcome()
{
    if (m_welcomeDone)
        return;
    if (!m_demo && !(m_mySQLSettings.isConfigured() && m_ollamaSettings.isConfigured())) {
        m_content->setVisible(false);
        m_welcome->setVisible(true);
        return;
    }
    m_welcomeDone = true;
    m_welcome->setVisible(false);
    m_content->setVisible(true);
    // The content may need more room than the welcome did.
    QTimer::singleShot(0, m_content, &ContentView::fitWindowToContent);
}

QString MainWindow::demoSettingsNote()
{
    return QStringLiteral("The demo's own servers are set here; they cannot be changed while "
                          "the demo runs.");
}

void MainWindow::bringToFront()
{
    // Clears just the minimized flag, so a window that was maximized before comes back maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// The first call turns the window into a demo window for good; later calls change the text and
// whether the content can be used. While `ready` is false the content is shown but disabled.
void MainWindow::showDemoStatus(const QString& text, bool ready)
{
    if (!m_demo) {
        // Set before the three calls below, since each of them reads it.
        m_demo = true;
        refreshTitle();
        makeSettingsReadOnly();
        refreshWelcome();
    }
    m_serviceLine->setText(text);
    m_serviceLine->setVisible(true);
    QTimer::singleShot(0, m_content, &ContentView::fitWindowToContent);
    m_content->setEnabled(ready);
}

// The demo's values come from the services it started; the connection
// tests and the upload mode stay usable.
void MainWindow::makeSettingsReadOnly()
{
    // Called when the demo begins and again when the settings window is created. Whichever comes
    // second finds both conditions met, so the order does not matter.
    if (m_demo && m_settingsWindow)
        m_settingsWindow->setServicesFixed(demoSettingsNote());
}

// At 42 percent in a demo the title reads "42% · Talvessa (demo)"; with -1, no run to show, it is
// the bare name.
void MainWindow::refreshTitle()
{
    const QString title = m_demo ? QStringLiteral("Talvessa (demo)") : QStringLiteral("Talvessa");
    setWindowTitle(m_percent >= 0 ? QStringLiteral("%1% \u00b7 %2").arg(m_percent).arg(title)
                                  : title);
}

void MainWindow::refreshDataActions()
{
    const UploadViewModel* model = m_content->viewModel();
    // The model is null until the content is first shown; no model counts as not busy.
    const bool busy = model && model->isRunActive();
    m_openDataFolder->setEnabled(!busy);
    // There is something to go back from only while a folder of the user's own is in use.
    m_useBuiltInData->setEnabled(!busy && m_content->dataFolder().ownFolder().has_value());
}

void MainWindow::chooseDataFolder()
{
    const QString start = m_content->dataFolder().ownFolder().value_or(QString());
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Open Data Folder"), start, QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty path, and the present data stays.
    if (!folder.isEmpty())
        openDataFolder(folder);
}

void MainWindow::openDataFolder(const QString& folder)
{
    // An empty optional means that the folder was taken; otherwise it holds the reason to show.
    const auto refused = m_content->useDataFolder(folder);
    if (!refused)
        return;
    // In a box of its own the whole text is read, and the window keeps its
    // size and layout; the box does not block the window behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Data Folder Not Used"),
                                *refused, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("dataFolderRefusal"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->open();
}

// The fitting is queued, not done here, because the layout has yet to work through this request.
// Several requests may queue several calls; fitToContent() changes nothing once the sizes are
// right, so they settle.
bool MainWindow::event(QEvent* event)
{
    // A row of the content that appears (the hint beside "Start Upload"),
    // or a line of the welcome, may need more room than the window has.
    if (event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &MainWindow::fitToContent);
    return QMainWindow::event(event);
}

// The explicit least size keeps the layout from setting the window's
// minimum: it follows the content here, and the window grows to it. The
// content fits its own height (ContentView::fitWindowToContent); the welcome's
// wrapped lines are fitted here.
void MainWindow::fitToContent()
{
    QWidget* central = centralWidget();
    if (!central)
        return;
    // What the window needs beyond its central widget, such as the menu bar: a window of 400 by
    // 300 around a central widget of 400 by 275 gives 0 by 25.
    const QSize chrome = size() - central->size();
    const int neededWidth = qMax(leastWidth, central->minimumSizeHint().width() + chrome.width());
    if (minimumWidth() != neededWidth)
        setMinimumWidth(neededWidth);
    // The window grows but is not shrunk: if 430 is needed, a width of 410 becomes 430 and one of
    // 500 stays.
    const int newWidth = qMax(width(), neededWidth);
    int newHeight = height();
    if (isWelcoming()) {
        int neededHeight = qMax(leastHeight, central->minimumSizeHint().height() + chrome.height());
        // Wrapped text needs more height the narrower it is, which the plain minimum hint does not
        // tell, so the height is asked for at the width the window is about to have.
        if (QLayout* column = central->layout(); column && column->hasHeightForWidth())
            neededHeight = qMax(neededHeight, column->totalHeightForWidth(newWidth - chrome.width())
                                                  + chrome.height());
        if (minimumHeight() != neededHeight)
            setMinimumHeight(neededHeight);
        newHeight = qMax(newHeight, neededHeight);
    }
    // A hidden window keeps its size apart from the new minimums, and an unchanged size causes no
    // further resize.
    if (isVisible() && QSize(newWidth, newHeight) != size())
        resize(newWidth, newHeight);
}

// The base class decides first: if the close is refused, nothing below happens and a running
// upload goes on.
void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The next start opens where and as large as the window was left.
    if (m_preferences)
        m_preferences->setString(geometryKey, QString::fromLatin1(saveGeometry().toBase64()));
    // The settings window goes too, and hands over what it still holds (a
    // typed password goes to the credential store as it closes).
    if (m_settingsWindow)
        m_settingsWindow->close();
    // Closed before the upload is stopped, like the settings window.
    if (m_searchWindow)
        m_searchWindow->close();
    // Nothing of the upload goes on behind a closed window.
    m_uploadsStopped = m_content->stopUploads();
    // The stopped view shows nothing more of the model, so the percentage is taken out of the
    // title here.
    if (m_percent >= 0) {
        m_percent = -1;
        refreshTitle();
    }
    // Sent last, when the geometry is stored and the stop has been asked for, though the uploader
    // may still be shutting down.
    Q_EMIT closed();
}

void MainWindow::openSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(m_mySQLSettings, m_ollamaSettings, this);
        // For a demo that began before this window existed.
        makeSettingsReadOnly();
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

// Brings up the search window for the data set picked in the content; with `verify` it starts the
// table check at once, otherwise it is ready for typing.
void MainWindow::openSearch(bool verify)
{
    if (!m_searchWindow)
        m_searchWindow = new SearchWindow(m_mySQLSettings, m_ollamaSettings, this);
    // A search window at work keeps the data set and resources it began with; otherwise it takes
    // over the present choice at each opening.
    if (!m_searchWindow->isBusy()) {
        m_searchWindow->setDataSet(m_content->selectedDemo());
        m_searchWindow->setResources(m_content->viewModel()->resources());
    }
    // Passed on each time, since the demo may have begun after the search window was created.
    m_searchWindow->setOnDemo(m_demo);
    m_searchWindow->show();
    m_searchWindow->raise();
    m_searchWindow->activateWindow();
    // Comes after the window is shown and activated, so that the focus lands in a visible field.
    // The field is found by its object name, so a change of that name must be made here too.
    if (verify)
        m_searchWindow->startVerify();
    else
        m_searchWindow->findChild<QWidget*>(QStringLiteral("queryField"))->setFocus();
}

} // namespace talvessa
