/*
 * Runs the upload model against a real database and a scripted embedding server, and checks what
 * it refuses, how it cancels and when it replaces its uploader. Each test gets a fresh fixture,
 * starts or resets the model, waits for the run to end, and then compares the state with the
 * requests received and the rows stored. State and run are separate: reset() makes the state idle
 * at once, but a cancelled run stays active until it has wound down, and no new one starts before
 * that.
 */
#include "UploadFixture.h"
#include "database/MySQLUploader.h"
#include "support/TestTcpProxy.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace talvessa;
using namespace talvessa::test;

// The model's guards, cancellation and uploader reuse, on real services.
class UploadViewModelTest : public QObject {
    Q_OBJECT

private:
    // Made anew by init() for each test and each data row, so settings, recorded states and
    // requests do not carry over.
    std::unique_ptr<UploadFixture> f;

    qsizetype rowCount(const QString& table)
    {
        const auto rows = f->database->textRows(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        // A failed query gives -1, which cannot pass for an empty table.
        return rows ? rows->at(0).at(0).toLongLong() : -1;
    }

    // Ids of the server connections that use the test's databases, other than its own.
    QStringList uploaderConnections()
    {
        // Only %1 is replaced, so the last percent sign remains as a wildcard and a database whose
        // name merely starts with the test's also matches. The fixed order lets two lists be
        // compared directly.
        const auto rows = f->database->textRows(
            QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB LIKE '%1%' "
                           "AND ID <> CONNECTION_ID() ORDER BY ID")
                .arg(f->database->name()));
        QStringList ids;
        // A failed query yields an empty list, which the callers' size checks then reject.
        for (const QStringList& row : rows.value_or(QList<QStringList>()))
            ids.append(row.at(0));
        return ids;
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<UploadFixture>();
        const QString problem = f->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanup() { f.reset(); }

    void newModelIsReady()
    {
        QCOMPARE(f->model->statusMessage(), QStringLiteral("Ready to upload data"));
        QVERIFY(!f->model->isUploading());
        QVERIFY(!f->model->isRunActive());
        QVERIFY(!f->model->hasUploadTask());
        QVERIFY(f->model->canStartUpload());
    }

    void refusedWhenNotConfigured_data()
    {
        // Each row spoils one setting and leaves the others as the fixture made them.
        QTest::addColumn<QString>("setting");
        QTest::newRow("database name") << "database";
        QTest::newRow("user name") << "username";
        QTest::newRow("database port 0") << "port";
        QTest::newRow("no model") << "model";
        QTest::newRow("no embedding host") << "ollamaHost";
    }

    void refusedWhenNotConfigured()
    {
        QFETCH(QString, setting);
        if (setting == u"database")
            f->mySQLSettings->setDatabase(QString());
        else if (setting == u"username")
            f->mySQLSettings->setUsername(QString());
        else if (setting == u"port")
            f->mySQLSettings->setPort(0);
        else if (setting == u"model")
            f->ollamaSettings->setSelectedModel(QString());
        else
            f->ollamaSettings->setHost(QString());
        // With the data set in place, the spoiled setting is the only thing that differs from a
        // run that could start.
        f->writeDataSet("QuoraData.json", quoraLines(1));

        QVERIFY(!f->model->canStartUpload());
        f->model->startUpload(DemoType::quora);

        QVERIFY(!f->model->hasUploadTask());
        QVERIFY(!f->model->isRunActive());
        // Gives a run started by mistake time to reach the event loop and show a state or create
        // the table.
        QTest::qWait(100);
        QVERIFY(f->states.isEmpty());
        QVERIFY(!f->tableExists("quora"));
    }

    void refusedUnlessIdleThenResetStartsAgain()
    {
        f->writeDataSet("QuoraData.json", quoraLines(2));
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        QCOMPARE(f->model->state(), UploadState::completed(2));

        // A finished upload is not idle, so this start must do nothing until reset() is called.
        f->model->startUpload(DemoType::quora);
        QVERIFY(!f->model->isRunActive());
        QCOMPARE(f->model->state(), UploadState::completed(2));
        // The check's test text, then one per record.
        QCOMPARE(f->embeddingRequests().size(), 3);

        f->model->reset();
        QCOMPARE(f->model->state(), UploadState::idle());
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        QCOMPARE(f->model->state(), UploadState::completed(2));
        // The second run repeats the check as well: 3 + 3 requests.
        QCOMPARE(f->embeddingRequests().size(), 6);
        // Two rows, not four: the second run replaces the first run's records instead of adding to
        // them.
        QCOMPARE(rowCount("quora"), 2);
    }

    void resetWhenIdleNotifiesNobody()
    {
        QSignalSpy spy(f->model.get(), &UploadViewModel::stateChanged);
        f->model->reset();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(f->model->state(), UploadState::idle());
    }

    // Requests 1 to 4 carry records 1 to 4 and are answered. Request 5 is held, so the cancel
    // reliably arrives while record 5 waits for its embedding.
    void cancelDuringAnEmbeddingRequest()
    {
        f->writeDataSet("QuoraData.json", quoraLines(8));
        f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            // Request 0 is the check's test text.
            if (request.routeIndex == 5)
                return Response::hold();
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });

