#pragma once

#include <QTabWidget>

namespace talvessa {

class MySQLSettings;
class OllamaSettings;
class OllamaSettingsView;
class SettingsView;

// The settings window: a "MySQL" and an "Ollama" tab, each editing its
// settings object directly.
class SettingsWindow : public QTabWidget {
    Q_OBJECT

public:
    SettingsWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                   QWidget* parent = nullptr);

    SettingsView* mySQLPage() const { return m_mySQLPage; }
    OllamaSettingsView* ollamaPage() const { return m_ollamaPage; }

private:
    SettingsView* m_mySQLPage;
    OllamaSettingsView* m_ollamaPage;
};

} // namespace talvessa
