/*
 * Holds fast uploads, which embed and store records in batches, to the results of exact mode: the
 * same rows, the same end state and the same error for the same line. Some tests go through the
 * view model, while others call the pipeline directly to choose small batches and the number of
 * requests in flight. Answers withheld by the scripted server freeze a run at a known point, where
 * the test counts requests, cancels or locks the table. Callbacks in the upload context collect
 * progress and stored records in members that are cleared before a test.
 */
#include "UploadFixture.h"
#include "database/MySQLUploader.h"
#include "support/PdfFixtures.h"
#include "workflow/UploadPipeline.h"

#include <QJsonArray>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

// Registers the type so that it can be a column of the test data.
Q_DECLARE_METATYPE(talvessa::DemoType)

namespace {

// The answer either endpoint of the scripted server gives `request`.
Response answerFor(const RecordedRequest& request)
{
    // The two endpoints answer in different shapes, a list of vectors or a single one, so the path
    // decides how the answer is built.
    if (request.path == "/api/embed")
        return batchEmbeddingAnswer(request);
    return Response::json(200, embeddingAnswer(request.jsonBody().value("prompt").toString()));
}

// The texts a request carries, from either endpoint.
QStringList textsOf(const RecordedRequest& request)
{
    // One endpoint carries a single text under "prompt", the other a list under "input". Both come
    // back as a list, so callers can count and compare texts without looking at the path.
    const QJsonObject body = request.jsonBody();
    if (request.path == "/api/embeddings")
        return {body.value(QStringLiteral("prompt")).toString()};
    QStringList texts;
    for (const QJsonValue& text : body.value(QStringLiteral("input")).toArray())
        texts.append(text.toString());
    return texts;
}

// The name doubles as the file name without its extension, which is how a record finds the PDF a
// test writes for it. The CV data is JSON inside a JSON string, hence the second level of
// escaping.
QByteArray curriculaLine(const QByteArray& name)
{
    return "{\"name\":\"" + name + "\",\"profession\":\"P\",\"email\":\"" + name
           + "@example.org\",\"summarizedText\":\"S\",\"invitationMail\":\"M\","
             "\"jsonCVData\":\"{\\\"n\\\": 1}\",\"filename\":\""
           + name + "\"}\n";
}

// A record holds two texts to embed, chunkText and schunkText. The chapter is written with a
// leading zero, as in 01, which strict JSON does not allow, so the upload has to cope with such
// lines to succeed.
QByteArray ragLines(int count)
{
    QByteArray lines;
    for (int n = 1; n <= count; ++n) {
        const QByteArray number = QByteArray::number(n);
        lines += "{\"chapter\": 0" + number + ", \"chunk\": " + number + ", \"chunkText\": \"Chunk "
                 + number + " text\", \"language\": 1, \"schunk\": 2, \"schunkText\": \"Sub "
                 + number + "\"}\n";
    }
    return lines;
}

} // namespace

