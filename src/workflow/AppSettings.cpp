/*
 * Creates the two stores and the settings objects over them, and waits for loading through the
 * database settings alone.
 */
#include "workflow/AppSettings.h"

#include "database/MySQLSettings.h"
#include "embedding/OllamaSettings.h"
#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"

namespace talvessa {

// Members are built in declaration order, so both stores exist before the settings objects take
// references to them, and are destroyed after those.
AppSettings::AppSettings()
    : m_preferences(std::make_unique<PreferenceStore>())
    , m_credentials(std::make_unique<CredentialStore>())
    , m_mySQL(std::make_unique<MySQLSettings>(*m_preferences, *m_credentials))
    , m_ollama(std::make_unique<OllamaSettings>(*m_preferences))
{}

// Defaulted here because unique_ptr needs the complete types to delete them, and the header only
// forward-declares them.
AppSettings::~AppSettings() = default;

QCoro::Task<void> AppSettings::waitUntilLoaded()
{
    co_await m_mySQL->waitUntilLoaded();
}

} // namespace talvessa
