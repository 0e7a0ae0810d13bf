/*
 * Runs the database connection test against a real test server, once for each vector column
 * choice, and compares the exact text and the kind of the answer. Each run gets its own database,
 * preference file and credential service name, so nothing stored by the user or by another run
 * affects it. The other tests need no server: one classifies host names as loopback or not, and
 * one asks for a connection while the user name is missing.
 */
#include "workflow/ConnectionTests.h"

#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/MySQLSettings.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace talvessa;
using namespace talvessa::test;

// What the core connection tests answer: before they reach a server, and
// what they find out about the test server's vector columns.
class ConnectionTestsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vectorColumnsAreChecked_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<QString>("failure"); // empty: success
        QTest::addColumn<QString>("success");
        // MariaDB 10.11 has no VECTOR type at all; %1 is the server's address.
        const QString refusal = QStringLiteral(
            "The database server at %1 does not accept %2 vector columns. Choose another "
            "\"Vector Columns\" type in Settings (mysql_vector_dialect on the command line); "
            "this server accepts auto or json.");
        // Both placeholders are filled in one pass, and %1 is replaced by itself, so it survives
        // for the address that is known only at run time. Chained single calls would put the
        // column type into %1 instead.
        QTest::newRow("f32") << "f32" << refusal.arg(QStringLiteral("%1"), "VECTOR(768,F32)") << "";
        QTest::newRow("mariadb") << "mariadb" << refusal.arg(QStringLiteral("%1"), "VECTOR(768)")
                                 << "";
        QTest::newRow("json") << "json"
                              << ""
                              << "Connected successfully; without TLS";
        // An automatic choice names what it came to.
        QTest::newRow("auto") << "auto"
                              << ""
                              << "Connected successfully; without TLS; vector columns: JSON";
    }

    void vectorColumnsAreChecked()
    {
        QFETCH(QString, dialect);
        QFETCH(QString, failure);
        QFETCH(QString, success);
        QString problem;
        const auto database = TestDatabase::create(problem);
        // Without a test database the row fails here and prints the reason, before any settings
        // are built.
        QVERIFY2(database, qPrintable(problem));
        const MySQLConnectionSettings db = database->connectionSettings();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PreferenceStore store(dir.filePath(QStringLiteral("prefs.ini")));
        CredentialStore credentials(QStringLiteral("TalvessaTest-")
                                    + QUuid::createUuid().toString(QUuid::Id128));
        // The settings are built on both stores, so these are declared first and outlive them.
        MySQLSettings settings(store, credentials);
        runTask(settings.waitUntilLoaded());
        settings.setHost(db.host);
        settings.setPort(db.port);
        settings.setDatabase(db.database);
        settings.setUsername(db.username);
        settings.usePasswordForThisRun(db.password);
        settings.setVectorDialect(*vectorDialectFromName(dialect));

        const ConnectionTestResult result = runTask(testDatabaseConnection(settings));
        // The empty failure column selects the success branch. The success column of a refused
        // dialect is never compared.
        if (failure.isEmpty()) {
            QCOMPARE(result.text(), success);
            QCOMPARE(result.kind(), ConnectionTestResult::Kind::success);
        } else {
            QCOMPARE(result.text(), failure.arg(db.host + u':' + QString::number(db.port)));
            QCOMPARE(result.kind(), ConnectionTestResult::Kind::failure);
        }
        // The check leaves no table behind.
        const auto tables = database->textRows(QStringLiteral("SHOW TABLES"));
        // A failed query is told apart from an empty list first; otherwise a lost connection could
        // not be distinguished from a database with no tables.
        QVERIFY2(tables, qPrintable(database->lastError()));
        QCOMPARE(tables->size(), 0);
    }

    void loopbackHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost" << true;
        // Upper case letters, the leading space and the trailing newline must not change the
        // answer.
        QTest::newRow("localhost, other case, padded") << " LocalHost\n" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.8.9.10") << "127.8.9.10" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("host name") << "db.example.org" << false;
        // Guards against matching by prefix: this name begins with localhost but can resolve to
        // any machine.
        QTest::newRow("localhost as a subdomain") << "localhost.example.org" << false;
        QTest::newRow("private address") << "192.168.1.20" << false;
        QTest::newRow("IPv6 address") << "2001:db8::1" << false;
    }

    void loopbackHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopbackHost(host), loopback);
    }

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
        // The message lists all four settings, although the database has been set here and just
        // the user name is missing.
        QCOMPARE(result.text(), QStringLiteral("Not configured; set mysql_host, mysql_port, "
                                               "mysql_database and mysql_username."));
    }
};

// No widgets are involved, so a core application is enough: it provides the event loop without
// needing a display.
QTEST_GUILESS_MAIN(ConnectionTestsTest)
#include "ConnectionTestsTest.moc"
