#pragma once

#include <QCoro/QCoroTask>

#include <memory>

class QTemporaryDir;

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

    // Settings of their own for the demo services: preferences in a private
    // temporary file and the password in memory, so the user's preference
    // file and credential store are neither read nor changed.
    static std::unique_ptr<AppSettings> forDemo();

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
    explicit AppSettings(DemoScope);

    std::unique_ptr<QTemporaryDir> m_demoFolder;
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<MySQLSettings> m_mySQL;
    std::unique_ptr<OllamaSettings> m_ollama;
};

} // namespace talvessa
