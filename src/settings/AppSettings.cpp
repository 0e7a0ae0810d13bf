#include "settings/AppSettings.h"

#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"

#include <QDir>
#include <QTemporaryDir>

namespace talvessa {

AppSettings::AppSettings()
    : m_preferences(std::make_unique<PreferenceStore>())
    , m_credentials(std::make_unique<CredentialStore>())
    , m_mySQL(std::make_unique<MySQLSettings>(*m_preferences, *m_credentials))
    , m_ollama(std::make_unique<OllamaSettings>(*m_preferences))
{}

AppSettings::AppSettings(DemoScope)
    : m_demoFolder(std::make_unique<QTemporaryDir>(
        QDir::tempPath() + QStringLiteral("/talvessa-demo-settings-XXXXXX")))
    , m_preferences(
          std::make_unique<PreferenceStore>(m_demoFolder->filePath(QStringLiteral("settings.ini"))))
    , m_credentials(std::make_unique<CredentialStore>(CredentialStore::inMemory()))
    , m_mySQL(std::make_unique<MySQLSettings>(*m_preferences, *m_credentials))
    , m_ollama(std::make_unique<OllamaSettings>(*m_preferences))
{}

AppSettings::~AppSettings() = default;

std::unique_ptr<AppSettings> AppSettings::forDemo()
{
    return std::unique_ptr<AppSettings>(new AppSettings(DemoScope{}));
}

QCoro::Task<void> AppSettings::waitUntilLoaded()
{
    co_await m_mySQL->waitUntilLoaded();
}

} // namespace talvessa
