#include "ui/TalvessaApp.h"

#include "UiFixture.h"
#include "support/TestServers.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

// The desktop application on the user's own settings (in the test services'
// folders and keyring): what it waits for before it ends.
class TalvessaAppTest : public QObject {
    Q_OBJECT

    const QString m_passwordKey = settingkeys::name(SettingKey::mysqlPassword);

private Q_SLOTS:
    void initTestCase()
    {
        QString problem;
        QVERIFY2(privateKeyringRunning(problem), qPrintable(problem));
    }

    void cleanup()
    {
        // The application's own item; the next test finds none.
        QVERIFY(runTask(CredentialStore().remove(m_passwordKey)));
    }

    void passwordTypedLastIsStoredBeforeTheEnd()
    {
        TalvessaApp app;
        const QCoro::Task<void> starting = app.start();
        QVERIFY(QTest::qWaitFor([&] { return app.mainWindow() != nullptr; }));
        MainWindow* window = app.mainWindow();
        window->openSettings();
        auto* field = namedChild<QLineEdit>(window->settingsWindow(), "passwordField");

        QSignalSpy writes(&app.settings().mySQL(), &MySQLSettings::passwordWriteFinished);
        int writesAtTheEnd = -1;
        connect(&app, &TalvessaApp::finished, this, [&] { writesAtTheEnd = int(writes.count()); });
        const QString typed =
            QStringLiteral("typed before quitting ") + QUuid::createUuid().toString();
        QTest::keyClicks(field, typed);
        QCOMPARE(writes.count(), 0);

        // Closing the main window closes the settings window, which hands the
        // password to the credential store; the end waits for the store.
        QVERIFY(window->close());
        QTRY_VERIFY(writesAtTheEnd >= 0);
        QCOMPARE(writesAtTheEnd, 1);
        QCOMPARE(writes.at(0).at(0).toBool(), true);
        const CredentialStore::ReadResult stored = runTask(CredentialStore().read(m_passwordKey));
        QCOMPARE(stored.text, typed);
    }
};

QTEST_MAIN(TalvessaAppTest)
#include "TalvessaAppTest.moc"
