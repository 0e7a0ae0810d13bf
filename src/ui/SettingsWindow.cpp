#include "ui/SettingsWindow.h"

#include "ui/Icons.h"
#include "ui/OllamaSettingsView.h"
#include "ui/SettingsView.h"

namespace talvessa {

SettingsWindow::SettingsWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                               QWidget* parent)
    : QTabWidget(parent)
    , m_mySQLPage(new SettingsView(mySQLSettings, this))
    , m_ollamaPage(new OllamaSettingsView(ollamaSettings, this))
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(450, 400);
    addTab(m_mySQLPage, Icons::databaseServer(), QStringLiteral("MySQL"));
    addTab(m_ollamaPage, Icons::embeddingServer(), QStringLiteral("Ollama"));
}

} // namespace talvessa
