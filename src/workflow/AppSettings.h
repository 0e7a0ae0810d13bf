#pragma once

#include <QCoro/QCoroTask>

#include <memory>

namespace talvessa {

class CredentialStore;
class MySQLSettings;
class OllamaSettings;
class PreferenceStore;

// The application's one pair of settings objects with the stores behind
// them, shared by the window and the command line. Created database first,
// then embedding server, as the application starts.
class AppSettings {
public:
    AppSettings();
    ~AppSettings();

    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    PreferenceStore& preferences() { return *m_preferences; }
    CredentialStore& credentials() { return *m_credentials; }
    MySQLSettings& mySQL() { return *m_mySQL; }
    OllamaSettings& ollama() { return *m_ollama; }

    // Completes once the password has been read from the credential store.
    QCoro::Task<void> waitUntilLoaded();

private:
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<MySQLSettings> m_mySQL;
    std::unique_ptr<OllamaSettings> m_ollama;
};

} // namespace talvessa
