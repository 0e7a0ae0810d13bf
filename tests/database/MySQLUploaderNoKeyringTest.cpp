/*
 * Connects through an uploader whose password could not be read and checks that the error gives
 * that reason after the server's own refusal. The bus is made unusable before any store is built.
 * Host, port, database and user come from a working test database, so the password is the one
 * thing wrong.
 */
#include "database/MySQLUploader.h"
#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/MySQLSettings.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"
#include "support/TestServers.h"

#include <QTemporaryDir>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

// A connection in a process whose session bus leads nowhere, so the stored
// password cannot be read.
class MySQLUploaderNoKeyringTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Qt Test runs this once before the tests and skips them if it fails.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString problem;
        QVERIFY2(sessionBusLeadsNowhere(problem), qPrintable(problem));
    }

    void unreadablePasswordIsNamed()
    {
        QString problem;
        const auto database = TestDatabase::create(problem);
        QVERIFY2(database, qPrintable(problem));
        const MySQLConnectionSettings db = database->connectionSettings();
        PreferenceStore store(m_dir.filePath(QStringLiteral("prefs.ini")));
        CredentialStore credentials(QStringLiteral("TalvessaTest-nokeyring"));
        MySQLSettings settings(store, credentials);
        runTask(settings.waitUntilLoaded());
        settings.setHost(db.host);
        settings.setPort(db.port);
        settings.setDatabase(db.database);
        settings.setUsername(db.username);

        const auto outcome =
            outcomeOf(MySQLUploader::create(settings.connectionSettings())->getConnection());
        QVERIFY(!outcome.succeeded());
        const QString text = outcome.errorText();
        // These words are the server's own, so the connection attempt reached it and was made
        // without a password.
        QVERIFY2(text.contains(QStringLiteral("(using password: NO)")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(
                     ". The password could not be read from the system credential store: ")),
                 qPrintable(text));

        // A password given for the run is known: the server's answer stands alone.
        settings.usePasswordForThisRun(QStringLiteral("wrong"));
        // connectionSettings() is asked again for a new uploader, because the first settings were
        // taken before the password was given. Only the missing credential store sentence matters
        // here.
        const auto typed =
            outcomeOf(MySQLUploader::create(settings.connectionSettings())->getConnection());
        QVERIFY(!typed.errorText().contains(QStringLiteral("credential store")));
    }
};

QTEST_GUILESS_MAIN(MySQLUploaderNoKeyringTest)
#include "MySQLUploaderNoKeyringTest.moc"