// Uploads in fast mode against the test database and the scripted embedding
// server: what ends up in the table, how many requests are under way, and
// where a cancelled or failed run leaves the table.
class FastUploadPipelineTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<UploadFixture> f;
    // Filled by the callbacks from context(), in the order the pipeline reports: pairs of the
    // current line and the total.
    QList<std::pair<qint64, qint64>> m_progress;
    qint64 m_stored = 0;

    // Builds the input of a direct pipeline run. The callbacks capture this object and the
    // settings are passed as a plain pointer, so a run must have ended before cleanup() destroys
    // the fixture. Callbacks left empty are ones the pipeline has to do without.
    UploadContext context(UploadMode mode, FastUploadOptions options,
                          CancellationToken cancellation = {})
    {
        UploadContext context{
            .resources = ResourceBundle(f->dir.path()),
            .uploader = f->model->mysqlUploader(),
            .ollamaSettings = f->ollamaSettings.get(),
            .progress =
                [this](qint64 current, qint64 total) {
                    m_progress.append({current, total});
                },
            .recordStored = [this] { ++m_stored; },
            .tableEmptied = {},
            .cancellation = std::move(cancellation),
            .mode = mode,
            .fast = options,
            .resume = false,
            .resumedAfter = {},
            .notice = {},
            .batchNote = {},
            .replace = ReplaceMode::clear,
            .fillsBeside = {},
            .embeddingServers = {},
            .serversInUse = {},
        };
        return context;
    }

    // A failed query comes back as a list holding its error text, so a comparison with the
    // expected questions fails and shows the cause.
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

    QList<QStringList> tableRows(const QString& table)
    {
        // All columns are read, so a comparison between the modes also covers the vectors and the
        // fields that are copied without being embedded.
        const auto rows = f->database->textRows(QStringLiteral("SELECT * FROM ") + table);
        if (!rows)
            return {{QStringLiteral("query failed: ") + f->database->lastError()}};
        return *rows;
    }

    void uploadThroughTheModel(DemoType type)
    {
        // The reset comes before the list is cleared, so a state it may announce does not count as
        // part of the new run.
        f->model->reset();
        f->states.clear();
        f->model->startUpload(type);
        QVERIFY(f->model->isRunActive());
        QVERIFY(f->waitForRunEnd());
    }

    // Answers the held requests (indexes in `held`) oldest first, each as
    // the server would have, until the run ends; returns the most requests
    // that were under way at once.
    qsizetype answerHeldRequests(const QCoro::Task<TaskOutcome<UploadState>>& run,
                                 const QList<qsizetype>& held)
    {
        // `held` refers to the caller's list, which the server's handler keeps extending while the
        // waits below let events run. It keeps answered requests too, so its size less `answered`
        // is the number still open.
        qsizetype answered = 0;
        qsizetype mostUnderWay = 0;
        while (!run.isReady()) {
            if (answered < held.size()) {
                // Give the run a moment to send whatever more it would send now.
                QTest::qWait(50);
                // The count is taken just before an answer, when the run has sent what it may.
                // With a limit of 2, two held and none answered give 2; after one answer a third
                // request arrives, and 3 - 1 gives 2 again.
                mostUnderWay = std::max(mostUnderWay, held.size() - answered);
                const RecordedRequest oldest = f->ollama.requests().at(held.at(answered));
                f->ollama.respond(oldest.index, answerFor(oldest));
                ++answered;
            } else {
                // Nothing is open at this point, so either the run is about to end or it will send
                // another request. The time limit keeps a stalled run from blocking the test for
                // good.
                if (!QTest::qWaitFor([&] { return run.isReady() || held.size() > answered; },
                                     10000))
                    break; // stuck: the caller's checks report it
            }
        }
        return mostUnderWay;
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<UploadFixture>();
        const QString problem = f->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Batches are answered at once by default. Tests that need a held or refused batch replace
        // this handler.
        f->ollama.setHandler("POST", "/api/embed", batchEmbeddingAnswer);
        f->model->mysqlUploader()->setLineSink([](const QString&) {});
        m_progress.clear();
        m_stored = 0;
    }

    void cleanup() { f.reset(); }

    void sameTableAsExactMode_data()
    {
        QTest::addColumn<DemoType>("type");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QList<int>>("progress");
        QTest::addColumn<int>("requests");
        // The last column counts requests of at most 32 texts. Here 70 questions make batches of
        // 32, 32 and 6, hence three. Of the 40 rag records, the first 32 carry 64 texts in two
        // requests and the other 8 carry 16 texts in one, again three.
        QTest::newRow("quora, three batches")
            << DemoType::quora << "QuoraData.json" << quoraLines(70) << "quora"
            << QList<int>{32, 64, 70} << 3;
        // 64 texts a batch: two requests each.
        QTest::newRow("rag, two texts a record")
            << DemoType::rag << "RAGData.json" << ragLines(40) << "rag2" << QList<int>{32, 40} << 3;
        QTest::newRow("curricula, PDF texts")
            << DemoType::curricula << "CurriculaData.json"
            << curriculaLine("ana") + curriculaLine("bo") + curriculaLine("cy") << "curriculums2"
            << QList<int>{3} << 1;
    }

    void sameTableAsExactMode()
    {
        QFETCH(DemoType, type);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, lines);
        QFETCH(QString, table);
        QFETCH(QList<int>, progress);
        QFETCH(int, requests);
        writePdf(f->dir.path(), "ana.pdf", {"Ana Sousa", "Chemist in Lisbon"});
        writePdf(f->dir.path(), "bo.pdf", {"Bo Berg, baker"});
        // This text contains a character outside ASCII, so the comparison of the two tables also
        // covers how such text is read from a PDF.
        writePdf(f->dir.path(), "cy.pdf", {"Cy \xEF\xAC\x81ne"});
        f->writeDataSet(fileName, lines);

        uploadThroughTheModel(type);
        const UploadState exactEnd = f->model->state();
        const QList<QStringList> exactRows = tableRows(table);
        // Remembers where the exact run's requests end, so the fast run's can be picked out of the
        // server's single growing list.
        const qsizetype exactRequests = f->ollama.requests().size();
        QVERIFY2(exactEnd.kind() == UploadState::Kind::completed,
                 qPrintable(exactEnd.statusMessage()));

        // The second run refills the same table with the same file, so a difference found below
        // comes from the mode.
        f->mySQLSettings->setUploadMode(UploadMode::fast);
        uploadThroughTheModel(type);

        QCOMPARE(f->model->state(), exactEnd);
        QCOMPARE(tableRows(table), exactRows);
        // One state per stored batch, with its last line.
        QList<UploadState> expected;
        for (int line : progress)
            expected.append(UploadState::uploading(line, exactEnd.count()));
        expected.append(exactEnd);
        QCOMPARE(f->states, expected);
        const QList<RecordedRequest> fast = f->recordRequests(exactRequests);
        QCOMPARE(fast.size(), requests);
        for (const RecordedRequest& request : fast) {
            QCOMPARE(request.path, QByteArray("/api/embed"));
            // The limit concerns texts, not records: a rag batch of 32 records has to be split
            // because it carries 64 texts.
            QVERIFY(textsOf(request).size() <= 32);
        }
    }

    void pdfsOfSeveralBatchesAtOnce()
    {
        QByteArray lines;
        for (const char* name : {"ana", "bo", "cy", "di", "ed", "flo"}) {
            writePdf(f->dir.path(), QString::fromLatin1(name) + ".pdf",
                     {QStringLiteral("CV of %1").arg(QString::fromLatin1(name)), "Page two"});
            lines += curriculaLine(name);
        }
        f->writeDataSet("CurriculaData.json", lines);
        // One record a batch and two requests in flight let several PDFs be read at the same time.
        // The model offers this test no such batch size, so the pipeline is called directly.
        const FastUploadOptions oneEach{.batchSize = 1, .requestsInFlight = 2};

        const UploadState exact =
            runTask(performUpload(DemoType::curricula, context(UploadMode::exact, oneEach)));
        const QList<QStringList> exactRows = tableRows("curriculums2");
        // Each record its own batch: their PDFs are read on worker threads side by side.
        const UploadState fast =
            runTask(performUpload(DemoType::curricula, context(UploadMode::fast, oneEach)));

        // Checked against a fixed result before the comparison with exact mode, since two runs
        // failing alike would also be equal.
        QCOMPARE(fast, UploadState::completed(6));
        QCOMPARE(fast, exact);
        QCOMPARE(tableRows("curriculums2"), exactRows);
    }

    void requestsUnderWay_data()
    {
        QTest::addColumn<bool>("serverHasApiEmbed");
        QTest::addColumn<int>("requestsInFlight");
        QTest::newRow("api/embed, two") << true << 2;
        QTest::newRow("api/embed, three") << true << 3;
        // api/embed answers 404: the texts go one by one, as many at once.
        QTest::newRow("api/embeddings after 404, two") << false << 2;
    }

    void requestsUnderWay()
    {
        QFETCH(bool, serverHasApiEmbed);
        QFETCH(int, requestsInFlight);
        f->writeDataSet("QuoraData.json", quoraLines(12));
        QList<qsizetype> held;
        // Records the request and leaves it open; answerHeldRequests() answers it later by this
        // index. The list is captured by reference and outlives the run, which is awaited in this
        // function.
        const auto hold = [&held](const RecordedRequest& request) {
            held.append(request.index);
            return Response::hold();
        };
        f->ollama.setHandler("POST", "/api/embeddings", hold);
        if (serverHasApiEmbed)
            f->ollama.setHandler("POST", "/api/embed", hold);
        else
            f->ollama.setResponse("POST", "/api/embed", Response::json(404, "404 page not found"));

        // Twelve questions in batches of two make six batches, more than either limit, so the
        // limit is what holds requests back. The run is not awaited here, because its answers have
        // to be given while it is going on.
        auto run = captureOutcome(performUpload(
            DemoType::quora,
            context(UploadMode::fast, {.batchSize = 2, .requestsInFlight = requestsInFlight})));
        const qsizetype mostUnderWay = answerHeldRequests(run, held);
        const auto outcome = runTask(std::move(run));

        QCOMPARE(outcome.value, std::optional<UploadState>(UploadState::completed(12)));
        // Equality checks both directions: the run may not exceed the limit, and it has to make
        // full use of it.
        QCOMPARE(mostUnderWay, qsizetype(requestsInFlight));
        QCOMPARE(questions(), questionsUpTo(12));
        // Every text was embedded once, through the endpoint the server has.
        // api/embed was asked only until its first refusal came back.
        QStringList texts;
        qsizetype refused = 0;
        for (const RecordedRequest& request : f->recordRequests()) {
            if (!serverHasApiEmbed && request.path == "/api/embed") {
                // Only until the first refusal came back.
                QCOMPARE(request.routeIndex, refused);
                ++refused;
                continue;
            }
            QCOMPARE(request.path,
                     serverHasApiEmbed ? QByteArray("/api/embed") : QByteArray("/api/embeddings"));
            texts.append(textsOf(request));
        }
        QCOMPARE(texts.size(), 12);
        // Requests in flight together may arrive in a different order than the lines of the file.
        // Sorting both lists checks that no text is missing or sent twice.
        texts.sort();
        QStringList expected = questionsUpTo(12);
        expected.sort();
        QCOMPARE(texts, expected);
        // Requests already on their way when the first refusal arrives are refused as well, so up
        // to the number in flight is allowed.
        QVERIFY(refused <= requestsInFlight);
        QCOMPARE(refused > 0, !serverHasApiEmbed);
    }

    void cancelWhileABatchIsEmbedded()
    {
        f->writeDataSet("QuoraData.json", quoraLines(30));
        // Batches of three: the request of the third (lines 7-9) never gets an answer.
        f->ollama.setHandler("POST", "/api/embed", [](const RecordedRequest& request) {
            if (textsOf(request).contains(QStringLiteral("Question 7")))
                return Response::hold();
            return batchEmbeddingAnswer(request);
        });
        CancellationToken cancellation;
        auto run = captureOutcome(performUpload(
            DemoType::quora,
            context(UploadMode::fast, {.batchSize = 3, .requestsInFlight = 2}, cancellation)));
        // Reads the server's list at the moment of the call, since it grows while the test waits.
        const auto sentTexts = [this] {
            QStringList sent;
            for (const RecordedRequest& request : f->ollama.requests())
                sent.append(textsOf(request));
            return sent;
        };
        // Both conditions are needed before the cancel: two batches are stored, and the third has
        // been sent and cannot finish. Cancelling earlier would leave the number of rows open.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_progress.contains({6, 30})
                       && sentTexts().contains(QStringLiteral("Question 7"));
            },
            30000));

        cancellation.cancel();
        const auto outcome = runTask(std::move(run));

        // A cancelled run ends as idle and not as an error, and the rows stored before the cancel
        // stay.
        QCOMPARE(outcome.value, std::optional<UploadState>(UploadState::idle()));
        QCOMPARE(questions(), questionsUpTo(6));
        QCOMPARE(m_progress, (QList<std::pair<qint64, qint64>>{{3, 30}, {6, 30}}));
        // What an interrupted command line reports as uploaded.
        QCOMPARE(m_stored, 6);
        // Work runs at most four batches ahead of the batch to store next.
        const QStringList sent = sentTexts();
        for (int n = 19; n <= 30; ++n)
            QVERIFY2(!sent.contains(QStringLiteral("Question %1").arg(n)),
                     qPrintable(QString::number(n)));
    }

    void cancelWhileABatchIsStored()
    {
        QVERIFY(f->database->execute("CREATE TABLE quora (question TEXT, vector JSON)"));
        f->writeDataSet("QuoraData.json", quoraLines(7));
        // The second batch waits for the test's lock on the table.
        f->ollama.setHandler("POST", "/api/embed", [](const RecordedRequest& request) {
            if (textsOf(request).contains(QStringLiteral("Question 4")))
                return Response::hold();
            return batchEmbeddingAnswer(request);
        });
        CancellationToken cancellation;
        auto run = captureOutcome(performUpload(
            DemoType::quora,
            context(UploadMode::fast, {.batchSize = 3, .requestsInFlight = 2}, cancellation)));
        std::optional<RecordedRequest> held;
        // The lock below may be taken only when the first batch is in the table and the second
        // still waits for its embedding. An earlier lock would stop the first batch too.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const RecordedRequest& request : f->ollama.requests()) {
                    if (textsOf(request).contains(QStringLiteral("Question 4")))
                        held = request;
                }
                return held && m_progress.contains({3, 7});
            },
            30000));
        // The lock belongs to the test's own connection, so the run's insert has to wait while the
        // test can go on querying.
        QVERIFY(f->database->execute("LOCK TABLES quora WRITE"));
        QVERIFY(f->ollama.respond(held->index, batchEmbeddingAnswer(*held)));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Asks the server whether a session is waiting for the table. This makes sure that
                // the cancel meets an insert already under way and not one still to be sent.
                const auto rows =
                    f->database->textRows("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                          "WHERE STATE LIKE 'Waiting for table metadata lock'");
                return rows && rows->at(0).at(0) != u"0";
            },
            30000));

        // The cancel comes first and the unlock second, so the insert is still blocked when the
        // token changes and can then finish or be given up.
        cancellation.cancel();
        QVERIFY(f->database->execute("UNLOCK TABLES"));
        const auto outcome = runTask(std::move(run));

        QCOMPARE(outcome.value, std::optional<UploadState>(UploadState::idle()));
        // The batch under way goes in whole, or not at all; nothing after it.
        const QStringList stored = questions();
        QVERIFY2(stored == questionsUpTo(3) || stored == questionsUpTo(6),
                 qPrintable(stored.join(", ")));
        // Whichever way the insert went, the count reported to the caller must agree with the
        // table: 3 or 6.
        QCOMPARE(m_stored, stored.size());
    }

    void failureNamesItsLineAsExactModeDoes_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("shortVector");
        const QByteArray seventh = "{\"question\": \"Question 7 is longer than the column\"}\n";
        const QByteArray around = quoraLines(6);
        const QByteArray after = quoraLines(3, 8);
        QTest::newRow("embedding refused")
            << quoraLines(10) << QString()
            << "Failed to parse line 7: Ollama error: {\"error\":\"cannot embed\"}" << false;
        QTest::newRow("vector of another length")
            << quoraLines(10) << QString() << "Failed to parse line 7: " << true;
        QTest::newRow("broken line")
            << around + "{\"question\": \n" + after << QString()
            << "Failed to parse line 7: Invalid JSON at character " << false;
        QTest::newRow("row refused by the database")
            << around + seventh + after << "CREATE TABLE quora (question VARCHAR(12), vector JSON)"
            << "Failed to parse line 7: Data too long for column 'question' at row 1" << false;
    }

    void failureNamesItsLineAsExactModeDoes()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, table);
        QFETCH(QString, message);
        QFETCH(bool, shortVector);
        // Just one row brings its own table, narrow enough to refuse a question. In the others the
        // upload has to create the table itself.
        if (!table.isEmpty())
            QVERIFY(f->database->execute(table));
        f->writeDataSet("QuoraData.json", lines);
        // Both endpoints refuse the seventh question alike, or both give it
        // a vector one value short of the others.
        const QByteArray refusal = "{\"error\":\"cannot embed\"}";
        // Captures by reference, which holds because both runs are awaited before this function
        // returns.
        const auto seventhAnswer = [&](const RecordedRequest& request) {
            if (!shortVector)
                return Response::json(500, refusal);
            QJsonArray vectors;
            for (const QString& text : textsOf(request)) {
                QJsonArray values;
                // One value is taken off for question 7 alone. Other texts in the same batch keep
                // their full length, so the error has to be pinned to one line of the batch.
                const qsizetype length = vectorFor(text).size() - (text == u"Question 7" ? 1 : 0);
                for (qsizetype index = 0; index < length; ++index)
                    values.append(double(vectorFor(text).at(index)));
                vectors.append(values);
            }
            if (request.path == "/api/embeddings")
                return Response::json(200, QJsonDocument(QJsonObject{{"embedding", vectors.at(0)}})
                                               .toJson(QJsonDocument::Compact));
            return Response::json(
                200,
                QJsonDocument(QJsonObject{{"embeddings", vectors}}).toJson(QJsonDocument::Compact));
        };
        // The match is on the whole text. The longer question of the database row is therefore not
        // caught here and gets a normal answer, leaving the failure to the column.
        f->ollama.setHandler("POST", "/api/embed", [&](const RecordedRequest& request) {
            if (textsOf(request).contains(QStringLiteral("Question 7")))
                return seventhAnswer(request);
            return batchEmbeddingAnswer(request);
        });
        f->ollama.setHandler("POST", "/api/embeddings", [&](const RecordedRequest& request) {
            if (textsOf(request).contains(QStringLiteral("Question 7")))
                return seventhAnswer(request);
            return answerFor(request);
        });

        const UploadState exact = runTask(performUpload(
            DemoType::quora, context(UploadMode::exact, {.batchSize = 4, .requestsInFlight = 2})));
        const QStringList exactRows = questions();
        const qsizetype exactRequests = f->ollama.requests().size();
        const UploadState fast = runTask(performUpload(
            DemoType::quora, context(UploadMode::fast, {.batchSize = 4, .requestsInFlight = 2})));

        QCOMPARE(fast.kind(), UploadState::Kind::error);
        // Fixed texts are compared by their beginning, because some rows give just the constant
        // part of the message. The full text is covered by the comparison with exact mode.
        QVERIFY2(fast.message().startsWith(message), qPrintable(fast.message()));
        QCOMPARE(fast, exact);
        QCOMPARE(questions(), questionsUpTo(6));
        QCOMPARE(questions(), exactRows);
        // A refused request is asked again text by text, up to the failing text.
        QStringList oneByOne;
        // Requests with a single text mark the second attempt. After the refusal of questions 5 to
        // 8, numbers 5, 6 and 7 are sent alone and question 8 no longer is.
        for (const RecordedRequest& request : f->recordRequests(exactRequests)) {
            if (textsOf(request).size() == 1)
                oneByOne.append(textsOf(request));
        }
        // In the other rows the server refuses no batch, so nothing may be asked again text by
        // text.
        if (QString(QTest::currentDataTag()) == u"embedding refused")
            QCOMPARE(oneByOne, (QStringList{"Question 5", "Question 6", "Question 7"}));
        else
            QCOMPARE(oneByOne, QStringList());
    }
};

QTEST_MAIN(FastUploadPipelineTest)
#include "FastUploadPipelineTest.moc"
