/*
 * Follows the uploader's connection through its whole life: settings are checked, a connection is
 * opened, reused while it is alive, replaced once the server has dropped it, and closed by
 * shutdown or by the last holder letting go. What the uploader claims is checked from outside, by
 * asking the server for its process list over a second connection and by listing the threads of
 * this process. Errors are compared by their text, as that is what the user gets to see. Each test
 * builds its own uploader, because shutdown is final and a used one cannot be revived.
 */
#include "database/DatabaseConnection.h"
#include "database/MySQLUploader.h"
#include "database/UploadError.h"
#include "platform/PlatformError.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"
#include "support/TestProcess.h"

#include <QDir>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace talvessa;
using test::outcomeOf;

// getConnection, shutdown and teardown against the private MariaDB servers.
class MySQLUploaderConnectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDatabase> m_db;

    std::shared_ptr<MySQLUploader> uploaderFor(MySQLConnectionSettings settings)
    {
        return MySQLUploader::create(std::move(settings));
    }

    // Changes only the address and the database; the TLS mode and CA file stay as the test
    // database hands them out. The host is passed on as given, blanks included.
    MySQLConnectionSettings tlsSettings(const QString& host) const
    {
        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.host = host;
        settings.port = m_db->servers().tlsPort;
        settings.database = QString(); // the TLS server has no test database
        return settings;
    }

    // Whether the server still lists the connection.
    bool serverHasConnection(quint64 id)
    {
        // The server is asked through the test database's own connection, so the answer does not
        // depend on the state of the connection in question. A failed query counts as not listed.
        const auto rows = m_db->textRows(
            QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1")
                .arg(id));
        return rows && rows->value(0).value(0) == QLatin1String("1");
    }

    // The server closes the connection; its end of the socket is gone once
    // it no longer lists it.
    void killOnServer(quint64 id)
    {
        QVERIFY2(m_db->execute(QStringLiteral("KILL CONNECTION %1").arg(id)),
                 qPrintable(m_db->lastError()));
        // KILL only marks the connection and returns, so the list is polled until the entry has
        // gone.
        QTRY_VERIFY(!serverHasConnection(id));
        QTest::qWait(100); // let the peer close reach this side
    }

    // Linux keeps one directory per thread of the process here, named after the thread's id. Two
    // snapshots subtracted from each other give the threads started in between.
    static QSet<QString> threadIds()
    {
        const QStringList ids =
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return QSet<QString>(ids.begin(), ids.end());
    }

    // Port 0, the default of listen(), makes the system choose a free port, so no fixed number can
    // clash with a running service.
    static quint16 closedPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return server.serverPort(); // closed again when `server` goes
    }

