/*
 * Runs complete uploads against a real database and a scripted embedding server, then compares
 * what the user is told with what was stored and requested. Each test writes its data-set file and
 * changes settings or server answers first, because the upload helper starts the run and returns
 * only after it has ended. Results are then read from three places: the model's state, the table
 * through the fixture's own database session, and the requests the server recorded. Many tests
 * check the order of steps by what is absent, such as no table or no request. The fixture is
 * rebuilt for every test and data row, so nothing carries over.
 */
#include "UploadFixture.h"
#include "database/MySQLUploader.h"
#include "database/VectorText.h"
#include "support/PdfFixtures.h"
#include "workflow/DataSetTable.h"

#include <QFile>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

// Needed for the enums to serve as test data columns, and placed outside any namespace because the
// macro specialises a Qt template.
Q_DECLARE_METATYPE(talvessa::DemoType)
Q_DECLARE_METATYPE(talvessa::UploadMode)

namespace {

// Made beforehand by tests that need a table with old content or one to lock. Elsewhere the upload
// creates the table itself.
const char quoraTable[] = "CREATE TABLE quora (question TEXT, vector JSON)";

} // namespace

// Whole uploads from the data-set file to the table, through the upload model.
class UploadPipelineTest : public QObject {
    Q_OBJECT

private:
    // Made in init and dropped in cleanup, so it is null between tests.
    std::unique_ptr<UploadFixture> f;

    // A failed query comes back as a single entry with the database's error. A comparison with the
    // expected questions then fails and shows the reason, and a missing table cannot pass for an
    // empty one.
    QStringList questions()
    {
        const auto rows = f->database->textRows(QStringLiteral("SELECT question FROM quora"));
        if (!rows)
            return {QStringLiteral("query failed: ") + f->database->lastError()};
        QStringList texts;
        for (const QStringList& row : *rows)
            texts.append(row.at(0));
        return texts;
    }

