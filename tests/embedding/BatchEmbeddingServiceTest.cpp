/*
 * Runs BatchEmbeddingService against a scripted HTTP server and checks both the vectors returned
 * and the requests that arrived. init() points the settings at the server, and service() builds
 * the object under test from them, so a test first sets its routes, then embeds, then reads the
 * recorded requests. The handlers compute each vector from the text received, which lets
 * expectedVectors() predict the answer; texts of different length get different vectors, so a
 * wrong order shows.
 */
#include "embedding/BatchEmbeddingService.h"

#include "embedding/EmbeddingError.h"
#include "platform/DecodingError.h"
#include "platform/PreferenceStore.h"
#include "settings/OllamaSettings.h"
#include "support/TaskHelpers.h"
#include "support/TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace talvessa;
using namespace talvessa::test;
using namespace std::chrono_literals;

namespace {

// The scripted server's vector of a text: its length and a fixed value.
QJsonArray vectorOf(const QString& text)
{
    // Small whole numbers and 0.25, a power of two, pass through JSON and float unchanged, so the
    // tests can compare exactly. "bb" gives [2, 0.25].
    return QJsonArray{double(text.size()), 0.25};
}

// The client's side of vectorOf(); change both together or the comparisons fail.
QList<Embedding> expectedVectors(const QStringList& texts)
{
    QList<Embedding> vectors;
    for (const QString& text : texts)
        vectors.append({float(text.size()), 0.25f});
    return vectors;
}

// Gives one vector for each element of "input", in the order received. A request without that
// member gets an empty list, not an error.
Response batchAnswer(const RecordedRequest& request)
{
    QJsonArray vectors;
    for (const QJsonValue& text : request.jsonBody().value(QStringLiteral("input")).toArray())
        vectors.append(vectorOf(text.toString()));
    const QJsonObject body{{QStringLiteral("model"), QStringLiteral("test-embed")},
                           {QStringLiteral("embeddings"), vectors}};
    return Response::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The other endpoint has another shape: one text under "prompt", and one vector under "embedding"
// that is not wrapped in a list.
Response singleAnswer(const RecordedRequest& request)
{
    const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
    const QJsonObject body{{QStringLiteral("embedding"), vectorOf(prompt)}};
    return Response::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

// Embedding lists of texts through api/embed, and through api/embeddings for
// servers without it, against an HTTP server on 127.0.0.1.
class BatchEmbeddingServiceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Declared before m_settings, which is built on it, so that at the end the settings are
    // destroyed first.
    std::unique_ptr<PreferenceStore> m_store;
    std::unique_ptr<OllamaSettings> m_settings;
    std::unique_ptr<TestHttpServer> m_server;

    // Each call builds a new service that has not yet learned which endpoint the server offers. A
    // test that depends on this knowledge must keep one object or copy it.
    BatchEmbeddingService service() const
    {
        EmbeddingService single = EmbeddingService::forEndpoint(m_settings->endpoint());
        // Bounds the wait, so a request without an answer fails instead of blocking the test.
        single.setRequestTimeout(5s);
        return BatchEmbeddingService(single);
    }

    QList<QByteArray> paths() const
    {
        QList<QByteArray> paths;
        for (const RecordedRequest& request : m_server->requests())
            paths.append(request.path);
        return paths;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_store = std::make_unique<PreferenceStore>(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_settings = std::make_unique<OllamaSettings>(*m_store);
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->isListening());
        m_settings->setHost(QStringLiteral("127.0.0.1"));
        m_settings->setPort(m_server->port());
        m_settings->setSelectedModel(QStringLiteral("nomic-embed-text"));
    }

    // Drops the routes and recorded requests with the server; the settings stay until init()
    // replaces them.
    void cleanup() { m_server.reset(); }

    void oneRequestForAllTexts()
    {
        m_server->setHandler("POST", "/api/embed", batchAnswer);
        // "first" appears twice and must come back twice, not merged. The escaped bytes are one
        // accented letter in UTF-8, so the third text counts 12 characters, not 13.
        const QStringList texts{"first", "second", "third text \xC3\xA9", "first"};

        const QList<Embedding> vectors = runTask(service().embed(texts));

        QCOMPARE(vectors, expectedVectors(texts));
        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/embed"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // Compares the whole body, so an additional member would fail here too.
        QCOMPARE(request.jsonBody(), (QJsonObject{{"model", "nomic-embed-text"},
                                                  {"input", QJsonArray::fromStringList(texts)}}));
    }

    void emptyTextIsRefusedWithoutARequest()
    {
        m_server->setHandler("POST", "/api/embed", batchAnswer);
        // One empty text refuses the whole call: "first" is not sent either.
        QCOMPARE(outcomeOf(service().embed({"first", ""})).errorText(),
                 QStringLiteral("The text to embed is empty"));
        QVERIFY(m_server->requests().isEmpty());
    }

    void noTextsNoRequest()
    {
        // An empty list, unlike an empty text, is no error and gives an empty result.
        QCOMPARE(runTask(service().embed({})), QList<Embedding>());
        QVERIFY(m_server->requests().isEmpty());
    }

    void serverWithoutApiEmbedIsAskedTextByText()
    {
        // No route for api/embed: the test server answers 404, as older servers do.
        m_server->setHandler("POST", "/api/embeddings", singleAnswer);
        const BatchEmbeddingService batches = service();
        QVERIFY(!batches.usesSingleTextEndpoint());

        // The 404 stays hidden from the caller: the same call goes on with one request per text
        // and returns the vectors in order.
        QCOMPARE(runTask(batches.embed({"a", "bb"})), expectedVectors({"a", "bb"}));
        QVERIFY(batches.usesSingleTextEndpoint());
        // A copy knows it too: api/embed is not asked again.
        const BatchEmbeddingService copy = batches;
        QCOMPARE(runTask(copy.embed({"ccc"})), expectedVectors({"ccc"}));

        // One attempt at api/embed, then one request each for "a", "bb" and "ccc".
        QCOMPARE(paths(), (QList<QByteArray>{"/api/embed", "/api/embeddings", "/api/embeddings",
                                             "/api/embeddings"}));
        QStringList prompts;
        // Skips the attempt at api/embed, whose body has no "prompt".
        for (const RecordedRequest& request : m_server->requests().mid(1))
            prompts.append(request.jsonBody().value("prompt").toString());
        QCOMPARE(prompts, (QStringList{"a", "bb", "ccc"}));
    }

    void failedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");
        QTest::newRow("server error") << 500 << QByteArray("{\"error\":\"input too long\"}")
                                      << "Ollama error: {\"error\":\"input too long\"}";
        // These bytes cannot be shown as text, so the message gives the status code where the row
        // above quotes the body.
        QTest::newRow("body not UTF-8")
            << 503 << QByteArray("\xFF\xFE") << "Ollama error: Status code: 503";
        QTest::newRow("fewer vectors than texts")
            << 200 << QByteArray("{\"embeddings\":[[1.0]]}")
            << "The server's answer holds 1 embeddings for 2 texts.";
        // The first vector is good here and in the next row, so checking only the first element
        // would not be enough.
        QTest::newRow("vector not an array")
            << 200 << QByteArray("{\"embeddings\":[[1.0], 2.0]}")
            << "In the server's answer, \"embeddings\" holds a value that is not an array.";
        QTest::newRow("element not a number")
            << 200 << QByteArray("{\"embeddings\":[[1.0], [\"x\"]]}")
            << "In the server's answer, \"embeddings\" holds a value that is not a number.";
        // "embedding" is the member of the single text endpoint and must not be accepted in its
        // place.
        QTest::newRow("member missing") << 200 << QByteArray("{\"embedding\":[1.0]}")
                                        << "The server's answer lacks the member \"embeddings\".";
    }

    void failedAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        m_server->setResponse("POST", "/api/embed", Response::json(status, body));
        // Set although it must stay unused: with this route in place, a wrong switch to single
        // texts would succeed and show up in the outcome and in paths().
        m_server->setHandler("POST", "/api/embeddings", singleAnswer);

        const auto outcome = outcomeOf(service().embed({"one", "two"}));

        QCOMPARE(outcome.errorText(), description);
        // Status 200 with an unusable body is a decoding error; the other statuses here are
        // reported as server errors.
        if (status == 200)
            QVERIFY(outcome.errorAs<DecodingError>());
        else
            QCOMPARE(outcome.errorAs<EmbeddingError>()->kind(), EmbeddingError::Kind::serverError);
        // Only 404 sends the texts elsewhere.
        QCOMPARE(paths(), QList<QByteArray>{"/api/embed"});
    }

    void cancellingAbortsTheRequest()
    {
        m_server->setResponse("POST", "/api/embed", Response::hold());
        // Built here and not by service(), because the token has to be set before
        // BatchEmbeddingService is given the object.
        EmbeddingService single = EmbeddingService::forEndpoint(m_settings->endpoint());
        CancellationToken cancellation;
        single.setCancellation(cancellation);
        auto pending = captureOutcome(BatchEmbeddingService(single).embed({"held"}));
        // Waits until the request has reached the server, so that cancel() meets one under way and
        // not one still to be sent.
        QVERIFY(m_server->waitForRequests(1));

        cancellation.cancel();

        const auto outcome = runTask(std::move(pending), 5s);
        QVERIFY(outcome.errorAs<CancelledError>());
    }
};

QTEST_GUILESS_MAIN(BatchEmbeddingServiceTest)
#include "BatchEmbeddingServiceTest.moc"
