/*
 * Runs uploads against a real database and a scripted embedding server, then checks the table rows
 * and the run record kept about them. The server can withhold its answer for one chosen text,
 * which stops a run at a known question; cancelling there leaves a known number of rows. A resume
 * must then end with the rows of an uninterrupted run, in the same order, or be refused and change
 * nothing. The fixture and the model digest are built anew before a test, while a replaced handler
 * stays in force for the rest of it.
 */
#include "database/MySQLUploader.h"
#include "database/RunLedger.h"
#include "demo/DemoDatabase.h"
#include "support/TaskHelpers.h"
#include "workflow/UploadFixture.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace talvessa;
using namespace talvessa::test;

// What a table remembers of the runs that filled it, and a resume that
// continues an interrupted run, on the real database.
class DurableUploadTest : public QObject {
    Q_OBJECT

private:
    // Made in init() and destroyed in cleanup(), so no table, setting or handler passes from one
    // test to the next through it.
    std::unique_ptr<UploadFixture> f;
    QString m_digest = QStringLiteral("sha256:1111");

    // The model list of the scripted server, with the digest of the moment.
    void serveModelList()
    {
        // The handler reads m_digest when a request arrives, not when it is installed. A test can
        // therefore change the model's digest between two runs by assigning the member alone.
        f->ollama.setHandler("GET", "/api/tags", [this](const RecordedRequest&) {
            const QJsonObject model{{QStringLiteral("name"), QStringLiteral("test-embed:latest")},
                                    {QStringLiteral("digest"), m_digest}};
            return Response::json(
                200, QJsonDocument(QJsonObject{{QStringLiteral("models"), QJsonArray{model}}})
                         .toJson(QJsonDocument::Compact));
        });
    }

    // Both endpoints answer at once, except a request that embeds
    // `heldText`, which waits.
    void answerAllBut(const QString& heldText = {})
    {
        // The held text is captured by value because the handler is called long after this
        // function has returned. An empty text holds nothing, so a call without an argument also
        // lifts an earlier hold.
        f->ollama.setHandler("POST", "/api/embeddings", [=](const RecordedRequest& request) {
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            if (!heldText.isEmpty() && prompt == heldText)
                return Response::hold();
            return Response::json(200, embeddingAnswer(prompt));
        });
        // A batch waits as a whole when one of its texts is the held one. Holding question 65 in
        // batches of 32 therefore stops questions 65 to 96 together.
        f->ollama.setHandler("POST", "/api/embed", [=](const RecordedRequest& request) {
            const QJsonArray input = request.jsonBody().value(QStringLiteral("input")).toArray();
            if (!heldText.isEmpty() && input.contains(heldText))
                return Response::hold();
            return batchEmbeddingAnswer(request);
        });
    }

    // Reads the rows in the order the server returns them, and callers compare that order too. A
    // failed query gives the same empty list as an empty table.
    QList<QStringList> rows()
    {
        return f->database->textRows(QStringLiteral("SELECT question, vector FROM quora"))
            .value_or(QList<QStringList>());
    }

    // The latest run record of the quora table, column by column.
    QHash<QString, QString> lastRun()
    {
        // This one list builds the SELECT and later supplies the keys of the result, so a column
        // added here lands under its own name without a second change.
        const QStringList names{"outcome",     "rows_stored",  "records",     "first_record",
                                "model",       "model_digest", "endpoint",    "vector_length",
                                "column_type", "upload_mode",  "file_sha256", "message",
                                "ended_at"};
        // The highest id is taken as the latest run. A table that has been uploaded to twice has
        // older records as well, and these must not be picked.
        const auto found = f->database->textRows(
            QStringLiteral("SELECT %1 FROM talvessa_runs WHERE table_name = 'quora' "
                           "ORDER BY id DESC LIMIT 1")
                .arg(names.join(QStringLiteral(", "))));
        QHash<QString, QString> run;
        // No record gives an empty hash, whose values read as empty strings, so a comparison with
        // an expected value fails instead of reading past the list.
        if (!found || found->isEmpty())
            return run;
        for (qsizetype i = 0; i < names.size(); ++i)
            run.insert(names.at(i), found->first().at(i));
        return run;
    }

