#pragma once

#include "platform/ResourceBundle.h"
#include "ui/SettingsWindow.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;

namespace talvessa {

class ContentView;
class MySQLSettings;
class OllamaSettings;

// The application's window: the upload content, and the "Settings..." menu
// item that opens the one settings window.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
               ResourceBundle resources, QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView* contentView() const { return m_content; }
    // Shows and raises the settings window, creating it the first time.
    void openSettings();
    SettingsWindow* settingsWindow() const { return m_settingsWindow; }

    // Runs the window on the demo services: the title ends in "(demo)", the
    // settings are shown read-only and a line under the title says `text`
    // (what runs, or why it does not). Uploads wait until `ready`.
    void showDemoStatus(const QString& text, bool ready);
    // The line under the title; hidden outside the demo.
    QLabel* serviceLine() const { return m_serviceLine; }

private:
    void makeSettingsReadOnly();

    MySQLSettings& m_mySQLSettings;
    OllamaSettings& m_ollamaSettings;
    QLabel* m_serviceLine;
    ContentView* m_content;
    bool m_demo = false;
    QPointer<SettingsWindow> m_settingsWindow;
};

} // namespace talvessa
