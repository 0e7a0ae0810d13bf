#pragma once

#include <QCoro/QCoroTask>
#include <QString>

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
    // The user's own settings.
    AppSettings();
    ~AppSettings();

    // Settings of their own for the demo services: preferences in
    // `preferencesFile` (kept from demo run to demo run: the upload mode, the
    // data folder) and the password in memory, so the user's preference file
    // and credential store are neither read nor changed.
    static std::unique_ptr<AppSettings> forDemo(const QString& preferencesFile);

    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    PreferenceStore& preferences() { return *m_preferences; }
    CredentialStore& credentials() { return *m_credentials; }
    MySQLSettings& mySQL() { return *m_mySQL; }
    OllamaSettings& ollama() { return *m_ollama; }

    // Completes once the password has been read from the credential store.
    QCoro::Task<void> waitUntilLoaded();

private:
    struct DemoScope {};
    AppSettings(DemoScope, const QString& preferencesFile);

    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<MySQLSettings> m_mySQL;
    std::unique_ptr<OllamaSettings> m_ollama;
};

} // namespace talvessa