    // Starts a run that stops where question `first` is embedded, and
    // cancels it there: the questions before it are stored.
    void uploadUntilCancelled(int first)
    {
        // The first reset brings the model back from an earlier run's end state; the one further
        // down cancels the run that is under way. With `first` 3, the run stops once two records
        // are stored. In fast mode `first` has to open a batch, since the count waited for is
        // `first` - 1: 65 gives 64, two full batches.
        f->model->reset();
        answerAllBut(QStringLiteral("Question %1").arg(first));
        f->model->startUpload(DemoType::quora);
        QTRY_COMPARE_WITH_TIMEOUT(f->model->storedRecords(), qint64(first - 1), 30000);
        f->model->reset();
        QVERIFY(f->waitForRunEnd());
        // The hold is lifted once the run has ended, so a resume that follows gets an answer for
        // the question that stopped this run.
        answerAllBut();
    }

    QString resumeAndWait()
    {
        // From the last run's end state back to the start, as the window's
        // buttons do.
        f->model->reset();
        f->model->resumeUpload(DemoType::quora);
        // A run that does not end is reported as text, so a caller comparing the status shows the
        // reason in its own failure message.
        if (!f->waitForRunEnd())
            return QStringLiteral("the run did not end");
        return f->model->state().statusMessage();
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<UploadFixture>();
        // The fixture reports a failed setup as text, and an empty text means it is ready to use.
        const QString problem = f->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_digest = QStringLiteral("sha256:1111");
        serveModelList();
    }

    void cleanup() { f.reset(); }