    // The run must be active as soon as startUpload returns. Otherwise the wait, which ends when
    // no run is active, would be over at once and the test would look at results of a run that
    // never began.
    void upload(DemoType type)
    {
        f->model->startUpload(type);
        QVERIFY(f->model->isRunActive());
        QVERIFY(f->waitForRunEnd());
    }

private Q_SLOTS:
    // QtTest calls this before every test function and every data row, and skips the test when a
    // check here fails. The message is whatever setUp reports as missing.
    void init()
    {
        f = std::make_unique<UploadFixture>();
        const QString problem = f->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The fixture's members are destroyed in reverse order of declaration: the model goes before
    // the settings it was made from, and the embedding server, database and folder go last.
    void cleanup() { f.reset(); }

    void replacesTheTableWithTheFileRecords()
    {
        QVERIFY(f->database->execute(quoraTable));
        QVERIFY(f->database->execute("INSERT INTO quora VALUES ('old row', '[1.0]')"));
        // Once C++ has read the literal, the first record holds JSON escapes for quotes and a
        // backslash, so it tests JSON decoding and the way into SQL together. The second has a
        // two-byte and a four-byte UTF-8 character and a field the table has no column for. The
        // blank line between them is not counted, which leaves 3 records.
        f->writeDataSet("QuoraData.json",
                        "{\"question\": \"It's \\\"quoted\\\" \\\\ here\"}\n\n"
                        "{\"question\": \"Caf\xC3\xA9 \xF0\x9F\x98\x80?\", \"extra\": 1}\n"
                        "{\"question\": \"Third\"}\n");

        upload(DemoType::quora);

        QCOMPARE(f->model->statusMessage(), QStringLiteral("Successfully uploaded 3 records"));
        QCOMPARE(questions(),
                 (QStringList{"It's \"quoted\" \\ here",
                              QString::fromUtf8("Caf\xC3\xA9 \xF0\x9F\x98\x80?"), "Third"}));
        const auto vectors = f->database->textRows("SELECT vector FROM quora");
        QVERIFY(vectors);
        // The scripted vector starts with the length of the text, so the row for "Third" must hold
        // 5, 0.5 and -0.25. That ties each vector to its own question.
        QCOMPARE(vectors->at(2).at(0), vectorText(vectorFor("Third")));
    }

    void onlyBlankLinesEmptyTheTableAndFail()
    {
        QVERIFY(f->database->execute(quoraTable));
        QVERIFY(f->database->execute("INSERT INTO quora VALUES ('old row', '[1.0]')"));
        f->writeDataSet("QuoraData.json", " \n\t\r\n\n");

        upload(DemoType::quora);

        QCOMPARE(f->model->statusMessage(),
                 QStringLiteral("Error: No valid records found in the file."));
        // The old row is gone although the run failed: the table is emptied even when the file
        // turns out to have no record. The table itself must still exist, since a failed query
        // would add an entry to this list.
        QCOMPARE(questions(), QStringList());
        // recordRequests leaves out the check's test text, so this says only that no record was
        // embedded.
        QVERIFY(f->recordRequests().isEmpty());
    }

    void missingDataSetFileTouchesNothing()
    {
        upload(DemoType::rag);

        // The designed sentence, then which file is missing where.
        QCOMPARE(f->model->statusMessage(),
                 QStringLiteral("Error: No records found in the JSON file. There is no file "
                                "RAGData.json in %1.")
                     .arg(QDir::toNativeSeparators(f->dir.path())));
        // The file is looked for before either server is used: no table is made, and not even the
        // check's test text reaches the embedding server.
        QVERIFY(!f->tableExists("rag2"));
        QVERIFY(f->ollama.requests().isEmpty());
    }

    // The line named is the record's place among the kept lines: blank
    // lines before it are not counted, in either mode.
    void brokenLineEndsWithItsErrorNotProgress_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("line");
        QTest::addColumn<UploadMode>("mode");
        // The object breaks off after the colon, so parsing fails on this line whatever follows
        // it.
        const QByteArray broken = "{\"question\": \n";
        for (UploadMode mode : {UploadMode::exact, UploadMode::fast}) {
            const QByteArray name = uploadModeName(mode).toLatin1();
            // Three good lines put the broken one at 4. The good line after it must not be stored,
            // because the run stops at the first error.
            QTest::addRow("after three records, %s", name.constData())
                << quoraLines(3) + broken + quoraLines(1)
                << QStringList{"Question 1", "Question 2", "Question 3"} << 4 << mode;
            QTest::addRow("after blank lines, %s", name.constData())
                << QByteArray("{\"question\": \"Question 1\"}\n\n \r\n\t\n"
                              "{\"question\": \"Question 2\"}\r\n\n")
                       + broken
                << QStringList{"Question 1", "Question 2"} << 3 << mode;
        }
    }

