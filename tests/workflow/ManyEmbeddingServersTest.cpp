/*
 * Runs uploads against three HTTP servers on loopback and checks what reached the table, how many
 * requests each server recorded, and what the run reported about its pool. The servers are
 * scripted before a run starts, with answers that are prompt, delayed, held back or failing, and a
 * data set is written for it to upload. Most tests hand performUpload a context whose callbacks
 * fill two member lists; one goes through the view model and watches its signal instead. Fixture
 * and servers are rebuilt for every test, so counts and lists start from nothing.
 */
#include "database/MySQLUploader.h"
#include "support/DataSetLines.h"
#include "support/TaskHelpers.h"
#include "workflow/UploadFixture.h"
#include "workflow/UploadPipeline.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace talvessa;
using namespace talvessa::test;

namespace {

// A model list that offers test-embed with `digest`.
Response modelList(const QString& digest)
{
    // The listed name carries the tag ":latest", while the run's own messages speak of plain
    // "test-embed"; the two have to match for a server to be accepted.
    const QJsonObject model{{QStringLiteral("name"), QStringLiteral("test-embed:latest")},
                            {QStringLiteral("digest"), digest}};
    return Response::json(200,
                          QJsonDocument(QJsonObject{{QStringLiteral("models"), QJsonArray{model}}})
                              .toJson(QJsonDocument::Compact));
}

// Counts what was received, not what was answered: requests held back or failed are included.
// Model list requests go to another path and stay out.
qsizetype embedRequests(const TestHttpServer& server)
{
    // Both iterators below must come from one list, so the result is kept in a local instead of
    // being asked for twice.
    const QList<RecordedRequest> requests = server.requests();
    return std::count_if(requests.begin(), requests.end(), [](const RecordedRequest& request) {
        return request.path == "/api/embed";
    });
}

} // namespace

// Fast uploads over several embedding servers on loopback: the first is the
// fixture's, the others are listed in ollama_extra_servers.
class ManyEmbeddingServersTest : public QObject {
    Q_OBJECT

private:
    // Owns the first server, the database, the settings and the view model that context() borrows
    // from, so it has to outlive every run.
    std::unique_ptr<UploadFixture> f;
    // Held by pointer so that a test can destroy a server in the middle of a run. From then on the
    // pointer is null and servers() must not be dereferenced for it.
    std::unique_ptr<TestHttpServer> m_second;
    std::unique_ptr<TestHttpServer> m_third;
    // Filled only by runs that use context(); a run started through the view model leaves it and
    // m_inUse empty.
    QStringList m_notices;
    // Each report as (in use, all), in order of arrival. Losing one server of three gives {3, 3}
    // and then {2, 3}.
    QList<std::pair<int, int>> m_inUse;

    QList<TestHttpServer*> servers() { return {&f->ollama, m_second.get(), m_third.get()}; }

    // One request in flight per server is the default here, and a table already filled is to be
    // cleared. The callbacks capture this and the pointers are borrowed from f, so a run must end
    // before cleanup.
    UploadContext context(qsizetype batchSize)
    {
        return UploadContext{
            .resources = ResourceBundle(f->dir.path()),
            .uploader = f->model->mysqlUploader(),
            .ollamaSettings = f->ollamaSettings.get(),
            .progress = [](qint64, qint64) {},
            .recordStored = {},
            .tableEmptied = {},
            .cancellation = {},
            .mode = UploadMode::fast,
            .fast = FastUploadOptions{.batchSize = batchSize, .requestsInFlight = 1},
            .resume = false,
            .resumedAfter = {},
            .notice = [this](const QString& line) { m_notices.append(line); },
            .batchNote = {},
            .replace = ReplaceMode::clear,
            .fillsBeside = {},
            .embeddingServers = {},
            .serversInUse =
                [this](int inUse, int all) {
                    m_inUse.append({inUse, all});
                },
        };
    }

    // Every server answers api/embed after `delay`, and lists the model
    // with the same digest.
    void answerEverywhere(std::chrono::milliseconds delay)
    {
        // The equal digest is what admits the extra servers: a run with a differing one ends in an
        // error before anything is uploaded.
        for (TestHttpServer* server : servers()) {
            server->setResponse("GET", "/api/tags", modelList(QStringLiteral("sha256:1111")));
            // The delay is captured by value because the handler is called long after this method
            // has returned.
            server->setHandler("POST", "/api/embed", [delay](const RecordedRequest& request) {
                Response response = batchEmbeddingAnswer(request);
                response.delay = delay;
                return response;
            });
        }
    }