    void eachRunIsRecorded_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("rows");
        QTest::newRow("complete") << "complete"
                                  << "complete" << 6;
        QTest::newRow("cancelled") << "cancel"
                                   << "cancelled" << 2;
        // The failing case stores three rows: the server refuses the fourth question, and the rows
        // before it stay in the table.
        QTest::newRow("failed") << "fail"
                                << "failed" << 3;
    }

    void eachRunIsRecorded()
    {
        QFETCH(QString, ending);
        QFETCH(QString, outcome);
        QFETCH(int, rows);
        const QByteArray file = quoraLines(6);
        f->writeDataSet("QuoraData.json", file);
        if (ending == u"cancel") {
            uploadUntilCancelled(3);
        } else {
            // The expected three rows fix the meaning of index 4. Counted from 0 it is the fifth
            // request to this route, yet it carries the fourth question, so one request comes
            // ahead of those for the records.
            f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
                if (request.routeIndex == 4)
                    return Response::json(500, "{\"error\":\"model runner stopped\"}");
                const QString prompt =
                    request.jsonBody().value(QStringLiteral("prompt")).toString();
                return Response::json(200, embeddingAnswer(prompt));
            });
            // Replaces the failing handler just installed, so the complete case gets an answer to
            // all its requests.
            if (ending == u"complete")
                answerAllBut();
            f->model->startUpload(DemoType::quora);
            QVERIFY(f->waitForRunEnd());
        }
        // The fetched `rows` hides the method of the same name, which is why the call goes through
        // `this`.
        QCOMPARE(this->rows().size(), rows);

        const QHash<QString, QString> run = lastRun();
        QCOMPARE(run.value("outcome"), outcome);
        QCOMPARE(run.value("rows_stored").toInt(), rows);
        // The record count is that of the file, 6 in all three endings, while rows_stored follows
        // how far the run came. A cancelled run has records 6 and rows_stored 2.
        QCOMPARE(run.value("records"), QStringLiteral("6"));
        QCOMPARE(run.value("first_record"), QStringLiteral("0"));
        QCOMPARE(run.value("model"), QStringLiteral("test-embed"));
        QCOMPARE(run.value("model_digest"), m_digest);
        QCOMPARE(run.value("endpoint"), QStringLiteral("api/embeddings"));
        QCOMPARE(run.value("vector_length"), QStringLiteral("3"));
        QCOMPARE(run.value("column_type"), QStringLiteral("json"));
        QCOMPARE(run.value("upload_mode"), QStringLiteral("exact"));
        // The digest is taken over the bytes of the file and written as lowercase hex. A resume
        // can tell by it whether the file has changed since.
        QCOMPARE(run.value("file_sha256"),
                 QString::fromLatin1(
                     QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex()));
        QVERIFY(!run.value("ended_at").isEmpty());
        // A message belongs to a failed run alone; being cancelled counts as an ending without an
        // error text.
        if (outcome == u"failed")
            QVERIFY2(run.value("message").contains(QStringLiteral("model runner stopped")),
                     qPrintable(run.value("message")));
        else
            QCOMPARE(run.value("message"), QString());
    }

    void resumeEndsAsOneRunWould_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<int>("storedBefore");
        // Fast: the third batch of 32 waits.
        QTest::newRow("exact") << false << 4;
        QTest::newRow("fast") << true << 64;
    }

    void resumeEndsAsOneRunWould()
    {
        QFETCH(bool, fast);
        QFETCH(int, storedBefore);
        if (fast)
            f->model->useUploadMode(UploadMode::fast);
        f->writeDataSet("QuoraData.json", quoraLines(100));
        answerAllBut();
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        // The uninterrupted run is the yardstick: the interrupted and resumed table must equal it
        // in content and in order.
        const QList<QStringList> whole = rows();
        QCOMPARE(whole.size(), 100);

        uploadUntilCancelled(storedBefore + 1);
        // The new upload emptied the table before filling it, so what is there now comes from the
        // interrupted run: 4 rows in exact mode, 64 in fast mode.
        QCOMPARE(rows(), whole.first(storedBefore));

        QCOMPARE(resumeAndWait(), QStringLiteral("Successfully uploaded 100 records"));
        QCOMPARE(rows(), whole);
        const QHash<QString, QString> run = lastRun();
        QCOMPARE(run.value("outcome"), QStringLiteral("complete"));
        // first_record is the number of records already present, while rows_stored covers the
        // whole table. In exact mode the resume starts at 4, adds 96 rows and records 100.
        QCOMPARE(run.value("first_record").toInt(), storedBefore);
        QCOMPARE(run.value("rows_stored"), QStringLiteral("100"));
        QVERIFY2(f->model->runLog().text().contains(
                     QStringLiteral("Resuming after %1 of 100 records").arg(storedBefore)),
                 qPrintable(f->model->runLog().text()));
    }

    void resumeRefusesWhatDiffers_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file") << "file"
                              << "the data-set file is not the one the last upload into table "
                                 "quora read";
        QTest::newRow("model digest") << "digest"
                                      << "the model's digest (stored: sha256:1111, now: "
                                         "sha256:2222)";
        QTest::newRow("column type") << "columns"
                                     << "the column type (stored: f32, now: json)";
        QTest::newRow("a row changed") << "row"
                                       << "the last of the 2 rows in table quora is not record 2";
        QTest::newRow("a row too many") << "extra row"
                                        << "the last of the 3 rows in table quora is not record 3";
        QTest::newRow("complete already") << "none"
                                          << "the last upload into table quora is complete";
    }

    void resumeRefusesWhatDiffers()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        f->writeDataSet("QuoraData.json", quoraLines(6));
        // A finished run is needed for the last case, because a resume has nothing to continue
        // there. The other cases start from an interrupted run with two of six questions stored.
        if (change == u"none") {
            answerAllBut();
            f->model->startUpload(DemoType::quora);
            QVERIFY(f->waitForRunEnd());
        } else {
            uploadUntilCancelled(3);
        }
        // One thing is changed after the run has ended, so a refusal can be traced to it. The two
        // row changes leave the run record alone and are found by holding the last row against the
        // record at the same position: an extra row makes three, so it is compared with record 3.
        if (change == u"file")
            f->writeDataSet("QuoraData.json", quoraLines(7));
        else if (change == u"digest")
            m_digest = QStringLiteral("sha256:2222");
        else if (change == u"columns")
            // As if the earlier run had VECTOR columns, which this server lacks.
            QVERIFY(f->database->execute("UPDATE talvessa_runs SET column_type = 'f32'"));
        else if (change == u"row")
            QVERIFY(f->database->execute(
                "UPDATE quora SET question = 'edited' WHERE question = 'Question 2'"));
        else if (change == u"extra row")
            QVERIFY(f->database->execute("INSERT INTO quora VALUES ('foreign', '[1, 2, 3]')"));
        // Taken after the change, so the comparison at the end measures what the resume did and
        // not what the test itself altered.
        const QList<QStringList> before = rows();

        const QString status = resumeAndWait();
        QVERIFY2(status.contains(QStringLiteral("Cannot resume: ")), qPrintable(status));
        QVERIFY2(status.contains(reason), qPrintable(status));
        // Nothing was added, nothing emptied.
        QCOMPARE(rows(), before);
    }

    // The database server killed outright in the middle of a run (a power
    // cut, as far as the server knows): what it committed survives, and a
    // resume once it is back completes the table as one run would have.
    void resumeAfterTheDatabaseServerWasKilled_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::newRow("exact") << false;
        QTest::newRow("fast") << true;
    }

    void resumeAfterTheDatabaseServerWasKilled()
    {
        QFETCH(bool, fast);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // This test runs a server of its own, since the process is about to be killed. It is
        // declared after the folder and so destroyed before it, which keeps the data directory in
        // place while the server may still be using it.
        DemoDatabase server(folder.filePath(QStringLiteral("db")));
        const auto started = outcomeOf(server.start(), std::chrono::seconds(150));
        QVERIFY2(started.succeeded(), qPrintable(started.errorText()));
        // The values are read from the server at the time of the call. Calling it again after the
        // restart takes over whatever address and login apply then.
        const auto useServer = [&] {
            f->mySQLSettings->setHost(server.host());
            f->mySQLSettings->setPort(server.port());
            f->mySQLSettings->setDatabase(server.databaseName());
            f->mySQLSettings->setUsername(server.user());
            f->mySQLSettings->usePasswordForThisRun(server.password());
        };
        useServer();
        if (fast)
            f->model->useUploadMode(UploadMode::fast);
        f->writeDataSet("QuoraData.json", quoraLines(70));
        answerAllBut();
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        // Opens a fresh connection for a single read, because the server process is a different
        // one before and after the kill. The fixture's own database connection is not used for
        // this server.
        const auto wholeRows = [&] {
            auto uploader = MySQLUploader::create(server.connectionSettings());
            // The list is shared with the visitor, which is moved into the running task, so it
            // stays alive for whichever of the two lets go last.
            auto rows = std::make_shared<QList<QStringList>>();
            const QString statement = QStringLiteral("SELECT question, vector FROM quora");
            MySQLUploader::RowVisitor keep = [rows](const RowView& row) {
                rows->append({QString::fromUtf8(row.value(0)), QString::fromUtf8(row.value(1))});
                return true;
            };
            runTask(uploader->streamRows(statement, std::move(keep)));
            runTask(uploader->shutdown());
            return *rows;
        };
        const QList<QStringList> whole = wholeRows();
        QCOMPARE(whole.size(), 70);

        // Question 40 (in fast mode the second batch) waits; the server dies.
        const int stored = fast ? 32 : 39;
        f->model->reset();
        answerAllBut(QStringLiteral("Question 40"));
        f->model->startUpload(DemoType::quora);
        QTRY_COMPARE_WITH_TIMEOUT(f->model->storedRecords(), qint64(stored), 30000);
        // SIGKILL cannot be caught, so the server gets no chance to flush or close anything in an
        // orderly way. A return of 0 says the signal was sent.
        QCOMPARE(::kill(pid_t(server.serverProcessId()), SIGKILL), 0);
        // The process must be gone before the held request is answered. Otherwise the row could
        // still reach the server and be stored.
        QTRY_VERIFY_WITH_TIMEOUT(!server.isRunning(), 10000);
        // The held text is answered now; its row meets no server.
        for (const RecordedRequest& request : f->ollama.requests())
            f->ollama.respond(request.index,
                              request.path == "/api/embed"
                                  ? batchEmbeddingAnswer(request)
                                  : Response::json(200, embeddingAnswer("Question 40")));
        QVERIFY(f->waitForRunEnd());
        QCOMPARE(f->model->state().kind(), UploadState::Kind::error);
        // The server that went away is named: with several, the user must know which.
        const QString address = QStringLiteral("%1:%2").arg(server.host()).arg(server.port());
        QVERIFY2(f->model->state().message().contains(address),
                 qPrintable(f->model->state().message()));

        // The same object starts again on the same folder, so the server recovers the data that
        // the killed process left there.
        const auto restarted = outcomeOf(server.start(), std::chrono::seconds(150));
        QVERIFY2(restarted.succeeded(), qPrintable(restarted.errorText()));
        useServer();
        answerAllBut();
        QCOMPARE(resumeAndWait(), QStringLiteral("Successfully uploaded 70 records"));
        QCOMPARE(wholeRows(), whole);
        runTask(server.stop(), std::chrono::seconds(60));
    }

    // A swap fills a table beside the old one, which stays readable and, after
    // a cancel, untouched; the finished one takes its place.
    void swapReplacesTheTableOnlyWhenWhole()
    {
        f->writeDataSet("QuoraData.json", quoraLines(6));
        answerAllBut();
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        const QList<QStringList> old = rows();
        QCOMPARE(old.size(), 6);
        // The checksum covers the table's contents independently of rows(), so it also shows a
        // change that the two selected columns would not.
        const auto checksum = [this] {
            return f->database->textRows(QStringLiteral("CHECKSUM TABLE quora"));
        };
        const auto before = checksum();
        QVERIFY(before);

        f->mySQLSettings->setReplaceMode(ReplaceMode::swap);
        // Four questions numbered from 11 share no text with the first six, so old and new rows
        // cannot be mistaken for each other.
        f->writeDataSet("QuoraData.json", quoraLines(4, 11));
        f->model->reset();
        // Question 13 is the third of the new lines, so the run stops with two records in the
        // table beside the old one.
        answerAllBut(QStringLiteral("Question 13"));
        f->model->startUpload(DemoType::quora);
        QTRY_COMPARE_WITH_TIMEOUT(f->model->storedRecords(), qint64(2), 30000);
        // Readable as it was while the new one fills.
        QCOMPARE(rows(), old);
        f->model->reset();
        QVERIFY(f->waitForRunEnd());
        QCOMPARE(rows(), old);
        QCOMPARE(checksum(), before);
        QCOMPARE(f->model->displayedStatus(),
                 QStringLiteral("Cancelled: 2 of 4 records are in table quora_talvessa_new, kept "
                                "for a resume; table quora is unchanged"));
        const auto partial = f->database->textRows("SELECT question FROM quora_talvessa_new");
        QVERIFY(partial);
        QCOMPARE(partial->size(), 2);

        // The resume has to continue in the side table with questions 13 and 14 and then put that
        // table in place of the old one, which still holds six rows.
        answerAllBut();
        QCOMPARE(resumeAndWait(), QStringLiteral("Successfully uploaded 4 records"));
        const auto questions = f->database->textRows("SELECT question FROM quora");
        QVERIFY(questions);
        QCOMPARE(*questions,
                 (QList<QStringList>{
                     {"Question 11"}, {"Question 12"}, {"Question 13"}, {"Question 14"}}));
        // Neither helper table may remain after the exchange, or a later swap would meet leftovers
        // under the same names.
        QVERIFY(!f->tableExists(QStringLiteral("quora_talvessa_new")));
        QVERIFY(!f->tableExists(QStringLiteral("quora_talvessa_old")));
        QCOMPARE(lastRun().value("outcome"), QStringLiteral("complete"));
    }

    // A plain upload over rows made otherwise says so, then refills.
    void uploadOverOtherVectorsSaysSo()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        answerAllBut();
        QStringList notices;
        connect(f->model.get(), &UploadViewModel::noticeGiven, this,
                [&notices](const QString& line) { notices.append(line); });
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        // The first upload finds no earlier vectors to differ from, so it has to stay silent.
        QCOMPARE(notices, QStringList());

        // Only the digest changes while the model keeps its name, so the notice must come from
        // comparing digests.
        m_digest = QStringLiteral("sha256:2222");
        f->model->reset();
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());
        QCOMPARE(notices,
                 QStringList(QStringLiteral(
                     "Table quora holds vectors made otherwise: the model's digest (stored: "
                     "sha256:1111, now: sha256:2222). This upload replaces them.")));
        QCOMPARE(f->model->state(), UploadState::completed(3));
        QVERIFY(f->model->runLog().text().contains(notices.first()));
    }
};

QTEST_MAIN(DurableUploadTest)
#include "DurableUploadTest.moc"
