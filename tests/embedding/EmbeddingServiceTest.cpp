/*
 * Drives EmbeddingService over real HTTP against a local test server and checks both what the
 * caller gets back and what the server recorded. init() builds a fresh preference store, settings
 * and server for a row and points the settings at the server's port; cleanup() takes them down
 * again. A test first scripts the answer for the embeddings path, then calls service(), which
 * reads the settings at that moment, so changes to the settings have to come before it. runTask()
 * gives the value of a finished task, while failureOf() and outcomeOf() hand its error back for
 * inspection.
 */
#include "embedding/EmbeddingService.h"

#include "embedding/EmbeddingError.h"
#include "platform/DecodingError.h"
#include "platform/HttpClient.h"
#include "platform/HttpExchange.h"
#include "platform/PlatformError.h"
#include "platform/PreferenceStore.h"
#include "settings/OllamaSettings.h"
#include "support/TaskHelpers.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>

using namespace talvessa;
using namespace talvessa::test;
using namespace std::chrono_literals;

namespace {

// Used both to script the server and to check the recorded request, so the two cannot drift apart.
const QByteArray embeddingsPath = "/api/embeddings";

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data. The _data slot runs before init(), so it may fill the table but must not touch the store,
// settings or server.
class EmbeddingServiceTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so rows share the directory; what separates them is that
    // cleanup() deletes the preferences file.
    QTemporaryDir m_dir;
    // Declared ahead of m_settings, which is built on it, so that implicit destruction also takes
    // the settings down first, as cleanup() does.
    std::unique_ptr<PreferenceStore> m_store;
    std::unique_ptr<OllamaSettings> m_settings;
    std::unique_ptr<TestHttpServer> m_server;