    // Needs a live server, since the port is read from it. Tests that kill a server take its
    // address beforehand.
    QString address(const TestHttpServer& server)
    {
        return QStringLiteral("127.0.0.1:%1").arg(server.port());
    }

    QStringList storedQuestions()
    {
        const auto rows = f->database->textRows(QStringLiteral("SELECT question FROM quora"));
        // A failed query yields one line with the error, so a comparison fails with the reason
        // shown and cannot mistake the failure for an empty table.
        if (!rows)
            return {QStringLiteral("query failed: ") + f->database->lastError()};
        QStringList texts;
        for (const QStringList& row : *rows)
            texts.append(row.at(0));
        return texts;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row.
    void init()
    {
        f = std::make_unique<UploadFixture>();
        const QString problem = f->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        f->model->mysqlUploader()->setLineSink([](const QString&) {});
        m_second = std::make_unique<TestHttpServer>();
        m_third = std::make_unique<TestHttpServer>();
        // The ports are known only once the servers exist, so the setting is written after they
        // are created. Tests that need another list replace the whole setting.
        f->ollamaSettings->setExtraServers(
            QStringLiteral("%1, %2").arg(address(*m_second), address(*m_third)));
        m_notices.clear();
        m_inUse.clear();
    }

    void cleanup()
    {
        // The fixture goes last, after the extra servers. A server that a test has already
        // destroyed is a null pointer here, and resetting that does nothing.
        m_second.reset();
        m_third.reset();
        f.reset();
    }

    void batchesSpreadAndRowsKeepFileOrder()
    {
        // With one request allowed per server, the delay keeps a server occupied long enough for
        // the following batches to go to the others.
        answerEverywhere(std::chrono::milliseconds(5));
        f->writeDataSet("QuoraData.json", quoraLines(120));

        const UploadState end = runTask(performUpload(DemoType::quora, context(4)));

        QCOMPARE(end, UploadState::completed(120));
        QCOMPARE(storedQuestions(), questionsUpTo(120));
        // 30 batches of 4: every server took some of them, none took all.
        qsizetype all = 0;
        for (TestHttpServer* server : servers()) {
            const qsizetype taken = embedRequests(*server);
            QVERIFY2(taken > 0 && taken < 30, qPrintable(address(*server)));
            all += taken;
        }
        // The sum shows that no batch was sent twice: 120 records in batches of 4 need exactly 30
        // requests.
        QCOMPARE(all, 30);
        // One report at the start and none after it, because the pool did not change.
        QCOMPARE(m_inUse, (QList<std::pair<int, int>>{{3, 3}}));
        QVERIFY(m_notices.isEmpty());
    }

    void eachServerHoldsItsOwnNumberOfRequests()
    {
        // Held answers make requests pile up, so the number each server has recorded equals the
        // room it was given.
        for (TestHttpServer* server : servers()) {
            server->setResponse("GET", "/api/tags", modelList(QStringLiteral("sha256:1111")));
            server->setResponse("POST", "/api/embed", Response::hold());
        }
        // The "*3" gives the second server a limit of its own; the third has none and takes the
        // context's value, set to 2 below.
        f->ollamaSettings->setExtraServers(
            QStringLiteral("%1*3 %2").arg(address(*m_second), address(*m_third)));
        // 40 records make 10 batches, more than the 7 places, so it is the limits that stop the
        // sending and not the end of the data.
        f->writeDataSet("QuoraData.json", quoraLines(40));
        UploadContext held = context(4);
        held.fast.requestsInFlight = 2; // the first server's, and the default
        // The run is kept as a task so that the test can look at the servers while it is still
        // going on.
        QCoro::Task<TaskOutcome<UploadState>> run =
            captureOutcome(performUpload(DemoType::quora, held));

        // 2 + 3 + 2 requests fill every server's room; then nothing more goes out.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return embedRequests(f->ollama) + embedRequests(*m_second) + embedRequests(*m_third)
                       == 7;
            },
            10000));
        // Reaching 7 does not prove that it stops there; the pause gives an eighth request time to
        // turn up in the counts.
        QTest::qWait(100);
        QCOMPARE(embedRequests(f->ollama), 2);
        QCOMPARE(embedRequests(*m_second), 3);
        QCOMPARE(embedRequests(*m_third), 2);

        // Answering frees room; the run then goes on to its end.
        for (TestHttpServer* server : servers())
            server->setHandler("POST", "/api/embed", batchEmbeddingAnswer);
        // The handlers were replaced first: the 3 remaining batches go out as soon as places are
        // free, and would be held as well under the old response.
        for (TestHttpServer* server : servers())
            for (const RecordedRequest& request : server->requests())
                if (request.path == "/api/embed")
                    server->respond(request.index, batchEmbeddingAnswer(request));
        const TaskOutcome<UploadState> outcome = runTask(std::move(run));
        QCOMPARE(*outcome.value, UploadState::completed(40));
        QCOMPARE(storedQuestions(), questionsUpTo(40));
    }

    void serverWithoutTheSameModelIsRefused_data()
    {
        QTest::addColumn<QString>("third");
        QTest::addColumn<QString>("words");
        QTest::newRow("other digest") << "digest"
                                      << "with digest 2222, but";
        QTest::newRow("model missing") << "missing"
                                       << "does not offer the model \"test-embed\"";
        QTest::newRow("unreachable") << "closed"
                                     << "Could not reach the embedding server at";
    }

    // The first upload succeeds with all three servers alike. Then the third is spoiled, and the
    // second upload must fail with a message naming its address.
    void serverWithoutTheSameModelIsRefused()
    {
        QFETCH(QString, third);
        QFETCH(QString, words);
        answerEverywhere(std::chrono::milliseconds(0));
        // A table filled before: it must stay as it is.
        f->writeDataSet("QuoraData.json", quoraLines(3));
        QCOMPARE(runTask(performUpload(DemoType::quora, context(4))), UploadState::completed(3));
        QString thirdAddress = address(*m_third);
        if (third == QLatin1String("digest")) {
            m_third->setResponse("GET", "/api/tags", modelList(QStringLiteral("sha256:2222")));
        } else if (third == QLatin1String("missing")) {
            m_third->setResponse("GET", "/api/tags",
                                 Response::json(200, R"({"models":[{"name":"other:latest"}]})"));
        } else {
            thirdAddress = QStringLiteral("127.0.0.1:%1").arg(closedPort());
            // The setting is replaced as a whole, so the good second server has to be listed again
            // beside the closed port.
            f->ollamaSettings->setExtraServers(address(*m_second) + u' ' + thirdAddress);
        }
        // Ten lines against the three already stored: if the refused run had cleared or filled the
        // table, the last comparison would show it.
        f->writeDataSet("QuoraData.json", quoraLines(10, 100));

        const UploadState end = runTask(performUpload(DemoType::quora, context(4)));

        QCOMPARE(end.kind(), UploadState::Kind::error);
        QVERIFY2(end.message().contains(thirdAddress), qPrintable(end.message()));
        QVERIFY2(end.message().contains(words), qPrintable(end.message()));
        // The context asks for the table to be cleared, so unchanged rows mean that the servers
        // are checked before the table is touched.
        QCOMPARE(storedQuestions(), questionsUpTo(3));
    }

    // A server that takes the model list request and never answers does not
    // keep a cancelled run alive for its time limit.
    void cancelWhileAServerKeepsItsModelListBack()
    {
        answerEverywhere(std::chrono::milliseconds(0));
        f->writeDataSet("QuoraData.json", quoraLines(3));
        QCOMPARE(runTask(performUpload(DemoType::quora, context(4))), UploadState::completed(3));
        m_third->setResponse("GET", "/api/tags", Response::hold());
        const auto listRequests = [this] {
            const QList<RecordedRequest> requests = m_third->requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const RecordedRequest& r) { return r.path == "/api/tags"; });
        };
        // The first upload already asked for the list, so the wait below looks for one request
        // more than this count.
        const qsizetype listedBefore = listRequests();
        f->writeDataSet("QuoraData.json", quoraLines(10, 100));
        UploadContext cancellable = context(4);
        CancellationToken cancellation;
        // The token has to be in the context before the run starts. The local one is cancelled
        // later and must reach the run through this assignment.
        cancellable.cancellation = cancellation;
        QCoro::Task<TaskOutcome<UploadState>> run =
            captureOutcome(performUpload(DemoType::quora, cancellable));
        // Cancelling before the list request is out would miss the case; the run has to be waiting
        // on the silent server.
        QTRY_VERIFY_WITH_TIMEOUT(listRequests() == listedBefore + 1, 10000);

        QElapsedTimer clock;
        clock.start();
        cancellation.cancel();
        // The 20 seconds only bound the wait, so that a slow cancellation fails on the stricter 5
        // second check below.
        const TaskOutcome<UploadState> outcome = runTask(std::move(run), std::chrono::seconds(20));

        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // A cancelled run ends as idle and not as an error, and the three earlier rows are still
        // there.
        QCOMPARE(*outcome.value, UploadState::idle());
        QCOMPARE(storedQuestions(), questionsUpTo(3));
    }

    void failingServerLeavesThePool_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("killed while it works") << "killed";
        QTest::newRow("answers 500") << "500";
    }

    // One server drops out after two good batches. The run must still complete, with a single
    // notice and a single change in the number of servers.
    void failingServerLeavesThePool()
    {
        QFETCH(QString, failure);
        answerEverywhere(std::chrono::milliseconds(5));
        // Taken now because m_second is null by the time the notice is checked in the "killed"
        // case.
        const QString lost = address(*m_second);
        // Its third request is the one it fails; the two before were answered.
        m_second->setHandler("POST", "/api/embed", [&](const RecordedRequest& request) {
            // routeIndex counts from 0, so requests 0 and 1 are answered and request 2 is the
            // first to fail.
            if (request.routeIndex < 2)
                return batchEmbeddingAnswer(request);
            if (failure == QLatin1String("500"))
                return Response::json(500, R"({"error":"out of memory"})");
            // Destroying the server here would destroy the handler while it runs. The timer puts
            // that off until control is back in the event loop, and the held response leaves the
            // request open until then.
            QTimer::singleShot(0, this, [this] { m_second.reset(); });
            return Response::hold();
        });
        f->writeDataSet("QuoraData.json", quoraLines(120));

        const UploadState end = runTask(performUpload(DemoType::quora, context(4)));

        QCOMPARE(end, UploadState::completed(120));
        // Every row once, in file order: the failed batch went elsewhere.
        QCOMPARE(storedQuestions(), questionsUpTo(120));
        QCOMPARE(m_inUse, (QList<std::pair<int, int>>{{3, 3}, {2, 3}}));
        QCOMPARE(m_notices.size(), 1);
        QVERIFY2(m_notices.first().startsWith(QStringLiteral("The embedding server at ") + lost),
                 qPrintable(m_notices.first()));
        QVERIFY2(m_notices.first().contains(QStringLiteral("2 of 3 servers remain")),
                 qPrintable(m_notices.first()));
        // Only the 500 answer has a text of its own to look for; the wording for a broken
        // connection is left open.
        if (failure == QLatin1String("500"))
            QVERIFY2(m_notices.first().contains(QStringLiteral("out of memory")),
                     qPrintable(m_notices.first()));
    }

    // The window and the command line read the servers in use from the model.
    void theModelSaysHowManyServersAreInUse()
    {
        // Slow enough answers that the first server is full while the
        // second gets its first request, which it fails.
        answerEverywhere(std::chrono::milliseconds(50));
        // Replaces the handler set above, so this server fails from its very first request.
        m_second->setResponse("POST", "/api/embed",
                              Response::json(500, R"({"error":"out of memory"})"));
        f->writeDataSet("QuoraData.json", quoraLines(200));
        // startUpload is given only the data set, so the mode has to be chosen in the settings.
        f->mySQLSettings->setUploadMode(UploadMode::fast);
        QStringList seen;
        // The text is read at the moment of each signal, which records every state in turn and not
        // just the last one.
        connect(f->model.get(), &UploadViewModel::embeddingServersChanged, this,
                [&] { seen.append(f->model->embeddingServersInUse()); });

        f->model->startUpload(DemoType::quora);
        QVERIFY(f->waitForRunEnd());

        QCOMPARE(f->model->state(), UploadState::completed(200));
        // A complete pool is described by its size alone; the "2 of 3" form appears once a server
        // is lost.
        QCOMPARE(seen, (QStringList{"3 embedding servers", "2 of 3 embedding servers"}));
        QVERIFY(f->model->runLog().text().contains(
            QStringLiteral("The embedding server at %1 failed").arg(address(*m_second))));

        // Exact mode asks the first server alone.
        seen.clear();
        f->mySQLSettings->setUploadMode(UploadMode::exact);
        f->model->reset();
        // The servers keep their records across both runs, so the second run is measured as a
        // difference from these counts. Exact mode sends one request per record: 200, plus 1 for
        // the check, gives 201.
        const qsizetype extraBefore = m_second->requests().size() + m_third->requests().size();
        const qsizetype firstBefore = f->embeddingRequests().size();
        f->model->startUpload(DemoType::quora);
        QVERIFY(f->model->isRunActive());
        QVERIFY(f->waitForRunEnd());
        QCOMPARE(f->model->state(), UploadState::completed(200));
        // The check's text and every record, all from the first server.
        QCOMPARE(f->embeddingRequests().size() - firstBefore, 201);
        // All paths are counted here, so the extra servers are not even asked for their model
        // list.
        QCOMPARE(m_second->requests().size() + m_third->requests().size(), extraBefore);
        QVERIFY(seen.isEmpty());
        QCOMPARE(f->model->embeddingServersInUse(), QString());
    }

    void whenEveryServerFailsEachIsNamed()
    {
        // The second and third servers answer two batches each and the first none. That is at most
        // 4 of the 15 batches, so the run cannot finish.
        answerEverywhere(std::chrono::milliseconds(0));
        // The first server fails as soon as the run is under way, the
        // others after a few batches each.
        f->ollama.setResponse("POST", "/api/embed",
                              Response::json(503, R"({"error":"server busy"})"));
        m_second->setHandler("POST", "/api/embed", [](const RecordedRequest& request) {
            if (request.routeIndex < 2)
                return batchEmbeddingAnswer(request);
            return Response::json(500, R"({"error":"model crashed"})");
        });
        // The third server is gone when the message is checked, so its address is saved first.
        const QString thirdAddress = address(*m_third);
        m_third->setHandler("POST", "/api/embed", [this](const RecordedRequest& request) {
            if (request.routeIndex < 2)
                return batchEmbeddingAnswer(request);
            // Put off for the same reason as in failingServerLeavesThePool: a server must not be
            // destroyed from inside its own handler.
            QTimer::singleShot(0, this, [this] { m_third.reset(); });
            return Response::hold();
        });
        f->writeDataSet("QuoraData.json", quoraLines(60));

        const UploadState end = runTask(performUpload(DemoType::quora, context(4)));

        QCOMPARE(end.kind(), UploadState::Kind::error);
        const QString message = end.message();
        QVERIFY2(message.startsWith(QStringLiteral("Every embedding server failed: ")),
                 qPrintable(message));
        QVERIFY2(message.contains(address(f->ollama) + QStringLiteral(" (Ollama error: ")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("server busy")), qPrintable(message));
        QVERIFY2(message.contains(address(*m_second)) && message.contains("model crashed"),
                 qPrintable(message));
        QVERIFY2(message.contains(thirdAddress + QStringLiteral(" (")), qPrintable(message));
        // The table holds whole batches from the file's start, nothing twice.
        const QStringList stored = storedQuestions();
        // How many batches were stored depends on timing, so the expected list is built from the
        // number found. Any gap, repeat or wrong order still fails, and an empty table passes.
        QCOMPARE(stored, questionsUpTo(int(stored.size())));
        QCOMPARE(stored.size() % 4, 0);
        // Only the last report is checked: no server left out of three.
        QCOMPARE(m_inUse.last(), (std::pair<int, int>{0, 3}));
    }
};

// Supplies a core application without a GUI, whose event loop the servers, timers and tasks need.
QTEST_GUILESS_MAIN(ManyEmbeddingServersTest)
#include "ManyEmbeddingServersTest.moc"
