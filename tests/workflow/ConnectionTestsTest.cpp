#include "workflow/ConnectionTests.h"

#include "database/MySQLSettings.h"
#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "support/TaskHelpers.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace talvessa;
using namespace talvessa::test;

// What the core connection tests answer before they reach a server; the
// answers of real servers are shown through the settings pages and `check`.
class ConnectionTestsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void incompleteDatabaseSettingsNameWhatIsNeeded()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PreferenceStore store(dir.filePath(QStringLiteral("prefs.ini")));
        CredentialStore credentials(QStringLiteral("TalvessaTest-")
                                    + QUuid::createUuid().toString(QUuid::Id128));
        MySQLSettings settings(store, credentials);
        runTask(settings.waitUntilLoaded());
        settings.setDatabase(QStringLiteral("demo")); // the user name is still missing

        const ConnectionTestResult result = runTask(testDatabaseConnection(settings));
        QCOMPARE(result.kind(), ConnectionTestResult::Kind::failure);
        QVERIFY(!result.connected());
        QCOMPARE(result.text(), QStringLiteral("Not configured; set mysql_host, mysql_port, "
                                               "mysql_database and mysql_username."));
    }
};

QTEST_GUILESS_MAIN(ConnectionTestsTest)
#include "ConnectionTestsTest.moc"
