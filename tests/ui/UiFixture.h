#pragma once

#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "settings/SettingKeys.h"
#include "support/TaskHelpers.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWidget>

#include <memory>

namespace talvessa::test {

// The child of `root` with that object name; a missing one ends the test
// program, since every later step would only fail less clearly.
template <typename T = QWidget>
T* namedChild(const QObject* root, const char* name)
{
    T* widget = root->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Gives `widget` the focus, its window made active first, as a click in it
// does; false when either would not take it.
inline bool giveFocus(QWidget* widget)
{
    QWidget* window = widget->window();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    widget->setFocus();
    return QTest::qWaitFor([widget] { return QApplication::focusWidget() == widget; });
}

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
        runTask(credentials->remove(settingkeys::name(SettingKey::mysqlPassword)));
    }
};

} // namespace talvessa::test
