#pragma once

#include "database/MySQLSettings.h"
#include "embedding/OllamaSettings.h"
#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "support/TaskHelpers.h"

#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace talvessa::test {

// Both settings objects over stores of the test's own: a preference file in a
// temporary folder and a credential-store service name nobody else uses.
struct UiSettings {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> preferences;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<MySQLSettings> mySQL;
    std::unique_ptr<OllamaSettings> ollama;

    UiSettings()
    {
        preferences = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs.ini")));
        credentials = std::make_unique<CredentialStore>(
            QStringLiteral("TalvessaUiTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        mySQL = std::make_unique<MySQLSettings>(*preferences, *credentials);
        runTask(mySQL->waitUntilLoaded());
        ollama = std::make_unique<OllamaSettings>(*preferences);
    }

    ~UiSettings()
    {
        // Leave nothing behind in the test keyring.
        runTask(credentials->remove(MySQLSettings::passwordKey));
    }
};

} // namespace talvessa::test
