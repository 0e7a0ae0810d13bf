/*
 * Creates the two stores and the settings objects that keep references to them. The stores are
 * declared first in the class, so they are built before the settings and destroyed after them;
 * reordering the members would break that.
 */
#include "settings/AppSettings.h"

#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"

namespace talvessa {

AppSettings::AppSettings()
    : m_preferences(std::make_unique<PreferenceStore>())
    , m_credentials(std::make_unique<CredentialStore>())
    , m_mySQL(std::make_unique<MySQLSettings>(*m_preferences, *m_credentials))
    , m_ollama(std::make_unique<OllamaSettings>(*m_preferences))
{}

AppSettings::AppSettings(DemoScope, const QString& preferencesFile)
    : m_preferences(std::make_unique<PreferenceStore>(preferencesFile))
    , m_credentials(std::make_unique<CredentialStore>(CredentialStore::inMemory()))
    , m_mySQL(std::make_unique<MySQLSettings>(*m_preferences, *m_credentials))
    , m_ollama(std::make_unique<OllamaSettings>(*m_preferences))
{}

AppSettings::~AppSettings() = default;

std::unique_ptr<AppSettings> AppSettings::forDemo(const QString& preferencesFile)
{
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<AppSettings>(new AppSettings(DemoScope{}, preferencesFile));
}

QCoro::Task<void> AppSettings::waitUntilLoaded()
{
    // Only the password arrives asynchronously; OllamaSettings is complete once constructed.
    co_await m_mySQL->waitUntilLoaded();
}

} // namespace talvessa
