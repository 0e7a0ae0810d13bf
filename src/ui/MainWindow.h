#pragma once

#include "platform/ResourceBundle.h"
#include "ui/SearchWindow.h"
#include "ui/SettingsWindow.h"

#include <QFuture>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QToolButton;

namespace talvessa {

class ContentView;
class WelcomeView;
class MySQLSettings;
class OllamaSettings;
class PreferenceStore;

// The application's window: the upload content, the "Settings..." menu
// item and button that open the one settings window, and the choice of the
// data folder. While the user's own settings are incomplete when it opens,
// it welcomes instead of showing the content, until they are complete.
// Closing it closes the settings window and stops the upload at once.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Its place and size are not stored when it closes (it hands over to
    // another window rather than being left).
    void stopRememberingGeometry() { m_preferences = nullptr; }

    MainWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
               ResourceBundle resources, QWidget* parent = nullptr,
               PreferenceStore* preferences = nullptr);
    ~MainWindow() override;

    ContentView* contentView() const { return m_content; }
    WelcomeView* welcomeView() const { return m_welcome; }
    // The welcome shows instead of the content.
    bool isWelcoming() const;
    // Shows and raises the settings window, creating it the first time.
    void openSettings();
    SettingsWindow* settingsWindow() const { return m_settingsWindow; }
    // Shows and raises the search window for the data set chosen in the
    // picker, creating it the first time; with `verify` it verifies the table.
    void openSearch(bool verify = false);
    SearchWindow* searchWindow() const { return m_searchWindow; }

    // Runs the window on the demo services: the title ends in "(demo)", the
    // settings are shown read-only and a line under the title says `text`
    // (what runs, or why it does not). Uploads wait until `ready`.
    void showDemoStatus(const QString& text, bool ready);
    // The line under the title; hidden outside the demo.
    QLabel* serviceLine() const { return m_serviceLine; }
    bool isOnDemo() const { return m_demo; }
    // What the settings pages say on the demo.
    static QString demoSettingsNote();

    // Uploads from `folder` from now on, as "Open Data Folder..." does once a
    // folder is chosen; a folder that cannot be used is refused in a message.
    void openDataFolder(const QString& folder);

    // Shows the window in front of the others, restored when minimised.
    void bringToFront();

    // Finishes once the uploads have stopped after the window was closed.
    QFuture<void> uploadsStopped() const { return m_uploadsStopped; }

Q_SIGNALS:
    // The window was closed; uploadsStopped() tells when its uploads are down.
    void closed();
    // The welcome's "Try the Demo" was pressed.
    void demoRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void makeSettingsReadOnly();
    void refreshWelcome();
    void fitToContent();
    void chooseDataFolder();
    void refreshTitle();
    void refreshDataActions();

    MySQLSettings& m_mySQLSettings;
    PreferenceStore* m_preferences;
    OllamaSettings& m_ollamaSettings;
    QLabel* m_serviceLine;
    ContentView* m_content;
    WelcomeView* m_welcome;
    bool m_demo = false;
    // Once the settings are complete the welcome has done its work.
    bool m_welcomeDone = false;
    int m_percent = -1;
    QPointer<SettingsWindow> m_settingsWindow;
    QPointer<SearchWindow> m_searchWindow;
    QToolButton* m_searchButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    QAction* m_openDataFolder = nullptr;
    QAction* m_useBuiltInData = nullptr;
    QFuture<void> m_uploadsStopped;
};

} // namespace talvessa