    // Takes the host, port and model as they are now; later changes of the settings do not reach
    // the returned service. With an unusable host or no model, forEndpoint() throws instead of
    // returning.
    EmbeddingService service() const
    {
        EmbeddingService service = EmbeddingService::forEndpoint(m_settings->endpoint());
        // Far below the 60 s that forEndpoint() sets by default, so a test whose answer never
        // arrives fails after seconds rather than a minute.
        service.setRequestTimeout(5s);
        return service;
    }

private Q_SLOTS:
    // Runs before each row of a table too, not just once per test. A failed QVERIFY here leaves
    // the method at once, and Qt Test then skips the test body.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_store = std::make_unique<PreferenceStore>(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_settings = std::make_unique<OllamaSettings>(*m_store);
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->isListening());
        m_settings->setHost(QStringLiteral("127.0.0.1"));
        // The server has to be listening by now, because its port is read here and not looked up
        // again later.
        m_settings->setPort(m_server->port());
        m_settings->setSelectedModel(QStringLiteral("nomic-embed-text"));
    }

    // Undoes init() in reverse and runs after failed tests as well. The file goes last, once the
    // store working on it is gone, so the next row starts without the host, port or model of this
    // one.
    void cleanup()
    {
        m_server.reset();
        m_settings.reset();
        m_store.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("prefs.ini")));
    }

    void forEndpoint_data()
    {
        // The rows below can give plain literals for QString columns because Qt Test stores a
        // const char* as a QString.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("error"); // empty: created

        QTest::newRow("usable") << "localhost"
                                << "all-minilm"
                                << "";
        QTest::newRow("no base URL") << "bad host"
                                     << "all-minilm"
                                     << "Invalid Ollama server URL";
        // Both parts are unusable here, which pins the order of the checks: the URL error wins
        // over the missing model.
        QTest::newRow("no base URL, no model") << "bad host"
                                               << ""
                                               << "Invalid Ollama server URL";
        QTest::newRow("no model")
            << "localhost"
            << ""
            << "No embedding model selected. Please select a model in Settings.";
    }

    // One body covers both outcomes. A row that expects an error fails at QVERIFY2 if creation
    // succeeds; a row that expects success fails in the catch block, where the description is
    // compared with an empty string.
    void forEndpoint()
    {
        QFETCH(QString, host);
        QFETCH(QString, model);
        QFETCH(QString, error);
        m_settings->setHost(host);
        m_settings->setPort(8080);
        m_settings->setSelectedModel(model);

        try {
            const EmbeddingService created = EmbeddingService::forEndpoint(m_settings->endpoint());
            QVERIFY2(error.isEmpty(), "creation should have failed");
            QCOMPARE(created.baseURL(), QUrl(QStringLiteral("http://localhost:8080")));
            QCOMPARE(created.model(), model);
            // Created directly and not through service(), so this sees the default timeout and not
            // the 5 s of the helper.
            QCOMPARE(created.requestTimeout(), 60s);
            // Later changes of the settings do not reach an existing service.
            m_settings->setSelectedModel(QStringLiteral("other"));
            m_settings->setPort(9);
            QCOMPARE(created.model(), model);
            QCOMPARE(created.baseURL().port(), 8080);
        } catch (const EmbeddingError& e) {
            QCOMPARE(e.errorDescription(), error);
        }
        QCOMPARE(m_server->requests().size(), 0);
    }

    void sendsModelAndPrompt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "How do I learn C++?";
        // Outer blanks, quotes, a line break, a tab and a character outside the basic plane must
        // all arrive as typed: the text is neither trimmed nor damaged by JSON escaping or UTF-8
        // encoding.
        QTest::newRow("untrimmed, quotes and non-ASCII")
            << "  Grüße \"aus\" Zürich 😀\n\tZeile zwei  ";
    }

    void sendsModelAndPrompt()
    {
        QFETCH(QString, text);
        m_server->setResponse("POST", embeddingsPath,
                              Response::json(200, "{\"embedding\":[0.5,-1.25,3]}"));

        const Embedding embedding = runTask(service().generateEmbedding(text));
        // 0.5, -1.25 and 3 have exact float forms, so no rounding can blur this comparison.
        QCOMPARE(embedding, Embedding({0.5f, -1.25f, 3.0f}));

        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, embeddingsPath);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = request.jsonBody();
        // QJsonObject::keys() is sorted, so the expected list is alphabetical. Comparing the whole
        // list also shows that no further member is sent.
        QCOMPARE(body.keys(), QStringList({QStringLiteral("model"), QStringLiteral("prompt")}));
        QCOMPARE(body.value(QStringLiteral("model")).toString(),
                 QStringLiteral("nomic-embed-text"));
        // toString() gives an empty string for a value of another type, so the type is checked
        // separately first.
        QVERIFY(body.value(QStringLiteral("prompt")).isString());
        QCOMPARE(body.value(QStringLiteral("prompt")).toString(), text);
    }

    // A server would blame itself for an empty text or answer zeros that
    // would be stored as a vector.
    void emptyTextIsRefusedWithoutARequest()
    {
        QCOMPARE(outcomeOf(service().generateEmbedding(QString())).errorText(),
                 QStringLiteral("The text to embed is empty"));
        QVERIFY(m_server->requests().isEmpty());
    }

    // Three groups of rows: 200 with a usable vector succeeds, another status is a server error
    // that carries the body, and 200 with an unusable body is a decoding error. In the failing
    // rows the vector column is just a filler.
    void judgesAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Embedding>("vector");  // expected when `error` is empty
        QTest::addColumn<QString>("errorType"); // "", "server" or "decoding"
        QTest::addColumn<QString>("error");     // expected description; "*" for any

        QTest::newRow("200 with vector")
            << 200 << QByteArray("{\"embedding\":[0.1,2,-3e-2],\"model\":\"x\"}")
            << Embedding{0.1f, 2.0f, -0.03f} << ""
            << "";
        // An empty array is a valid answer and comes back as an empty vector, not as an error.
        QTest::newRow("200 with empty vector")
            << 200 << QByteArray("{\"embedding\":[]}") << Embedding{} << ""
            << "";
        // The body would be accepted with status 200, so the 201 row shows that the status alone
        // decides.
        const QByteArray valid = "{\"embedding\":[1,2]}";
        QTest::newRow("201 is a failure") << 201 << valid << Embedding{} << "server"
                                          << "Ollama error: " + QString::fromUtf8(valid);
        QTest::newRow("204 is a failure") << 204 << QByteArray() << Embedding{} << "server"
                                          << "Ollama error: ";
        // The message inside the JSON is not picked out: the description is the prefix followed by
        // the body as received, braces and escapes included.
        const QByteArray notFound =
            "{\"error\":\"model \\\"nomic\\\" not found, try pulling it first\"}";
        QTest::newRow("404 with JSON body kept raw")
            << 404 << notFound << Embedding{} << "server"
            << "Ollama error: " + QString::fromUtf8(notFound);
        QTest::newRow("500 with empty body") << 500 << QByteArray() << Embedding{} << "server"
                                             << "Ollama error: ";
        QTest::newRow("400 with UTF-8 text")
            << 400 << QByteArray("zu lang: \xc3\xa4") << Embedding{} << "server"
            << QStringLiteral("Ollama error: zu lang: \u00e4");
        // 0xff cannot occur in UTF-8, so the body cannot be shown as text and the description
        // falls back to the status code.
        QTest::newRow("503 with body that is not UTF-8")
            << 503 << QByteArray("\xff\xfe\x80 oops") << Embedding{} << "server"
            << "Ollama error: Status code: 503";
        // Statuses that Qt turns into errors of its own are still answers.
        for (const int status : {401, 403, 405, 409, 418, 501, 502, 599}) {
            QTest::addRow("%d is a server error", status)
                << status << QByteArray("refused") << Embedding{} << "server"
                << "Ollama error: refused";
        }
        // The member here is the plural, holding a list of lists. It is not taken as a substitute
        // for "embedding".
        QTest::newRow("200 without embedding")
            << 200 << QByteArray("{\"embeddings\":[[1,2]]}") << Embedding{} << "decoding"
            << "*";
        QTest::newRow("200 with null embedding")
            << 200 << QByteArray("{\"embedding\":null}") << Embedding{} << "decoding"
            << "*";
        // One element of the wrong type spoils the whole answer; the string "2" is neither
        // converted nor skipped.
        QTest::newRow("200 with embedding of strings")
            << 200 << QByteArray("{\"embedding\":[1,\"2\"]}") << Embedding{} << "decoding"
            << "*";
        QTest::newRow("200 with a body that is not JSON")
            << 200 << QByteArray("<html>proxy</html>") << Embedding{} << "decoding"
            << "*";
    }

    void judgesAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Embedding, vector);
        QFETCH(QString, errorType);
        QFETCH(QString, error);
        Response response;
        response.status = status;
        response.body = body;
        m_server->setResponse("POST", embeddingsPath, response);

        if (errorType.isEmpty()) {
            // Success rows end here, since the steps below need an error to look at.
            QCOMPARE(runTask(service().generateEmbedding(QStringLiteral("t"))), vector);
            return;
        }
        const std::exception_ptr failure =
            failureOf(service().generateEmbedding(QStringLiteral("t")));
        // failureOf() gives a null pointer when the task succeeds, so an unexpected success is
        // caught here before the error is examined.
        QVERIFY(failure);
        if (errorType == QLatin1String("server")) {
            const std::optional<EmbeddingError> embeddingError = errorAs<EmbeddingError>(failure);
            QVERIFY(embeddingError);
            // Cast to int so that Qt Test can print both values when they differ.
            QCOMPARE(int(embeddingError->kind()), int(EmbeddingError::Kind::serverError));
        } else {
            QVERIFY2(errorAs<DecodingError>(failure), qPrintable(describeError(failure)));
            QVERIFY(!describeError(failure).isEmpty());
        }
        // Rows marked "*" leave the wording of decoding errors open; the check above merely asks
        // that there is some.
        if (error != QLatin1String("*"))
            QCOMPARE(describeError(failure), error);
    }

    // The answer's numbers read exactly as Qt's JSON reader reads them, sign
    // of zero included, whatever way the server writes them.
    void readsNumbersAsTheJsonReaderDoes_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Rows carry no expected result. The test works it out by parsing the same body with
        // QJsonDocument, so a new row needs nothing but its text.
        QTest::newRow("plain") << QByteArray("{\"embedding\":[0.5,-1.25,3]}");
        QTest::newRow("spaces and line ends")
            << QByteArray(" \r\n{ \"embedding\" :\t[ 0.25 ,\n-2 ] }\n");
        QTest::newRow("zeros") << QByteArray("{\"embedding\":[-0,0,-0.0,0e0,-0E-0]}");
        QTest::newRow("exponents") << QByteArray("{\"embedding\":[1e-3,1E+2,-2.5e-7,6.02e23]}");
        // With IEEE floats 1e39 exceeds the largest value, about 3.4e38, and becomes infinity,
        // while 1e-46 lies below the smallest, about 1.4e-45, and becomes zero.
        QTest::newRow("beyond float")
            << QByteArray("{\"embedding\":[1e39,-1e39,1e-46,4.9e-324,1.7976931348623157e308]}");
        // 9007199254740993 is 2^53 + 1, the first positive whole number a double cannot hold, so
        // rounding on the way to float is covered as well.
        QTest::newRow("long digits")
            << QByteArray("{\"embedding\":[0.123456789012345678901234567890,"
                          "9007199254740993,-9223372036854775808,12345678901234567890123]}");
        QTest::newRow("beyond double") << QByteArray("{\"embedding\":[1e400]}");
        QTest::newRow("below double") << QByteArray("{\"embedding\":[1e-400]}");
        QTest::newRow("other members too")
            << QByteArray("{\"model\":\"m\",\"embedding\":[1.5],\"x\":[2]}");
        QTest::newRow("not JSON numbers") << QByteArray("{\"embedding\":[01,.5]}");
        QTest::newRow("plus sign") << QByteArray("{\"embedding\":[+1]}");
        QTest::newRow("trailing comma") << QByteArray("{\"embedding\":[1,]}");
        QTest::newRow("something after") << QByteArray("{\"embedding\":[1]}x");
    }

    // Qt's parser acts as the reference: where it rejects the body the service must report a
    // DecodingError, and where it accepts, the vectors must agree in length and bit for bit.
    void readsNumbersAsTheJsonReaderDoes()
    {
        QFETCH(QByteArray, body);
        m_server->setResponse("POST", embeddingsPath, Response::json(200, body));
        QJsonParseError parseError;
        const QJsonDocument reference = QJsonDocument::fromJson(body, &parseError);
        const TaskOutcome<Embedding> outcome =
            outcomeOf(service().generateEmbedding(QStringLiteral("t")));
        if (parseError.error != QJsonParseError::NoError) {
            QVERIFY2(outcome.errorAs<DecodingError>(), qPrintable(outcome.errorText()));
            return;
        }
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        const QJsonArray values = reference.object().value(QStringLiteral("embedding")).toArray();
        QCOMPARE(outcome.value->size(), values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            // Goes through double and then narrows, like the reference. Reading the text straight
            // into a float rounds once instead of twice and can differ in the last bit.
            const float expected = float(values.at(i).toDouble());
            const float read = outcome.value->at(i);
            // Compares bits because == takes -0.0 and 0.0 for equal and QCOMPARE on floats allows
            // a small tolerance.
            QVERIFY2(std::memcmp(&expected, &read, sizeof read) == 0,
                     qPrintable(QStringLiteral("%1: %2, not %3").arg(i).arg(read).arg(expected)));
        }
    }

    void connectionRefusedIsTheTransportError()
    {
        // A port that was free a moment ago and has no listener now.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // Port 0 let the system choose a free port. It has to be read before close(), after which
        // serverPort() returns 0.
        const quint16 closedPort = probe.serverPort();
        probe.close();
        m_settings->setPort(closedPort);

        const std::exception_ptr failure =
            failureOf(service().generateEmbedding(QStringLiteral("t")));
        const std::optional<PlatformError> error = errorAs<PlatformError>(failure);
        QVERIFY2(error, qPrintable(describeError(failure)));
        QCOMPARE(int(error->kind()), int(PlatformError::Kind::transport));
        QCOMPARE(error->code(), int(QNetworkReply::ConnectionRefusedError));
        QCOMPARE(error->errorDescription(), QStringLiteral("Connection refused"));
    }

    void silentServerFailsAfterTheInactivityTimeout()
    {
        // hold() accepts the request but leaves it unanswered, so what runs out is the wait for
        // the answer, not the connection attempt.
        m_server->setResponse("POST", embeddingsPath, Response::hold());
        EmbeddingService silent = service();
        silent.setRequestTimeout(300ms);

        QElapsedTimer clock;
        clock.start();
        const std::exception_ptr failure = failureOf(silent.generateEmbedding(QStringLiteral("t")));
        const qint64 elapsed = clock.elapsed();
        const std::optional<PlatformError> error = errorAs<PlatformError>(failure);
        QVERIFY2(error, qPrintable(describeError(failure)));
        QCOMPARE(int(error->kind()), int(PlatformError::Kind::transport));
        // Qt reports its inactivity timeout as a cancelled operation; the
        // user reads what happened instead.
        QCOMPARE(error->code(), int(QNetworkReply::OperationCanceledError));
        // The configured 300 ms appear in the text as 0.3 seconds, so changing the timeout above
        // changes this string too.
        QCOMPARE(error->errorDescription(),
                 QStringLiteral("The embedding server did not answer within 0.3 seconds"));
        QCOMPARE(m_server->requests().size(), 1);
        // The lower bound leaves 50 ms for coarse timers; the upper one is wide enough for a busy
        // machine.
        QVERIFY2(elapsed >= 250 && elapsed < 5000, qPrintable(QString::number(elapsed)));
    }

    void cancellationAbortsTheRequest_data()
    {
        QTest::addColumn<bool>("cancelBeforeStart");
        QTest::newRow("while the server is silent") << false;
        QTest::newRow("before the request is sent") << true;
    }

    void cancellationAbortsTheRequest()
    {
        QFETCH(bool, cancelBeforeStart);
        m_server->setResponse("POST", embeddingsPath, Response::hold());
        EmbeddingService cancellable = service();
        const CancellationToken cancellation;
        // Passed on before it is cancelled in both rows: the service has to notice a later
        // cancel() on this token.
        cancellable.setCancellation(cancellation);
        if (cancelBeforeStart)
            cancellation.cancel();
        else
            QTimer::singleShot(200ms, [&] {
                QCOMPARE(m_server->requests().size(), 1);
                cancellation.cancel();
            });

        QElapsedTimer clock;
        clock.start();
        const std::exception_ptr failure =
            failureOf(cancellable.generateEmbedding(QStringLiteral("t")));
        QVERIFY2(errorAs<CancelledError>(failure), qPrintable(describeError(failure)));
        // Stays under the 5 s request timeout, so waiting that out cannot pass for a prompt
        // cancellation.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_server->requests().size(), cancelBeforeStart ? 0 : 1);
    }

    void reusesTheConnectionAndSurvivesAFailure()
    {
        int calls = 0;
        // Fails the first call and answers the second, so the two requests below depend on being
        // sent one after the other.
        m_server->setHandler("POST", embeddingsPath, [&calls](const RecordedRequest&) {
            return ++calls == 1 ? Response::json(500, "{\"error\":\"busy\"}")
                                : Response::json(200, "{\"embedding\":[7]}");
        });
        const EmbeddingService shared = service();

        QVERIFY(failureOf(shared.generateEmbedding(QStringLiteral("a"))));
        QCOMPARE(runTask(shared.generateEmbedding(QStringLiteral("b"))), Embedding{7.0f});
        QCOMPARE(m_server->requests().size(), 2);
        // Equal connections mean that the second request went over the one already open: an error
        // status neither closes it nor makes the service unusable.
        QCOMPARE(m_server->requests()[1].connection, m_server->requests()[0].connection);
    }

    void droppedRequestIsReleasedQuietly_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("answered 200") << 200;
        QTest::newRow("answered 500") << 500;
    }

    void droppedRequestIsReleasedQuietly()
    {
        QFETCH(int, status);
        m_server->setResponse("POST", embeddingsPath, Response::hold());
        bool finished = false;
        // A QPointer turns null when its object is destroyed, which lets the test observe the
        // release without owning the exchange.
        QPointer<HttpExchange> finishedExchange;
        const QMetaObject::Connection watch =
            connect(&HttpClient::shared(), &HttpClient::exchangeFinished, this,
                    [&](HttpExchange* exchange) {
                        finished = true;
                        finishedExchange = exchange;
                    });

        {
            // The caller goes away, service and all, while the request waits.
            auto dropped = std::make_unique<EmbeddingService>(service());
            QCoro::Task<Embedding> task = dropped->generateEmbedding(QStringLiteral("dropped"));
            // The request must have reached the server before the scope ends, otherwise there
            // would be nothing waiting to be dropped.
            QVERIFY(m_server->waitForRequests(1));
        }
        // The answer comes after task and service are gone, as a success in one row and as an
        // error in the other; neither may need the caller.
        QVERIFY(m_server->respond(0, Response::json(status, "{\"embedding\":[1,2,3]}")));
        // Has to come first: finishedExchange is also null before the signal arrives, so the next
        // check means something only once this holds. QTRY_VERIFY keeps the event loop running
        // meanwhile.
        QTRY_VERIFY(finished);
        QTRY_VERIFY(finishedExchange.isNull()); // released by the event loop
        // The shared client lives on after this test while the lambda refers to its local
        // variables, so the watch is removed once the checks are through.
        disconnect(watch);
    }
};

QTEST_GUILESS_MAIN(EmbeddingServiceTest)
#include "EmbeddingServiceTest.moc"
