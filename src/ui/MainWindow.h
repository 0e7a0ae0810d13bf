#pragma once

#include "platform/ResourceBundle.h"
#include "ui/SettingsWindow.h"

#include <QMainWindow>
#include <QPointer>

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

private:
    MySQLSettings& m_mySQLSettings;
    OllamaSettings& m_ollamaSettings;
    ContentView* m_content;
    QPointer<SettingsWindow> m_settingsWindow;
};

} // namespace talvessa