        f->model->startUpload(DemoType::quora);
        // The count covers more than the embedding route, which has received only six requests at
        // this point.
        QVERIFY(f->ollama.waitForRequests(7));
        // Progress comes through the event loop, so the state is polled until record 4 has been
        // reported.
        QTRY_COMPARE(f->model->state(), UploadState::uploading(4, 8));

        QElapsedTimer clock;
        clock.start();
        f->model->reset();
        QCOMPARE(f->model->state(), UploadState::idle());
        QVERIFY(!f->model->hasUploadTask());
        // The state is already idle here, so only isRunActive() tells that the old run still
        // blocks a new one.
        QVERIFY(f->model->isRunActive());
        QVERIFY(!f->model->canStartUpload());

        // While the cancelled run winds down no second run starts.
        f->model->startUpload(DemoType::quora);
        QVERIFY(!f->model->hasUploadTask());

        // The request under way is abandoned rather than awaited for its
        // 60-second timeout.
        QVERIFY(f->waitForRunEnd(10000));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(f->model->state(), UploadState::idle());
        QCOMPARE(f->states.last(), UploadState::idle());
        // Still the check and five records: neither the cancelled run nor the refused start sent
        // anything more.
        QCOMPARE(f->embeddingRequests().size(), 6);
        // Cancelling does not roll back; the four records stored before it stay.
        QCOMPARE(rowCount("quora"), 4);
        QCOMPARE(f->model->displayedStatus(),
                 QStringLiteral("Cancelled: 4 of 8 records are in table quora"));
        QVERIFY(f->model->canStartUpload());
    }

    // A cancel while the server's answer to an insert is lost: the row may
    // still be stored, and the outcome says so instead of under-counting.
    void cancelWhileAnInsertsAnswerIsLost()
    {
        // Only the uploader goes through the relay. The fixture's own connection stays direct, so
        // rows can be counted while answers are held.
        TestTcpProxy relay(f->database->servers().host, quint16(f->database->servers().port));
        f->mySQLSettings->setPort(relay.port());
        DatabaseTimeLimits limits;
        // The held answer never arrives during the run, so the run ends only by giving up on it;
        // the short grace keeps that within the wait below.
        limits.abandonGrace = std::chrono::milliseconds(200);
        f->model->setDatabaseTimeLimits(limits);
        f->writeDataSet("QuoraData.json", quoraLines(8));
        f->ollama.setHandler("POST", "/api/embeddings", [&](const RecordedRequest& request) {
            // Request 0 is the check's test text; record 3's insert is the
            // first whose answer is held.
            if (request.routeIndex == 3)
                relay.setAnswersHeld(true);
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });

        f->model->startUpload(DemoType::quora);
        // Held bytes mean the server has already replied to the insert, so the cancel comes after
        // the row was stored but before the uploader can know it.
        QTRY_VERIFY(relay.heldAnswerBytes() > 0);
        f->model->reset();
        QVERIFY(f->waitForRunEnd(10000));
        QCOMPARE(f->model->storedRecords(), 2);
        QCOMPARE(f->model->unsettledRecords(), 1);
        QCOMPARE(f->model->displayedStatus(),
                 QStringLiteral("Cancelled: 2 of 8 records are in table quora; one more insert "
                                "may still complete at the server"));
        // Two confirmed rows plus the unsettled one, which did get stored.
        QCOMPARE(rowCount("quora"), 3);
        QVERIFY(f->model->runLog().text().contains(
            QStringLiteral("Stopped after 2 stored records; one more insert")));
    }

    // Record 2's progress, reported once it is stored, is posted just after
    // a Cancel is: it arrives when the run is already cancelled, and moves
    // nothing.
    void progressAfterCancelIsIgnored()
    {
        f->writeDataSet("QuoraData.json", quoraLines(5));
        int inserted = 0;
        // The signal also fires for other log lines, so only a newest line that reports an insert
        // is counted. The reset is queued with a zero timer instead of called here, which places
        // it in the event queue just ahead of record 2's progress.
        connect(f->model.get(), &UploadViewModel::runLogChanged, this, [&] {
            const QStringList lines = f->model->runLog().lines();
            if (lines.isEmpty()
                || !lines.last().endsWith(QStringLiteral("Record inserted successfully")))
                return;
            // The run reports record 2's progress before the event loop turns.
            if (++inserted == 2)
                QTimer::singleShot(0, f->model.get(), [&] { f->model->reset(); });
        });

        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd(10000));
        QCOMPARE(inserted, 2);
        QCOMPARE(f->model->state(), UploadState::idle());
        QVERIFY(f->states.contains(UploadState::uploading(1, 5)));
        const qsizetype cancelledAt = f->states.indexOf(UploadState::idle());
        // Fails both when idle was never recorded (-1) and when no uploading state came before it
        // (0).
        QVERIFY(cancelledAt > 0);
        // From the cancel onwards there is exactly one entry, so neither a late uploading(2, 5)
        // nor a second idle was announced.
        QCOMPARE(f->states.mid(cancelledAt), QList<UploadState>{UploadState::idle()});
        // The outcome counts the stored records, so it includes record 2 although its progress was
        // ignored.
        QCOMPARE(f->model->displayedStatus(),
                 QStringLiteral("Cancelled: 2 of 5 records are in table quora"));
    }

    void resetWhileTheTableIsBeingCreated()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        // The old row is a marker: it survives only if the run stops before emptying the table.
        QVERIFY(f->database->execute("CREATE TABLE quora (question TEXT, vector JSON)"));
        QVERIFY(f->database->execute("INSERT INTO quora VALUES ('old', '[1.0]')"));
        // Holding the table keeps the run's CREATE TABLE waiting.
        QVERIFY(f->database->execute("LOCK TABLES quora WRITE"));

        f->model->startUpload(DemoType::quora);
        // Waits until the server shows the statement blocked; an earlier reset could cancel the
        // run before it reached the table at all. A failed query counts as not yet.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto rows = f->database->textRows(
                    QStringLiteral(
                        "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                        "WHERE STATE LIKE 'Waiting for table metadata lock' AND DB = '%1'")
                        .arg(f->database->name()));
                return rows && rows->at(0).at(0) != u"0";
            },
            10000));

        f->model->reset();
        QCOMPARE(f->model->state(), UploadState::idle());
        // The statement is abandoned while the lock is still held.
        QVERIFY(f->waitForRunEnd(2000));
        QCOMPARE(f->model->state(), UploadState::idle());
        // Released only after the run has ended, so the end cannot be due to the lock becoming
        // free.
        QVERIFY(f->database->execute("UNLOCK TABLES"));

        // The run ended before it emptied the table.
        QCOMPARE(rowCount("quora"), 1);
        QVERIFY(f->recordRequests().isEmpty());
        QVERIFY(f->model->canStartUpload());
    }

    void uploaderKeptWhileSettingsStayTheSame()
    {
        f->writeDataSet("QuoraData.json", quoraLines(1));
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        // Holding a shared pointer keeps the first uploader alive, so a new one cannot get the
        // same address and pass the comparison below.
        const std::shared_ptr<MySQLUploader> first = f->model->mysqlUploader();
        const QStringList connections = uploaderConnections();
        QCOMPARE(connections.size(), 1);

        f->model->reset();
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        QCOMPARE(f->model->state(), UploadState::completed(1));
        QCOMPARE(f->model->mysqlUploader(), first);
        // Equal ids show that the connection itself was reused, as a reconnect would get a new id
        // from the server.
        QCOMPARE(uploaderConnections(), connections);
    }

    void changedSettingsBuildANewUploader_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("host with a blank") << "host";
        QTest::newRow("vector dialect") << "dialect";
        QTest::newRow("database") << "database";
    }

    void changedSettingsBuildANewUploader()
    {
        QFETCH(QString, change);
        f->writeDataSet("QuoraData.json", quoraLines(1));
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        // Held weakly: the old uploader must really be let go.
        const std::weak_ptr<MySQLUploader> first = f->model->mysqlUploader();
        const QStringList connections = uploaderConnections();

        const MySQLConnectionSettings before = f->mySQLSettings->connectionSettings();
        if (change == u"host") {
            // The leading blank makes the settings differ in value, though the upload must still
            // reach the same server and complete.
            f->mySQLSettings->setHost(QStringLiteral(" ") + before.host);
        } else if (change == u"dialect") {
            f->mySQLSettings->setVectorDialect(VectorDialect::automatic);
        } else {
            // The new name extends the old one, so uploaderConnections() finds connections to
            // either database.
            QVERIFY(f->database->execute(
                QStringLiteral("CREATE DATABASE `%1_2`").arg(f->database->name())));
            f->mySQLSettings->setDatabase(f->database->name() + QStringLiteral("_2"));
        }
        f->model->reset();
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());

        // Expiry shows that neither the model nor the finished run still owns the old uploader.
        QVERIFY(first.expired());
        QCOMPARE(f->model->mysqlUploader()->connectionSettings(),
                 f->mySQLSettings->connectionSettings());
        if (change == u"dialect") {
            // The new choice reached the run: it found out what the server takes.
            QCOMPARE(f->model->state(), UploadState::completed(1));
            QCOMPARE(f->model->mysqlUploader()->vectorDialect(), VectorDialect::json);
        } else {
            QCOMPARE(f->model->state(), UploadState::completed(1));
            const QStringList now = uploaderConnections();
            // One connection with a different id means the old one was closed and a new one
            // opened, not that both are kept.
            QCOMPARE(now.size(), 1);
            QVERIFY(now != connections);
        }
        if (change == u"database")
            QVERIFY(f->database->execute(
                QStringLiteral("DROP DATABASE `%1_2`").arg(f->database->name())));
    }
};

// Unlike a guiless main, this creates a GUI application object when the build links Qt Gui or
// Widgets. Its event loop delivers the timers and signals these tests wait for.
QTEST_MAIN(UploadViewModelTest)
#include "UploadViewModelTest.moc"