    void brokenLineEndsWithItsErrorNotProgress()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, stored);
        QFETCH(int, line);
        QFETCH(UploadMode, mode);
        f->writeDataSet("QuoraData.json", file);
        f->mySQLSettings->setUploadMode(mode);
        // The fixture scripts only the single-text endpoint. Fast mode also sends batches to this
        // one, and the same handler does no harm in exact mode.
        f->ollama.setHandler("POST", "/api/embed", batchEmbeddingAnswer);

        upload(DemoType::quora);

        // Records ahead of the broken line stay in the table in both modes, so fast mode must
        // still store what it had collected before the error.
        QCOMPARE(questions(), stored);
        const UploadState final = f->model->state();
        QCOMPARE(final.kind(), UploadState::Kind::error);
        QVERIFY2(
            final.message().startsWith(
                QStringLiteral("Failed to parse line %1: Invalid JSON at character ").arg(line)),
            qPrintable(final.message()));
        // The error must also be the last state announced, so no late progress report may follow
        // it and cover the message.
        QCOMPARE(f->states.last(), final);
        // Exact mode sends one request per record, so the counts match and the broken line was
        // never embedded. Fast mode puts several texts into one request, which makes the count
        // meaningless there.
        if (mode == UploadMode::exact)
            QCOMPARE(f->recordRequests().size(), stored.size());
    }

    // Both servers answer before the table is touched: a mistyped port, a
    // model the server lacks or a column type the database refuses leave a
    // filled table as it was, and the message names the server.
    void serverProblemsLeaveTheTableAsItWas_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("expected"); // %1: the embedding server's address
        QTest::addColumn<int>("embeddingRequests");
        // A closed port means that no request reaches the scripted server, hence 0.
        QTest::newRow("embedding server port closed")
            << "closed port"
            << "Error: Could not reach the embedding server at %1: " << 0;
        // The test text itself is what fails here, so exactly one request is recorded.
        QTest::newRow("model the server lacks")
            << "unknown model"
            << "Error: The embedding server at %1 could not embed a test text with the model "
               "\"test-embed\": "
            << 1;
        // With 0 requests expected, the column type has to be refused before the test text is
        // sent.
        QTest::newRow("column type the database refuses")
            << "f32 columns"
            << "Error: The database server at 127.0.0.1:%2 does not accept VECTOR(768,F32) "
               "vector columns."
            << 0;
    }

    void serverProblemsLeaveTheTableAsItWas()
    {
        QFETCH(QString, problem);
        QFETCH(QString, expected);
        QFETCH(int, embeddingRequests);
        QVERIFY(f->database->execute(quoraTable));
        QVERIFY(f->database->execute("INSERT INTO quora VALUES ('old row', '[1.0]')"));
        f->writeDataSet("QuoraData.json", quoraLines(2));
        // The problem text from the row picks what is broken. It has to match these strings
        // exactly, because anything else falls through to the f32 case.
        if (problem == u"closed port")
            f->ollamaSettings->setPort(closedPort());
        else if (problem == u"unknown model")
            f->ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest&) {
                return Response::json(
                    404,
                    "{\"error\":\"model \\\"test-embed\\\" not found, try pulling it first\"}");
            });
        else
            f->mySQLSettings->setVectorDialect(VectorDialect::f32);

        upload(DemoType::quora);

        // Read after the problem is set up, so in the closed port case the address already has the
        // changed port.
        const QString address = QStringLiteral("127.0.0.1:%1").arg(f->ollamaSettings->port());
        // Plain replacement suits rows that have only one of the two markers. Only the start is
        // compared, since some messages go on with a reason that comes from the network or the
        // server.
        const QString start =
            QString(expected)
                .replace(QStringLiteral("%1"), address)
                .replace(QStringLiteral("%2"), QString::number(f->mySQLSettings->port()));
        QVERIFY2(f->model->statusMessage().startsWith(start),
                 qPrintable(f->model->statusMessage() + u'\n' + start));
        // The old row must be the only one left: the run neither emptied the table nor added to
        // it.
        QCOMPARE(questions(), QStringList{"old row"});
        QCOMPARE(f->embeddingRequests().size(), embeddingRequests);
    }

    // "auto" takes what the server offers: JSON columns on MariaDB 10.11.
    void automaticColumnTypeFitsTheServer()
    {
        f->mySQLSettings->setVectorDialect(VectorDialect::automatic);
        f->writeDataSet("QuoraData.json", quoraLines(2));

        upload(DemoType::quora);

        QCOMPARE(f->model->statusMessage(), QStringLiteral("Successfully uploaded 2 records"));
        // MariaDB stores JSON columns as long text with a json_valid check, so the column's
        // declared type would not tell them apart from plain text. The check constraint does, and
        // the single vector column gives exactly one.
        const auto checks =
            f->database->textRows("SELECT CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS "
                                  "WHERE CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = 'quora'");
        QVERIFY2(checks, qPrintable(f->database->lastError()));
        QCOMPARE(checks->size(), 1);
        QVERIFY2(checks->at(0).at(0).contains(QStringLiteral("json_valid")),
                 qPrintable(checks->at(0).at(0)));
    }

    // A second upload into the same table, from any process, is refused at
    // once instead of interleaving its rows with the first one's.
    void secondUploadIntoTheSameTableIsRefused()
    {
        f->writeDataSet("QuoraData.json", quoraLines(3));
        // Another uploader holds the table's lock, as a second process would.
        auto other = MySQLUploader::create(f->mySQLSettings->connectionSettings());
        // No quora table exists yet, so the lock goes by the table's name and can be held before
        // there is anything to lock.
        runTask(other->lockTable(QStringLiteral("quora")));

        upload(DemoType::quora);

        const QString status = f->model->statusMessage();
        QCOMPARE(status, QStringLiteral("Error: Another upload into %1.quora is under way; try "
                                        "again once it has ended.")
                             .arg(f->mySQLSettings->database()));
        // The refusal comes before the table is made. If the lock were taken after that step, an
        // empty table would be left here.
        QVERIFY(!f->tableExists("quora"));

        // After the release the same model uploads again, which shows that the refused run left
        // neither a lock of its own nor a state that blocks the next one.
        runTask(other->unlockTable(QStringLiteral("quora")));
        f->model->reset();
        upload(DemoType::quora);
        QCOMPARE(f->model->statusMessage(), QStringLiteral("Successfully uploaded 3 records"));
        runTask(other->shutdown());
    }

    void unreachableDatabaseFailsBeforeAnyEmbedding()
    {
        const quint16 port = closedPort();
        // Only the upload's settings change. The fixture's own database session was opened earlier
        // and is not affected.
        f->mySQLSettings->setPort(port);
        f->writeDataSet("QuoraData.json", quoraLines(2));

        upload(DemoType::quora);

        const QString expected =
            QStringLiteral("Error: Failed to connect to MySQL: Could not connect to %1:%2 - ")
                .arg(f->mySQLSettings->host())
                .arg(port);
        QVERIFY2(f->model->statusMessage().startsWith(expected),
                 qPrintable(f->model->statusMessage()));
        // The database is tried first: not even the check's test text is sent when it cannot be
        // reached.
        QVERIFY(f->ollama.requests().isEmpty());
    }

    void curriculaStoresPdfBytesAndStopsAtAMissingPdf()
    {
        const QString pdfPath =
            writePdf(f->dir.path(), "ana.pdf", {"Ana Sousa", "Chemist in Lisbon"});
        QFile pdf(pdfPath);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray pdfBytes = pdf.readAll();
        // Guards the comparison further down, where an empty file would match an empty column.
        QVERIFY(!pdfBytes.isEmpty());
        // The first record names its PDF without an extension and must still find ana.pdf. The
        // second names a file that does not exist, and the error has to repeat that name as
        // written.
        f->writeDataSet(
            "CurriculaData.json",
            "{\"name\":\"Ana\",\"profession\":\"Chemist\",\"email\":\"ana@example.org\","
            "\"summarizedText\":\"S\",\"invitationMail\":\"M\",\"jsonCVData\":\"{\\\"a\\\": 1}\","
            "\"filename\":\"ana\"}\n"
            "{\"name\":\"Bo\",\"profession\":\"Baker\",\"email\":\"bo@example.org\","
            "\"summarizedText\":\"S\",\"invitationMail\":\"M\",\"jsonCVData\":\"{}\","
            "\"filename\":\"bo-missing.docx\"}\n");

        upload(DemoType::curricula);

        QCOMPARE(f->model->statusMessage(),
                 QStringLiteral("Error: Failed to parse line 2: PDF file not found: "
                                "bo-missing.docx"));
        // Raw bytes are fetched here instead of text, because the file column holds the PDF itself
        // and decoding it as text would alter it. Column 3 is the file and column 4 the vector.
        const auto rows = f->database->rows("SELECT name, email, jsonCVData, file, vector "
                                            "FROM curriculums2");
        QVERIFY2(rows, qPrintable(f->database->lastError()));
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->at(0).at(0), QByteArray("Ana"));
        QCOMPARE(rows->at(0).at(3), pdfBytes);
        // The vector is that of the PDF's cleaned text, not of a record field.
        const QString text = QStringLiteral("Ana Sousa Chemist in Lisbon");
        // The two lines of the PDF are joined by one blank, giving 27 characters, so the stored
        // vector has to begin with 27.
        QCOMPARE(f->recordRequests().at(0).jsonBody().value("prompt").toString(), text);
        QCOMPARE(QString::fromUtf8(rows->at(0).at(4)), vectorText(vectorFor(text)));
    }

    void ragEmbedsChunkThenSubChunk()
    {
        // Strict JSON allows no leading zero, yet chapter 03 must arrive as 3. The text "10:05"
        // also has a zero after a colon and has to stay as it is, so any handling of such numbers
        // must leave strings alone.
        f->writeDataSet("RAGData.json",
                        "{\"chapter\": 03, \"chunk\": 12, \"chunkText\": \"Long chunk at 10:05\","
                        " \"language\": 2, \"schunk\": 1, \"schunkText\": \"Sub\"}\n");

        upload(DemoType::rag);

        QCOMPARE(f->model->statusMessage(), QStringLiteral("Successfully uploaded 1 records"));
        const QList<RecordedRequest> requests = f->recordRequests();
        QCOMPARE(requests.size(), 2);
        // The order of the requests decides which vector goes where: the chunk's belongs in
        // vector, the sub-chunk's in vector2. Their first values, 19 and 3, would reveal a swap.
        QCOMPARE(requests.at(0).jsonBody().value("prompt").toString(),
                 QStringLiteral("Long chunk at 10:05"));
        QCOMPARE(requests.at(1).jsonBody().value("prompt").toString(), QStringLiteral("Sub"));
        const auto rows = f->database->textRows("SELECT chapter, chunk, schunk, language, "
                                                "chunkText, vector, schunkText, vector2 FROM rag2");
        QVERIFY2(rows, qPrintable(f->database->lastError()));
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->at(0), (QStringList{"3", "12", "1", "2", "Long chunk at 10:05",
                                           vectorText(vectorFor("Long chunk at 10:05")), "Sub",
                                           vectorText(vectorFor("Sub"))}));
    }

    void embeddingsAreChecked_data()
    {
        QTest::addColumn<DemoType>("type");
        // Counts requests, not records. For quora, request n belongs to record n. For rag each
        // record takes two, so requests 1 and 2 are record 1 and request 4 is the sub-chunk of
        // record 2.
        QTest::addColumn<int>("badRequest");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rowsStored");
        // The scripted server gives 3 values per text; the JSON columns
        // would take any length. Request 0 is the check's test text, and
        // rowsStored -1 means the table was never made.
        QTest::newRow("wrong length") << DemoType::quora << 2 << QByteArray("[1.0, 2.0]")
                                      << "Failed to parse line 2: The embedding has 2 values; "
                                         "expected 3"
                                      << 1;
        // An empty answer to the test text has its own message and stops the run before the table
        // is made. There is no earlier vector whose length could be expected.
        QTest::newRow("empty, the test text")
            << DemoType::quora << 0 << QByteArray("[]")
            << "The embedding server at %1 answered a test text with a vector that cannot be "
               "stored: The embedding server returned an empty embedding (0 values)"
            << -1;
        // By now the test text has set the expected length to 3, so an empty vector is reported as
        // a wrong length. Records 1 and 2 are already stored.
        QTest::newRow("empty, later") << DemoType::quora << 3 << QByteArray("[]")
                                      << "Failed to parse line 3: The embedding has 0 values; "
                                         "expected 3"
                                      << 2;
        // 1e39 is a valid double but lies above the largest float, about 3.4e38, so it becomes
        // infinite when narrowed. The vector has the right length, which leaves this check alone
        // to catch it, and values are counted from 1.
        QTest::newRow("too large for a float")
            << DemoType::quora << 2 << QByteArray("[0.5, 1e39, 1.0]")
            << "Failed to parse line 2: Value 2 of the embedding is not a finite number" << 1;
        // The same check for every data set: here a sub-chunk's vector.
        QTest::newRow("rag sub-chunk") << DemoType::rag << 4 << QByteArray("[1.0, 2.0, 3.0, 4.0]")
                                       << "Failed to parse line 2: The embedding has 4 values; "
                                          "expected 3"
                                       << 1;
    }

    void embeddingsAreChecked()
    {
        QFETCH(DemoType, type);
        QFETCH(int, badRequest);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        QFETCH(int, rowsStored);
        // Both files are written for every row, and the type decides which one is read.
        f->writeDataSet("QuoraData.json", quoraLines(4));
        f->writeDataSet("RAGData.json",
                        "{\"chapter\": 1, \"chunk\": 1, \"chunkText\": \"C1\", \"language\": 1,"
                        " \"schunk\": 1, \"schunkText\": \"S1\"}\n"
                        "{\"chapter\": 1, \"chunk\": 2, \"chunkText\": \"C2\", \"language\": 1,"
                        " \"schunk\": 1, \"schunkText\": \"S2\"}\n");
        // The handler captures the row's values by reference. They outlive the run because upload
        // waits for its end.
        f->ollama.setHandler("POST", "/api/embeddings", [&](const RecordedRequest& request) {
            if (request.routeIndex == badRequest)
                return Response::json(200, "{\"embedding\": " + answer + "}");
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });

        upload(type);

        // Only one row has a %1 to fill. For the others arg returns the text unchanged and Qt
        // merely logs a warning.
        QCOMPARE(f->model->state(),
                 UploadState::error(
                     message.arg(QStringLiteral("127.0.0.1:%1").arg(f->ollamaSettings->port()))));
        const QString table = dataSetTable(type).tableName;
        if (rowsStored < 0) {
            QVERIFY(!f->tableExists(table));
            return;
        }
        const auto rows = f->database->textRows(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        QVERIFY2(rows, qPrintable(f->database->lastError()));
        QCOMPARE(rows->at(0).at(0).toInt(), rowsStored);
    }

    void lockWaitEndsTheRun()
    {
        DatabaseTimeLimits limits;
        // Keeps the test short, and the limit appears in the expected message as "1 second".
        limits.lockWait = std::chrono::seconds(1);
        f->model->setDatabaseTimeLimits(limits);
        f->writeDataSet("QuoraData.json", quoraLines(2));
        QVERIFY(f->database->execute(quoraTable));
        // The fixture's session holds the table, which must exist before it can be locked. The
        // uploader works in a session of its own and therefore has to wait.
        QVERIFY(f->database->execute("LOCK TABLES quora WRITE"));

        upload(DemoType::quora);
        QVERIFY(f->database->execute("UNLOCK TABLES"));

        QCOMPARE(f->model->statusMessage(),
                 QStringLiteral("Error: Gave up after waiting 1 second for a lock held by another "
                                "database session"));
        // Only the check's test text.
        QCOMPARE(f->embeddingRequests().size(), 1);
    }

    void progressWhileARecordIsEmbedded_data()
    {
        QTest::addColumn<DemoType>("type");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("lines");
        // One entry for each embedding request, in order of arrival, so the length of the list
        // also fixes the number of requests.
        QTest::addColumn<QStringList>("shownAtRequests");
        const QString idle = QStringLiteral("Ready to upload data");
        const QString first = QStringLiteral("Uploading 1 of 2...");
        const QString second = QStringLiteral("Uploading 2 of 2...");
        // A question is reported once stored; a CV and a book chunk as soon
        // as decoded, before their slow steps.
        // The first request is the check's test text, before any record.
        QTest::newRow("quora") << DemoType::quora << "QuoraData.json" << quoraLines(2)
                               << QStringList{idle, idle, first};
        // Three requests: the test text while idle, then one for each CV, when its own number is
        // already shown.
        QTest::newRow("curricula")
            << DemoType::curricula << "CurriculaData.json"
            << QByteArray("{\"name\":\"A\",\"profession\":\"P\",\"email\":\"a@example.org\","
                          "\"summarizedText\":\"S\",\"invitationMail\":\"M\",\"jsonCVData\":\"{}\","
                          "\"filename\":\"a\"}\n"
                          "{\"name\":\"B\",\"profession\":\"P\",\"email\":\"b@example.org\","
                          "\"summarizedText\":\"S\",\"invitationMail\":\"M\",\"jsonCVData\":\"{}\","
                          "\"filename\":\"b\"}\n")
            << QStringList{idle, first, second};
        // Five requests: the test text, then chunk and sub-chunk of each record, so every number
        // is seen twice.
        QTest::newRow("rag")
            << DemoType::rag << "RAGData.json"
            << QByteArray("{\"chapter\": 1, \"chunk\": 1, \"chunkText\": \"C1\", \"language\": 1,"
                          " \"schunk\": 1, \"schunkText\": \"S1\"}\n"
                          "{\"chapter\": 1, \"chunk\": 2, \"chunkText\": \"C2\", \"language\": 1,"
                          " \"schunk\": 1, \"schunkText\": \"S2\"}\n")
            << QStringList{idle, first, first, second, second};
    }

    void progressWhileARecordIsEmbedded()
    {
        QFETCH(DemoType, type);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, shownAtRequests);
        // Only the curricula row reads these PDFs. Its records name them "a" and "b".
        writePdf(f->dir.path(), "a.pdf", {"First CV"});
        writePdf(f->dir.path(), "b.pdf", {"Second CV"});
        f->writeDataSet(fileName, lines);
        // What the model shows when each embedding request arrives.
        QStringList shown;
        // Sampling the message inside the handler catches the moment a record is being embedded,
        // because the run cannot go on until it has this answer.
        f->ollama.setHandler("POST", "/api/embeddings", [&](const RecordedRequest& request) {
            shown.append(f->model->statusMessage());
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });

        upload(type);

        QCOMPARE(f->model->statusMessage(), QStringLiteral("Successfully uploaded 2 records"));
        QCOMPARE(shown, shownAtRequests);
    }

    void progressOfTenRecordsInOrder()
    {
        f->writeDataSet("QuoraData.json", quoraLines(10));
        // Rows in the table whenever the state changes.
        QList<qsizetype> rowsAtChange;
        // This second listener counts the rows at every change, next to the fixture's own, which
        // records the states. Both lists therefore have one entry per change.
        QObject::connect(f->model.get(), &UploadViewModel::stateChanged, f->model.get(),
                         [&] { rowsAtChange.append(questions().size()); });

        f->model->startUpload(DemoType::quora);
        // Starting must not announce progress by itself: the first change comes only with the
        // first stored record.
        QCOMPARE(f->model->statusMessage(), QStringLiteral("Ready to upload data"));
        QVERIFY(f->waitForRunEnd());

        QList<UploadState> expected;
        for (int k = 1; k <= 10; ++k)
            expected.append(UploadState::uploading(k, 10));
        expected.append(UploadState::completed(10));
        // The whole list is compared, so a skipped, repeated or swapped report fails as well. Ten
        // records give 11 states, the last one being completion.
        QCOMPARE(f->states, expected);
        // A record is reported once it is stored.
        for (int k = 0; k < 10; ++k)
            QVERIFY2(rowsAtChange.at(k) >= k + 1, qPrintable(QString::number(k)));
    }
};

// Creates the application object whose event loop the waits in these tests keep running.
QTEST_MAIN(UploadPipelineTest)
#include "UploadPipelineTest.moc"