private Q_SLOTS:
    void init()
    {
        QString problem;
        m_db = test::TestDatabase::create(problem);
        QVERIFY2(m_db, qPrintable(problem));
        // The untrusted-certificate row of tls() relies on the test CA being absent from the
        // system store.
        qunsetenv("SSL_CERT_FILE");
    }

    void cleanup()
    {
        m_db.reset();
        qunsetenv("SSL_CERT_FILE");
    }

    void sameConnectionWhileOpen()
    {
        const auto uploader = uploaderFor(m_db->connectionSettings());
        const auto first = outcomeOf(uploader->getConnection());
        QVERIFY2(first.succeeded(), qPrintable(first.errorText()));
        const auto second = outcomeOf(uploader->getConnection());
        QVERIFY2(second.succeeded(), qPrintable(second.errorText()));
        // Two null pointers would also compare equal below, so the first one is checked by itself.
        QVERIFY(*first.value);
        QCOMPARE(first.value->get(), second.value->get());
        QVERIFY(serverHasConnection((*first.value)->connectionId()));
        // The plain server offers no TLS: the connection is plain.
        QCOMPARE((*first.value)->tlsCipher(), QString());
    }

    void settingsAreCopied()
    {
        const MySQLConnectionSettings settings = m_db->connectionSettings(VectorDialect::mariadb);
        const auto uploader = uploaderFor(settings);
        QVERIFY(uploader->connectionSettings() == settings);
    }

    void refusedSettings_data()
    {
        QTest::addColumn<QString>("host");
        // Wider than a port needs, so that bad values reach the check unchanged. Cut to 16 bits,
        // 65536 would turn into 0 and 70000 into 4464, and the message would show the wrong
        // number.
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("description");
        const QString prefix = QStringLiteral("Failed to connect to MySQL: ");
        QTest::newRow("empty host") << "" << qint64(3306) << prefix + "Host cannot be empty";
        QTest::newRow("blank host") << "   " << qint64(3306) << prefix + "Host cannot be empty";
        QTest::newRow("blanks and line breaks")
            << " \n\t\r\n " << qint64(3306) << prefix + "Host cannot be empty";
        // Both values are bad here; the expected text fixes the order, host before port.
        QTest::newRow("blank host wins over port")
            << " " << qint64(0) << prefix + "Host cannot be empty";
        QTest::newRow("port 0") << "127.0.0.1" << qint64(0) << prefix + "Invalid port number: 0";
        QTest::newRow("port -1") << "127.0.0.1" << qint64(-1) << prefix + "Invalid port number: -1";
        QTest::newRow("port 65536")
            << "127.0.0.1" << qint64(65536) << prefix + "Invalid port number: 65536";
        QTest::newRow("port 70000")
            << "127.0.0.1" << qint64(70000) << prefix + "Invalid port number: 70000";
        // Does not fit into 32 bits, so the message also proves that the number is never narrowed
        // on its way.
        QTest::newRow("port far out")
            << "127.0.0.1" << qint64(-9000000000LL) << prefix + "Invalid port number: -9000000000";
    }

    void refusedSettings()
    {
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, description);
        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.host = host;
        settings.port = port;
        // Creating an uploader with bad settings succeeds; they are judged only when a connection
        // is asked for.
        const auto uploader = uploaderFor(settings);
        const auto outcome = outcomeOf(uploader->getConnection());
        const auto error = outcome.errorAs<UploadError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(error->kind(), UploadError::Kind::connectionFailed);
        QCOMPARE(error->errorDescription(), description);
        // A failed attempt leaves no connection behind; the next one fails alike.
        QCOMPARE(outcomeOf(uploader->getConnection()).errorText(), description);
    }

    // Together with the rows for 0 and 65536 above, these pin both ends of the accepted range: 1
    // and 65535 are the last values that pass.
    void portsAtTheEndsOfTheRangePassTheCheck_data()
    {
        QTest::addColumn<qint64>("port");
        QTest::newRow("1") << qint64(1);
        QTest::newRow("65535") << qint64(65535);
    }

    void portsAtTheEndsOfTheRangePassTheCheck()
    {
        QFETCH(qint64, port);
        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.port = port;
        // The temporary uploader lives until the end of this statement, and therefore until
        // outcomeOf has its result.
        const auto outcome = outcomeOf(uploaderFor(settings)->getConnection());
        // Nothing listens there: the check passed and the connect failed.
        const QString expected =
            QStringLiteral("Failed to connect to MySQL: Could not connect to 127.0.0.1:%1 - ")
                .arg(port);
        // Only the part up to the dash is compared; the client's reason after it is left open.
        QVERIFY2(outcome.errorText().startsWith(expected), qPrintable(outcome.errorText()));
    }

    void hostIsTrimmedForConnecting()
    {
        MySQLConnectionSettings settings = m_db->connectionSettings();
        // Line breaks and tabs count as blanks too, as they easily come along when a host name is
        // pasted.
        settings.host = QStringLiteral(" \n ") + settings.host + QStringLiteral(" \t\n");
        const auto uploader = uploaderFor(settings);
        const auto outcome = outcomeOf(uploader->getConnection());
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        // The copy keeps the host as typed.
        QCOMPARE(uploader->connectionSettings().host, settings.host);
    }

    void unresolvableHost()
    {
        MySQLConnectionSettings settings = m_db->connectionSettings();
        // The .invalid domain is reserved and never resolves. The padding shows that the message
        // quotes the trimmed name.
        settings.host = QStringLiteral("  no-such-host.invalid \n");
        const auto outcome = outcomeOf(uploaderFor(settings)->getConnection());
        const auto error = outcome.errorAs<UploadError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        const QString prefix = QStringLiteral(
            "Failed to connect to MySQL: Could not resolve host 'no-such-host.invalid': ");
        QVERIFY2(error->errorDescription().startsWith(prefix),
                 qPrintable(error->errorDescription()));
        // The resolver's wording differs between systems, so the test asks only that there is
        // some.
        QVERIFY2(error->errorDescription().size() > prefix.size(),
                 "the resolver's own text follows");
    }

    void nothingListening()
    {
        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.port = closedPort();
        const auto outcome = outcomeOf(uploaderFor(settings)->getConnection());
        const auto error = outcome.errorAs<UploadError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        // Without the client's error number, " (111)" or " (115)".
        QCOMPARE(error->errorDescription(),
                 QStringLiteral("Failed to connect to MySQL: Could not connect to 127.0.0.1:%1 - "
                                "Can't connect to server on '127.0.0.1'")
                     .arg(settings.port));
    }

    void wrongPassword()
    {
        MySQLConnectionSettings settings = m_db->connectionSettings();
        // Extending the real password makes it wrong whatever it is, and keeps it from being
        // empty, which the server would report as "using password: NO".
        settings.password += QStringLiteral("-wrong");
        const auto outcome = outcomeOf(uploaderFor(settings)->getConnection());
        const auto error = outcome.errorAs<UploadError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        const QString prefix =
            QStringLiteral("Failed to connect to MySQL: Could not connect to 127.0.0.1:%1 - ")
                .arg(settings.port);
        QCOMPARE(
            error->errorDescription(),
            prefix
                + QStringLiteral("Access denied for user '%1'@'127.0.0.1' (using password: YES)")
                      .arg(settings.username));
    }

    void tls_data()
    {
        QTest::addColumn<bool>("trustTestCA");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("failure"); // empty: connects with TLS
        QTest::newRow("trusted CA, matching name") << true << "localhost"
                                                   << "";
        // The trimmed name has to be used for the certificate check as well: "localhost" with a
        // line break would match no certificate.
        QTest::newRow("trusted CA, name blank-padded") << true << " localhost\n"
                                                       << "";
        // Each says where to look.
        QTest::newRow("untrusted certificate")
            << false << "localhost"
            << "TLS/SSL error: self-signed certificate in certificate chain. If the server's "
               "certificate comes from a CA of your own, choose its file as \"CA Certificates\" "
               "in the database settings";
        // The CA is trusted in this row and the address leads to the same server, so the name is
        // the only thing left to fail.
        QTest::newRow("name does not match")
            << true << "127.0.0.1"
            << "TLS/SSL error: Validation of SSL server certificate failed; the certificate "
               "may name another host than \"127.0.0.1\"";
    }

    void tls()
    {
        QFETCH(bool, trustTestCA);
        QFETCH(QString, host);
        QFETCH(QString, failure);
        // The system trust store stands in for the platform's; the test CA is
        // in it only when SSL_CERT_FILE names it.
        if (trustTestCA)
            qputenv("SSL_CERT_FILE", m_db->servers().caFile.toUtf8());
        const MySQLConnectionSettings settings = tlsSettings(host);
        const auto outcome = outcomeOf(uploaderFor(settings)->getConnection());
        if (failure.isEmpty()) {
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
            QVERIFY2(!(*outcome.value)->tlsCipher().isEmpty(), "the connection uses TLS");
        } else {
            // The host appears trimmed in the message, while the settings keep it as typed.
            QCOMPARE(outcome.errorText(),
                     QStringLiteral("Failed to connect to MySQL: Could not connect to %1:%2 - %3")
                         .arg(host.trimmed())
                         .arg(settings.port)
                         .arg(failure));
        }
    }

    // The uploader is not told that its connection died; the next getConnection has to notice and
    // open another.
    void newConnectionAfterServerClosedIt()
    {
        const auto uploader = uploaderFor(m_db->connectionSettings());
        const auto first = outcomeOf(uploader->getConnection());
        QVERIFY2(first.succeeded(), qPrintable(first.errorText()));
        const quint64 firstId = (*first.value)->connectionId();
        killOnServer(firstId);

        const auto second = outcomeOf(uploader->getConnection());
        QVERIFY2(second.succeeded(), qPrintable(second.errorText()));
        // The first outcome still holds the old connection object, so its address cannot have been
        // reused and different pointers mean different connections.
        QVERIFY(first.value->get() != second.value->get());
        QVERIFY((*second.value)->connectionId() != firstId);
        QVERIFY(serverHasConnection((*second.value)->connectionId()));
        // And it works.
        const auto created =
            outcomeOf(uploader->createTable(QStringLiteral("t"), QStringLiteral("a INT")));
        QVERIFY2(created.succeeded(), qPrintable(created.errorText()));
    }

    void newConnectionAfterServerRestart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const test::TestServers& servers = m_db->servers();
        // Returns what the script printed, trimmed, or an empty string if it failed. "start"
        // prints the port; for "stop" the result is ignored.
        const auto runScript = [&](const QStringList& arguments) {
            const auto outcome = test::TestProcess::run(servers.serverScript, arguments,
                                                        QProcessEnvironment::systemEnvironment(),
                                                        {}, std::chrono::seconds(120));
            if (outcome.exitCode != 0)
                qWarning("%s", qPrintable(outcome.err));
            return outcome.exitCode == 0 ? outcome.out.trimmed() : QString();
        };
        // The same list serves both starts, so the second one brings the server up again in the
        // same directory.
        const QStringList start{QStringLiteral("start"), dir.path(), servers.username,
                                servers.password};
        const QString port = runScript(start);
        QVERIFY2(!port.isEmpty(), "a private server starts");
        // Stops the server on any way out from here on, also after a failed check. The guard is
        // declared after dir and is therefore destroyed first, so the server has ended before its
        // directory is removed.
        const auto stopServer = qScopeGuard([&] {
            runScript({QStringLiteral("stop"), dir.path()});
        });

        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.port = port.toLongLong();
        // The new server does not have the test database, but the system schema exists on every
        // MariaDB server.
        settings.database = QStringLiteral("mysql");
        const auto uploader = uploaderFor(settings);
        const auto first = outcomeOf(uploader->getConnection());
        QVERIFY2(first.succeeded(), qPrintable(first.errorText()));

        runScript({QStringLiteral("stop"), dir.path()});
        // The uploader keeps its own copy of the settings, so it can find the restarted server
        // only if the port is the same.
        QCOMPARE(runScript(start), port);

        const auto second = outcomeOf(uploader->getConnection());
        QVERIFY2(second.succeeded(), qPrintable(second.errorText()));
        QVERIFY(first.value->get() != second.value->get());
        // A statement is sent as well, since a new pointer alone would not prove that the
        // connection is usable.
        const auto created = outcomeOf(
            uploader->createTable(QStringLiteral("restart_check"), QStringLiteral("a INT")));
        QVERIFY2(created.succeeded(), qPrintable(created.errorText()));
    }

    void shutdownWithoutConnection()
    {
        const auto uploader = uploaderFor(m_db->connectionSettings());
        // Nothing has been opened yet, so there is no connection to close; that must not count as
        // a failure.
        const auto outcome = outcomeOf(uploader->shutdown());
        QVERIFY(outcome.succeeded());
        // A second shutdown is harmless.
        QVERIFY(outcomeOf(uploader->shutdown()).succeeded());
    }

    void shutdownClosesConnection()
    {
        const auto uploader = uploaderFor(m_db->connectionSettings());
        const auto connection = outcomeOf(uploader->getConnection());
        QVERIFY2(connection.succeeded(), qPrintable(connection.errorText()));
        // Read while the connection is still open; the number is needed afterwards to look for it
        // at the server.
        const quint64 id = (*connection.value)->connectionId();
        QVERIFY(outcomeOf(uploader->shutdown()).succeeded());
        // The server needs a moment to notice the close and drop the entry, hence the polling.
        QTRY_VERIFY(!serverHasConnection(id));
    }

    void shutdownWithBrokenConnection()
    {
        const auto uploader = uploaderFor(m_db->connectionSettings());
        const auto connection = outcomeOf(uploader->getConnection());
        QVERIFY2(connection.succeeded(), qPrintable(connection.errorText()));
        killOnServer((*connection.value)->connectionId());
        // The other end is already gone, so there is nobody left to say goodbye to; shutdown has
        // to succeed all the same.
        QVERIFY(outcomeOf(uploader->shutdown()).succeeded());
    }

    void callsAfterShutdownFail()
    {
        const auto uploader = uploaderFor(m_db->connectionSettings());
        const auto connection = outcomeOf(uploader->getConnection());
        QVERIFY2(connection.succeeded(), qPrintable(connection.errorText()));
        QVERIFY(outcomeOf(uploader->shutdown()).succeeded());

        const QString expected = QStringLiteral("The database uploader has been shut down");
        const auto again = outcomeOf(uploader->getConnection());
        // The error type differs from that of a failed connection, which is an UploadError, so
        // callers can tell the two apart.
        QVERIFY(again.errorAs<PlatformError>());
        QCOMPARE(again.errorText(), expected);
        QCOMPARE(outcomeOf(uploader->createTable(QStringLiteral("t"), QStringLiteral("a INT")))
                     .errorText(),
                 expected);
        QCOMPARE(outcomeOf(uploader->clearTable(QStringLiteral("t"))).errorText(), expected);
        // Holding a connection from before the shutdown does not help: the insert is refused
        // although it needs no new one.
        QCOMPARE(outcomeOf(uploader->insertRAG({}, *connection.value)).errorText(), expected);
        QStringList lines;
        uploader->setLineSink([&](const QString& line) { lines.append(line); });
        QCOMPARE(outcomeOf(uploader->insertQuestion({QStringLiteral("q"), {}})).errorText(),
                 expected);
        // A single line means the insert announced its request for a connection and stopped there,
        // without reporting any later step.
        QCOMPARE(lines, QStringList{QStringLiteral("🔗 [MySQLUploader] Getting connection...")});
    }

    void shutdownWhileAStatementRuns()
    {
        // The main window may go while an upload still runs on the uploader.
        QVERIFY(m_db->execute(QStringLiteral("CREATE TABLE quora (question TEXT, vector JSON)")));
        // The sequence to keep is lock, insert, wait until the server has it, shutdown, unlock.
        // Without the lock the insert could finish before shutdown is called, and nothing would
        // overlap.
        const auto uploader = uploaderFor(m_db->connectionSettings());
        uploader->setLineSink([](const QString&) {});
        const auto connection = outcomeOf(uploader->getConnection());
        QVERIFY2(connection.succeeded(), qPrintable(connection.errorText()));
        const quint64 id = (*connection.value)->connectionId();

        // The insert waits at the server for the table lock; meanwhile this
        // (main) thread keeps running.
        QVERIFY(m_db->execute(QStringLiteral("LOCK TABLES quora WRITE")));
        // captureOutcome hands back the running task without waiting. outcomeOf would wait here
        // for the insert, which cannot finish before this same thread releases the lock.
        auto insert = test::captureOutcome(uploader->insertQuestion({QStringLiteral("q"), {1.0f}}));
        // Waits until the server itself shows the statement as running, so shutdown cannot
        // overtake it. The process list stays readable while this session holds the table lock.
        QTRY_VERIFY(
            m_db->textRows(
                    QStringLiteral("SELECT INFO FROM information_schema.PROCESSLIST WHERE ID = %1")
                        .arg(id))
                ->value(0)
                .value(0)
                .startsWith(QLatin1String("INSERT INTO quora")));
        QVERIFY(!insert.isReady());

        auto shutdown = test::captureOutcome(uploader->shutdown());
        // Shutdown waits for the running statement instead of cutting it off.
        QVERIFY(!shutdown.isReady());
        // New calls are refused from the moment shutdown is requested, not only once it has
        // finished. This one returns at once, although the table is still locked.
        QCOMPARE(outcomeOf(uploader->clearTable(QStringLiteral("quora"))).errorText(),
                 QStringLiteral("The database uploader has been shut down"));

        // Releases the insert, and the shutdown behind it. Both tasks are then run to their end,
        // so neither is still pending when the uploader goes.
        QVERIFY(m_db->execute(QStringLiteral("UNLOCK TABLES")));
        const auto inserted = test::runTask(std::move(insert));
        QVERIFY2(inserted.succeeded(), qPrintable(inserted.errorText()));
        QVERIFY(test::runTask(std::move(shutdown)).succeeded());
        QTRY_VERIFY(!serverHasConnection(id));
        // The row arrived: a statement that had started before the shutdown is carried through.
        QCOMPARE(m_db->textRows(QStringLiteral("SELECT question FROM quora")),
                 std::optional<QList<QStringList>>({{QStringLiteral("q")}}));
    }

    void teardownClosesConnectionAndJoinsThread()
    {
        // Taken before the uploader exists, so threads that belong to the test database or to Qt
        // are not counted as its own.
        const QSet<QString> threadsBefore = threadIds();
        auto uploader = uploaderFor(m_db->connectionSettings());
        auto connection = outcomeOf(uploader->getConnection());
        QVERIFY2(connection.succeeded(), qPrintable(connection.errorText()));
        const quint64 id = (*connection.value)->connectionId();
        const QSet<QString> workers = threadIds() - threadsBefore;
        // One worker thread serves the uploader, and it is the one that must be gone below.
        QCOMPARE(workers.size(), 1);

        // The connection outcome is still held on purpose: it must keep neither the uploader nor
        // its thread alive.
        uploader.reset(); // last holder lets go
        // QThread reports its end a moment before the system thread is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!threadIds().intersects(workers), 2000);
        QTRY_VERIFY(!serverHasConnection(id));
        // A connection handed out earlier is closed, not left dangling.
        QVERIFY((*connection.value)->isClosed());
    }

    void runningOperationKeepsUploaderAlive()
    {
        auto uploader = uploaderFor(m_db->connectionSettings());
        // The task is started but not awaited, so the request is under way when the only outside
        // reference goes in the next line.
        auto task = test::captureOutcome(uploader->getConnection());
        uploader.reset();
        // Success shows that the running operation holds a reference of its own; otherwise the
        // uploader would have been destroyed under it.
        const auto outcome = QCoro::waitFor(task);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        const quint64 id = (*outcome.value)->connectionId();
        // Assigning an empty task destroys the finished coroutine and, with it, the last reference
        // to the uploader. The outcome still holds the connection object, so it is the uploader's
        // end that closes the connection at the server.
        task = decltype(task)(); // the operation ends, and with it the uploader
        QTRY_VERIFY(!serverHasConnection(id));
    }
};

// Starts a QCoreApplication without a GUI; the event loops that wait for the uploader's tasks need
// one.
QTEST_GUILESS_MAIN(MySQLUploaderConnectionTest)
#include "MySQLUploaderConnectionTest.moc"
