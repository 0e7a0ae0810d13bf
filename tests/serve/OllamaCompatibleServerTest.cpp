/*
 * Runs an OllamaCompatibleServer on a free loopback port and talks to it over real sockets. Server
 * and clients share one thread, so each wait has to spin the event loop; a blocking wait would
 * keep the server from answering. init() starts a server with default limits for each test row,
 * and tests that need other limits replace it through listenWith() before they connect. RawClient
 * sends bytes as given and cuts the answers out of its buffer, while m_embedder gives the vectors
 * that the answers must match exactly. The last test uses the application's own client classes
 * instead.
 */
#include "serve/OllamaCompatibleServer.h"

#include "embedder/LexicalEmbedder.h"
#include "embedding/EmbeddingService.h"
#include "embedding/OllamaModel.h"
#include "embedding/OllamaService.h"
#include "platform/PreferenceStore.h"
#include "settings/OllamaSettings.h"
#include "support/TaskHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace talvessa;
using namespace talvessa::test;
using namespace std::chrono_literals;

namespace {

// One answer as it came over the wire.
struct RawResponse {
    // Stays 0 when the status line holds no number, which no test accepts as an answer.
    int status = 0;
    // A list and not a map, so the order and repeated names survive as they were sent.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Gives the first header of that name, whatever its case. A missing header and an empty one
    // both come back empty.
    QByteArray header(QByteArrayView name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    // A body that is not a JSON object gives an empty object, so tests then fail on a missing
    // member.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A client that writes raw bytes and reads answers one at a time, spinning
// the event loop so the server in this thread can work.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        // This only starts to connect, and the wait below lets it finish. The system can complete
        // a connection before the server has accepted it, so tests that depend on the server's
        // count wait for connectionCount() as well.
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        // A failed connection shows in the first read or isConnected().
        (void)QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }

    QTcpSocket& socket() { return m_socket; }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    // The bytes are queued in the socket and go out while the event loop runs, as in read() or a
    // qWait().
    void send(const QByteArray& bytes) { m_socket.write(bytes); }

    // A null body leaves out Content-Length, while an empty one that is not null sends
    // "Content-Length: 0". Each line in extraHeaders has to bring its own line end.
    static QByteArray request(const QByteArray& method, const QByteArray& path,
                              const QByteArray& body = {}, const QByteArray& extraHeaders = {})
    {
        QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
        if (!body.isNull())
            bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return bytes + "\r\n" + body;
    }

    // The next answer, or nothing when none arrived whole within the time.
    std::optional<RawResponse> read(std::chrono::milliseconds limit = 20s)
    {
        std::optional<RawResponse> response;
        (void)QTest::qWaitFor(
            [&] {
                // Bytes that belong to a later answer stay in m_buffer, so pipelined answers come
                // out one per call.
                m_buffer += m_socket.readAll();
                response = takeResponse();
                return response.has_value();
            },
            int(limit.count()));
        return response;
    }

    bool waitForDisconnect(std::chrono::milliseconds limit = 10s)
    {
        return QTest::qWaitFor(
            [this] {
                // Keeps collecting while it waits, so whatever the server sent before it closed
                // can still be examined in buffer().
                m_buffer += m_socket.readAll();
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            int(limit.count()));
    }

    // Lets a test look at bytes that are not a normal answer, and clear them before the next
    // read().
    QByteArray& buffer() { return m_buffer; }

private:
    // Leaves the buffer untouched until head and body are both complete, so it can be tried again
    // after each arrival. It cannot read the answer to a HEAD request, whose Content-Length
    // announces a body that does not come.
    std::optional<RawResponse> takeResponse()
    {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        // Splitting at the line feed leaves a carriage return on each line; trimmed() takes it off
        // the header values. In "HTTP/1.1 200 OK" the second word is the status.
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        RawResponse response;
        response.status = lines.first().split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            response.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
        }
        // Without the header the length is 0 and the answer ends with its head. With the head
        // ending at 100 and a length of 20, at least 124 bytes are needed, 4 of them for the empty
        // line.
        const qsizetype length = response.header("Content-Length").toLongLong();
        if (m_buffer.size() < headEnd + 4 + length)
            return std::nullopt;
        response.body = m_buffer.mid(headEnd + 4, length);
        m_buffer.remove(0, headEnd + 4 + length);
        return response;
    }

    QTcpSocket m_socket;
    // Bytes received but not yet handed out by read().
    QByteArray m_buffer;
};

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Embedding toEmbedding(const QJsonValue& value)
{
    Embedding vector;
    // JSON numbers are read as doubles and narrowed to float here. The exact comparisons in the
    // tests hold only if the server writes enough digits to give the same float back.
    for (const QJsonValue item : value.toArray())
        vector.append(float(item.toDouble()));
    return vector;
}

double length(const Embedding& vector)
{
    // Summed in double, so that the rounding of hundreds of float terms does not blur the
    // comparison with 1.
    double sum = 0;
    for (const float v : vector)
        sum += double(v) * v;
    return std::sqrt(sum);
}

} // namespace

class OllamaCompatibleServerTest : public QObject {
    Q_OBJECT

private:
    // Replacing the server destroys the former one with its connections, and the port changes.
    // Clients must therefore be made after the last change of server.
    std::unique_ptr<OllamaCompatibleServer> m_server;
    // A second instance beside the one the server answers from; equal vectors show that the model
    // gives the same result in both.
    LexicalEmbedder m_embedder;

    void listenWith(const ServeLimits& limits)
    {
        m_server = std::make_unique<OllamaCompatibleServer>(limits);
        // Port 0 lets the system choose a free port, so runs side by side do not collide. Clients
        // ask serverPort() for the number.
        QVERIFY2(m_server->listen(QHostAddress(QHostAddress::LocalHost), 0),
                 qPrintable(m_server->errorString()));
    }

    // Sends one request on a connection of its own, which closes when the client goes out of
    // scope.
    RawResponse exchange(const QByteArray& method, const QByteArray& path,
                         const QByteArray& body = {})
    {
        RawClient client(m_server->serverPort());
        client.send(RawClient::request(method, path, body));
        const std::optional<RawResponse> response = client.read();
        if (!response)
            qFatal("no answer to %s %s", method.constData(), path.constData());
        return *response;
    }

    static QByteArray embeddingsRequest(const QString& text)
    {
        return json({{"model", "talvessa-lexical"}, {"prompt", text}});
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<OllamaCompatibleServer>();
        QVERIFY2(m_server->listen(QHostAddress(QHostAddress::LocalHost), 0),
                 qPrintable(m_server->errorString()));
        QVERIFY(m_server->serverPort() != 0);
        QCOMPARE(m_server->baseUrl().toString(),
                 QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
    }

    void cleanup() { m_server.reset(); }

    void listsTheOneModel()
    {
        const RawResponse response = exchange("GET", "/api/tags");
        QCOMPARE(response.status, 200);
        QVERIFY(response.header("Content-Type").startsWith("application/json"));
        const QJsonArray models = response.json().value("models").toArray();
        QCOMPARE(models.size(), 1);
        const QJsonObject model = models.first().toObject();
        QCOMPARE(model.value("name").toString(), QStringLiteral("talvessa-lexical:latest"));
        QCOMPARE(model.value("model").toString(), QStringLiteral("talvessa-lexical:latest"));
        QVERIFY(model.value("size").toInteger() > 0);
        QCOMPARE(model.value("digest").toString().size(), 64);
        // The form the application's own reader needs for a time.
        QVERIFY(parseInternetDateTime(model.value("modified_at").toString()));
        QCOMPARE(model.value("details").toObject().value("family").toString(),
                 QStringLiteral("lexical"));

        const RawResponse version = exchange("GET", "/api/version");
        QCOMPARE(version.status, 200);
        QCOMPARE(version.json().value("version").toString(), QStringLiteral(TALVESSA_VERSION));

        // Tools that probe the root before anything else.
        const RawResponse root = exchange("GET", "/");
        QCOMPARE(root.status, 200);
        QVERIFY(root.header("Content-Type").startsWith("text/plain"));
        QVERIFY(root.body.contains("running"));

        // HEAD gets the headers of GET and no body.
        RawClient client(m_server->serverPort());
        client.send(RawClient::request("HEAD", "/api/tags"));
        client.send(RawClient::request("GET", "/api/version"));
        QByteArray both;
        QVERIFY(QTest::qWaitFor(
            [&] {
                both += client.socket().readAll();
                // The version answer ends in a quoted string and a brace, which tells that both
                // answers have arrived.
                return both.endsWith("\"}");
            },
            10000));
        QVERIFY2(both.startsWith("HTTP/1.1 200 OK\r\n"), both.constData());
        // HEAD must announce the size of the body that the earlier GET really returned.
        QVERIFY(both.contains("Content-Length: " + QByteArray::number(response.body.size())));
        // The search starts at 5 to skip the first status line. The next one has to begin right
        // after the 4 bytes that end the first head, so no body byte lies between them.
        QVERIFY2(both.indexOf("HTTP/1.1 200 OK", 5) == both.indexOf("\r\n\r\n") + 4,
                 both.constData());
    }

    // The model can be given as "model" or as "name", with or without the ":latest" tag.
    void showsTheModel_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("model, short name") << json({{"model", "talvessa-lexical"}});
        QTest::newRow("name, full name") << json({{"name", "talvessa-lexical:latest"}});
    }

    void showsTheModel()
    {
        QFETCH(QByteArray, body);
        const RawResponse response = exchange("POST", "/api/show", body);
        QCOMPARE(response.status, 200);
        const QJsonObject show = response.json();
        QCOMPARE(show.value("capabilities").toArray(), QJsonArray{"embedding"});
        const QJsonObject details = show.value("details").toObject();
        QCOMPARE(details.value("family").toString(), QStringLiteral("lexical"));
        QVERIFY(details.value("description").toString().contains("not a neural network"));
        QCOMPARE(show.value("model_info").toObject().value("lexical.embedding_length").toInt(),
                 768);
    }

    // Every endpoint gives the model's own vectors, exactly.
    void embedsTexts_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("embeddings")
            << QByteArray("/api/embeddings")
            << json({{"model", "talvessa-lexical:latest"}, {"prompt", "How do I learn Python?"}})
            << QStringList{"How do I learn Python?"};
        QTest::newRow("embeddings, empty prompt")
            << QByteArray("/api/embeddings")
            << json({{"model", "talvessa-lexical"}, {"prompt", ""}}) << QStringList{""};
        // Letters outside ASCII show that the text survives the way through UTF-8 and JSON
        // unchanged.
        QTest::newRow("embed, one string")
            << QByteArray("/api/embed")
            << json({{"model", "talvessa-lexical"}, {"input", QString::fromUtf8("Grüße, Zürich")}})
            << QStringList{QString::fromUtf8("Grüße, Zürich")};
        // The repeated text must give a vector of its own: one per input, in the order of the
        // inputs, with no duplicates removed.
        QTest::newRow("embed, several")
            << QByteArray("/api/embed")
            << json({{"model", "talvessa-lexical:latest"},
                     {"input", QJsonArray{"first text", "second one", "first text"}},
                     {"keep_alive", "5m"}})
            << QStringList{"first text", "second one", "first text"};
        // An empty list is a valid request and gives an empty list of vectors, not an error.
        QTest::newRow("embed, none")
            << QByteArray("/api/embed")
            << json({{"model", "talvessa-lexical"}, {"input", QJsonArray{}}}) << QStringList{};
    }

    void embedsTexts()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, texts);
        const RawResponse response = exchange("POST", path, body);
        QCOMPARE(response.status, 200);
        const QJsonObject answer = response.json();
        QJsonArray vectors;
        // This path returns a single vector under "embedding". It is put into an array so that the
        // loop below can check both forms of answer.
        if (path == "/api/embeddings") {
            QCOMPARE(answer.keys(), QStringList{"embedding"});
            vectors.append(answer.value("embedding"));
        } else {
            // The name comes back as it was sent, so the short form does not gain a ":latest".
            QCOMPARE(answer.value("model"), QJsonDocument::fromJson(body).object().value("model"));
            vectors = answer.value("embeddings").toArray();
            QVERIFY(answer.value("prompt_eval_count").isDouble());
        }
        QCOMPARE(vectors.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const Embedding vector = toEmbedding(vectors[i]);
            QCOMPARE(vector.size(), 768);
            QCOMPARE(vector, m_embedder.embed(texts[i]));
            // Vectors have length 1 within float rounding. The empty text is left out of that
            // check and is only compared with the model's own result.
            if (!texts[i].isEmpty())
                QVERIFY(std::abs(length(vector) - 1.0) < 1e-5);
        }
    }

    void refusesBadRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // contained in the "error" member

        const QString unknown = "model \"llama3\" not found, try pulling it first";
        QTest::newRow("embeddings, unknown model")
            << QByteArray("POST") << QByteArray("/api/embeddings")
            << json({{"model", "llama3"}, {"prompt", "x"}}) << 404 << unknown;
        QTest::newRow("embed, unknown model")
            << QByteArray("POST") << QByteArray("/api/embed")
            << json({{"model", "llama3"}, {"input", "x"}}) << 404 << unknown;
        QTest::newRow("show, unknown model") << QByteArray("POST") << QByteArray("/api/show")
                                             << json({{"name", "llama3"}}) << 404 << unknown;
        // Only the missing tag and ":latest" name this model; another tag counts as an unknown
        // model.
        QTest::newRow("name with another tag")
            << QByteArray("POST") << QByteArray("/api/show")
            << json({{"model", "talvessa-lexical:v2"}}) << 404 << "not found";
        QTest::newRow("not JSON") << QByteArray("POST") << QByteArray("/api/embeddings")
                                  << QByteArray("{\"model\": ") << 400 << "not valid JSON";
        // The empty string is not null, so the request announces a body of 0 bytes instead of
        // leaving the length out.
        QTest::newRow("no body") << QByteArray("POST") << QByteArray("/api/embeddings")
                                 << QByteArray("") << 400 << "missing request body";
        QTest::newRow("array body") << QByteArray("POST") << QByteArray("/api/embed")
                                    << QByteArray("[1,2]") << 400 << "must be a JSON object";
        QTest::newRow("no model") << QByteArray("POST") << QByteArray("/api/embeddings")
                                  << json({{"prompt", "x"}}) << 400 << "model is required";
        QTest::newRow("model a number")
            << QByteArray("POST") << QByteArray("/api/embeddings")
            << json({{"model", 3}, {"prompt", "x"}}) << 400 << "\"model\" must be a string";
        QTest::newRow("no prompt")
            << QByteArray("POST") << QByteArray("/api/embeddings")
            << json({{"model", "talvessa-lexical"}}) << 400 << "prompt is required";
        QTest::newRow("prompt a list")
            << QByteArray("POST") << QByteArray("/api/embeddings")
            << json({{"model", "talvessa-lexical"}, {"prompt", QJsonArray{"x"}}}) << 400
            << "\"prompt\" must be a string";
        QTest::newRow("no input") << QByteArray("POST") << QByteArray("/api/embed")
                                  << json({{"model", "talvessa-lexical"}}) << 400
                                  << "input is required";
        QTest::newRow("input a number") << QByteArray("POST") << QByteArray("/api/embed")
                                        << json({{"model", "talvessa-lexical"}, {"input", 7}})
                                        << 400 << "must be a string or an array of strings";
        QTest::newRow("input with a number")
            << QByteArray("POST") << QByteArray("/api/embed")
            << json({{"model", "talvessa-lexical"}, {"input", QJsonArray{"a", 2}}}) << 400
            << "\"input\"[1] is not a string";
        QJsonArray tooMany;
        // The loop includes the limit itself, which makes one input more than is allowed.
        for (int i = 0; i <= OllamaApi::maxInputsPerRequest; ++i)
            tooMany.append("x");
        QTest::newRow("too many inputs")
            << QByteArray("POST") << QByteArray("/api/embed")
            << json({{"model", "talvessa-lexical"}, {"input", tooMany}}) << 413 << "At most";
        QTest::newRow("unknown path")
            << QByteArray("GET") << QByteArray("/api/pull") << QByteArray() << 404 << "/api/pull";
        // In the two 405 rows the error column holds the method that would be right. The test
        // looks for it in the message and in the Allow header.
        QTest::newRow("embeddings by GET")
            << QByteArray("GET") << QByteArray("/api/embeddings") << QByteArray() << 405 << "POST";
        QTest::newRow("tags by POST")
            << QByteArray("POST") << QByteArray("/api/tags") << QByteArray("{}") << 405 << "GET";
    }

    void refusesBadRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        RawClient client(m_server->serverPort());
        client.send(RawClient::request(method, path, body));
        const std::optional<RawResponse> response = client.read();
        QVERIFY(response);
        QCOMPARE(response->status, status);
        const QJsonObject answer = response->json();
        // An error answer holds this one member and no part of a normal result.
        QCOMPARE(answer.keys(), QStringList{"error"});
        QVERIFY2(answer.value("error").toString().contains(error), response->body.constData());
        if (status == 405)
            QVERIFY(response->header("Allow").contains(error.toLatin1()));
        // A refused request leaves the connection usable.
        client.send(RawClient::request("GET", "/api/version"));
        const std::optional<RawResponse> next = client.read();
        QVERIFY(next);
        QCOMPARE(next->status, 200);
    }

    void keepsConnectionsAlive()
    {
        RawClient client(m_server->serverPort());
        client.send(RawClient::request("POST", "/api/embeddings", embeddingsRequest("one")));
        const std::optional<RawResponse> first = client.read();
        QVERIFY(first);
        QCOMPARE(first->status, 200);
        QCOMPARE(first->header("Connection"), QByteArray("keep-alive"));
        client.send(RawClient::request("POST", "/api/embeddings", embeddingsRequest("two")));
        const std::optional<RawResponse> second = client.read();
        QVERIFY(second);
        QCOMPARE(toEmbedding(second->json().value("embedding")), m_embedder.embed(u"two"));
        QVERIFY(client.isConnected());
        // Two requests were answered and one connection is counted, so the second did not open
        // another.
        QCOMPARE(m_server->connectionCount(), 1);

        client.send(RawClient::request("GET", "/api/tags", {}, "Connection: close\r\n"));
        const std::optional<RawResponse> last = client.read();
        QVERIFY(last);
        QCOMPARE(last->status, 200);
        QCOMPARE(last->header("Connection"), QByteArray("close"));
        QVERIFY(client.waitForDisconnect());
        // The client can see the end before the server has removed its side, so the count is
        // waited for.
        QVERIFY(QTest::qWaitFor([this] { return m_server->connectionCount() == 0; }, 5000));
    }

    void answersPipelinedRequestsInOrder()
    {
        RawClient client(m_server->serverPort());
        client.send(RawClient::request("POST", "/api/embeddings", embeddingsRequest("alpha"))
                    + RawClient::request("GET", "/api/nothing")
                    + RawClient::request("POST", "/api/embeddings", embeddingsRequest("beta")));
        // The unknown path in the middle must keep its place: its 404 comes second, and the
        // embedding behind it is still answered.
        const std::optional<RawResponse> a = client.read();
        const std::optional<RawResponse> missing = client.read();
        const std::optional<RawResponse> b = client.read();
        QVERIFY(a && missing && b);
        QCOMPARE(toEmbedding(a->json().value("embedding")), m_embedder.embed(u"alpha"));
        QCOMPARE(missing->status, 404);
        QCOMPARE(toEmbedding(b->json().value("embedding")), m_embedder.embed(u"beta"));
    }

    // A client that sends faster than it reads gets every answer in the end.
    void answersAClientThatReadsLate()
    {
        RawClient client(m_server->serverPort());
        const int count = 800; // about 8 MB of answers
        QByteArray requests;
        for (int i = 0; i < count; ++i)
            requests += RawClient::request("POST", "/api/embeddings",
                                           embeddingsRequest(QStringLiteral("text %1").arg(i)));
        client.send(requests);
        // Spins the event loop, so the server works through requests for a while before the first
        // answer is read.
        QTest::qWait(300);
        for (int i = 0; i < count; ++i) {
            const std::optional<RawResponse> response = client.read();
            QVERIFY2(response, qPrintable(QString::number(i)));
            QCOMPARE(response->status, 200);
            // The last answer can only hold the vector of "text 799" if none before it was lost,
            // repeated or swapped with it.
            if (i == count - 1)
                QCOMPARE(toEmbedding(response->json().value("embedding")),
                         m_embedder.embed(QStringLiteral("text %1").arg(i)));
        }
    }

    void answersExpectContinue()
    {
        RawClient client(m_server->serverPort());
        const QByteArray body = embeddingsRequest("later");
        client.send("POST /api/embeddings HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n");
        // Read by hand, since read() would take the interim answer for the real one, with status
        // 100.
        QVERIFY(QTest::qWaitFor(
            [&] {
                client.buffer() += client.socket().readAll();
                return client.buffer().contains("\r\n\r\n");
            },
            10000));
        QCOMPARE(client.buffer(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        // Empties the buffer so that read() starts at the final answer.
        client.buffer().clear();
        client.send(body);
        const std::optional<RawResponse> response = client.read();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

    // A request that cannot be read ends its connection after the answer.
    void closesAfterUnreadableRequests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        // A single byte of the announced body is sent, so the server has to refuse on the length
        // alone and not wait for the rest.
        QTest::newRow("huge body announced")
            << QByteArray("POST /api/embed HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n{") << 413;
        // The head has no end, so the size of what has arrived must trigger the refusal.
        QTest::newRow("huge head")
            << QByteArray("GET /api/tags HTTP/1.1\r\nX-Filler: " + QByteArray(100000, 'x')) << 431;
        QTest::newRow("garbage") << QByteArray("\x01\x02\x03 nonsense\r\n\r\n") << 400;
        QTest::newRow("chunked") << QByteArray("POST /api/embed HTTP/1.1\r\nTransfer-Encoding: "
                                               "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                                 << 501;
        // The opening bytes of an HTTP/2 client. They look like a request with version 2.0 and so
        // get 505 and not 400.
        QTest::newRow("HTTP/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << 505;
    }

    void closesAfterUnreadableRequests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        RawClient client(m_server->serverPort());
        client.send(bytes);
        const std::optional<RawResponse> response = client.read();
        QVERIFY(response);
        QCOMPARE(response->status, status);
        // After such input the server cannot tell where a next request would begin, so it
        // announces the end of the connection.
        QCOMPARE(response->header("Connection"), QByteArray("close"));
        QVERIFY(!response->json().value("error").toString().isEmpty());
        QVERIFY(client.waitForDisconnect());
    }

    void survivesClientsThatLeave()
    {
        const QByteArray body = embeddingsRequest("gone");
        const QByteArray whole = RawClient::request("POST", "/api/embeddings", body);
        {
            // The clients leave at three stages. The first has sent 20 bytes, just the method and
            // path, the second lacks the last 3 bytes of its body, and the third has sent 20 whole
            // requests without reading an answer.
            RawClient halfHead(m_server->serverPort());
            halfHead.send(whole.left(20));
            RawClient halfBody(m_server->serverPort());
            halfBody.send(whole.left(whole.size() - 3));
            RawClient noReader(m_server->serverPort());
            noReader.send(whole.repeated(20));
            // abort() throws away bytes that are still queued, so the event loop has to run first
            // to bring them to the server.
            QTest::qWait(100);
            halfHead.socket().abort();
            halfBody.socket().abort();
            noReader.socket().abort();
        }
        // The count must fall to 0 by itself, which shows that no connection is kept for a client
        // that has gone.
        QVERIFY(QTest::qWaitFor([this] { return m_server->connectionCount() == 0; }, 5000));
        const RawResponse after = exchange("POST", "/api/embeddings", body);
        QCOMPARE(after.status, 200);
    }

    void servesManyConnectionsAtOnce()
    {
        std::vector<std::unique_ptr<RawClient>> clients;
        // A socket can be neither copied nor moved, so the vector holds pointers. All clients are
        // connected before the first one sends.
        for (int i = 0; i < 60; ++i)
            clients.push_back(std::make_unique<RawClient>(m_server->serverPort()));
        for (size_t i = 0; i < clients.size(); ++i)
            clients[i]->send(RawClient::request(
                "POST", "/api/embeddings", embeddingsRequest(QStringLiteral("client %1").arg(i))));
        for (size_t i = 0; i < clients.size(); ++i) {
            const std::optional<RawResponse> response = clients[i]->read();
            QVERIFY(response);
            QCOMPARE(toEmbedding(response->json().value("embedding")),
                     m_embedder.embed(QStringLiteral("client %1").arg(i)));
        }
        // All 60 stay open after their answers, so the default connection cap must be at least
        // that high.
        QCOMPARE(m_server->connectionCount(), 60);
    }

    void closesIdleConnections()
    {
        ServeLimits limits;
        limits.idleTimeout = 300ms;
        limits.headTimeout = 300ms;
        limits.bodyTimeout = 300ms;
        // Changes the limits of the running server, and does so before either client connects.
        m_server->setLimits(limits);
        RawClient idle(m_server->serverPort());
        RawClient partial(m_server->serverPort());
        // Announces 50 bytes and sends 5, so the body deadline is the one that runs out.
        partial.send("POST /api/embeddings HTTP/1.1\r\nContent-Length: 50\r\n\r\n{\"mod");
        const std::optional<RawResponse> timedOut = partial.read();
        QVERIFY(timedOut);
        QCOMPARE(timedOut->status, 408);
        QVERIFY(partial.waitForDisconnect());
        QVERIFY(idle.waitForDisconnect());
        // A connection with no request begun is closed silently, while the half-sent request above
        // gets a 408 first.
        QVERIFY(idle.buffer().isEmpty());
    }

    // Deadlines count from the start of a request's head or body: a client
    // that keeps sending one byte at a time is still dropped.
    void dropsSlowSenders_data()
    {
        QTest::addColumn<QByteArray>("start");
        // The head row stops inside a header value and the body row far short of its announced
        // length, so the added bytes complete neither.
        QTest::newRow("head") << QByteArray("POST /api/embeddings HTTP/1.1\r\nX-Slow: ");
        QTest::newRow("body") << QByteArray("POST /api/embeddings HTTP/1.1\r\n"
                                            "Content-Length: 100000\r\n\r\n{\"prompt\":\"");
    }

    void dropsSlowSenders()
    {
        QFETCH(QByteArray, start);
        ServeLimits limits;
        limits.headTimeout = 400ms;
        limits.bodyTimeout = 400ms;
        listenWith(limits);
        RawClient client(m_server->serverPort());
        client.send(start);
        QTimer dribble;
        // The socket is the context object, so the connection to the timer ends with it. One byte
        // each 50 ms is well within 400 ms, so a deadline that restarted with each byte would not
        // run out.
        connect(&dribble, &QTimer::timeout, &client.socket(), [&client] { client.send("x"); });
        dribble.start(50ms);
        // Kept alive by each byte, it would send for minutes.
        const std::optional<RawResponse> response = client.read(10s);
        QVERIFY(response);
        QCOMPARE(response->status, 408);
        QVERIFY(client.waitForDisconnect());
    }

    // Beyond the cap, the connection idle or sending its head for the
    // longest time makes room; a request under way is never dropped for it.
    void makesRoomAtTheConnectionCap()
    {
        ServeLimits limits;
        limits.maxConnections = 3;
        listenWith(limits);
        RawClient idle(m_server->serverPort());
        // Waiting for the count before the next client connects fixes the order in which the
        // server sees them, and with it their ages.
        QVERIFY(QTest::qWaitFor([this] { return m_server->connectionCount() == 1; }, 5000));
        QTest::qWait(50); // ages apart by more than the clock's resolution
        RawClient slow(m_server->serverPort());
        slow.send("GET /api/tags HTTP/1.1\r\n");
        QVERIFY(QTest::qWaitFor([this] { return m_server->connectionCount() == 2; }, 5000));
        QTest::qWait(50);
        RawClient inBody(m_server->serverPort());
        inBody.send("POST /api/embeddings HTTP/1.1\r\nContent-Length: 100\r\n\r\n{");
        QVERIFY(QTest::qWaitFor([this] { return m_server->connectionCount() == 3; }, 5000));

        // The fourth connection is one over the cap. The idle client has waited longest and goes,
        // leaving slow, inBody and newcomer.
        RawClient newcomer(m_server->serverPort());
        newcomer.send(RawClient::request("POST", "/api/embeddings", embeddingsRequest("new")));
        const std::optional<RawResponse> answered = newcomer.read();
        QVERIFY(answered);
        QCOMPARE(answered->status, 200);
        QVERIFY(idle.waitForDisconnect());
        // A connection dropped to make room gets no answer.
        QVERIFY(idle.buffer().isEmpty());
        QCOMPARE(m_server->connectionCount(), 3);

        QTest::qWait(50);
        // Over the cap again: slow is still in its head and older than newcomer's idle time, so it
        // is the next to go.
        RawClient second(m_server->serverPort());
        QVERIFY(slow.waitForDisconnect());
        QVERIFY(second.isConnected());
        // The newcomer, now idle, is the only one left to go.
        QTest::qWait(50);
        // Newcomer has been idle longer than second, so it goes. The request with its body under
        // way is older than both and is passed over.
        RawClient third(m_server->serverPort());
        QVERIFY(newcomer.waitForDisconnect());
        QVERIFY(third.isConnected());
        // Together with the brace sent earlier this makes the announced 100 bytes. Any full answer
        // shows that the connection outlived all three removals.
        inBody.send(QByteArray(99, ' '));
        const std::optional<RawResponse> finished = inBody.read();
        QVERIFY(finished);
        QCOMPARE(finished->status, 400); // {  ...  is not JSON, but it was read whole
    }

    // Large bodies share one budget: one that does not fit waits unread
    // until another is answered, or is turned away after the body deadline.
    // Small requests are served meanwhile.
    void largeBodiesWaitForRoom_data()
    {
        QTest::addColumn<bool>("firstCompletes");
        QTest::newRow("room made") << true;
        QTest::newRow("waited too long") << false;
    }

    void largeBodiesWaitForRoom()
    {
        QFETCH(bool, firstCompletes);
        ServeLimits limits;
        // One large body of about 200,000 bytes fits into this budget, but two do not. Messages up
        // to the small size are let through beside them.
        limits.maxBufferedBytes = 300'000;
        limits.smallMessageBytes = 16'000;
        // The long time leaves the second body waiting until the first is done; the short one
        // makes it give up while the first is still unfinished.
        limits.roomTimeout = firstCompletes ? 20s : 500ms;
        listenWith(limits);
        // Five characters 40,000 times gives 200,000, far above the small message size.
        const QString text = QStringLiteral("word ").repeated(40'000);
        const QByteArray whole =
            RawClient::request("POST", "/api/embeddings", embeddingsRequest(text));
        RawClient first(m_server->serverPort());
        first.send(whole.left(whole.size() / 2));
        // Only about 100,000 bytes have been sent, yet more than 150,000 are held. The room is
        // thus taken for the whole announced body, and the second client finds too little left.
        QVERIFY(QTest::qWaitFor([this] { return m_server->heldBytes() > 150'000; }, 5000));
        RawClient second(m_server->serverPort());
        second.send(whole);

        // Served while the first body holds its room and the second one waits.
        QCOMPARE(exchange("POST", "/api/embeddings", embeddingsRequest("small")).status, 200);
        if (!firstCompletes) {
            // The first body is left unfinished, so no room comes free and the waiting request
            // ends with 503.
            const std::optional<RawResponse> refused = second.read();
            QVERIFY(refused);
            QCOMPARE(refused->status, 503);
            QVERIFY(second.waitForDisconnect());
            return;
        }
        // No answer within 300 ms shows that the second body is being held back and has not been
        // refused.
        QVERIFY(!second.read(300ms));
        // The rest of the first body lets it be answered. That frees its room, and the second body
        // can then be read.
        first.send(whole.mid(whole.size() / 2));
        for (RawClient* client : {&first, &second}) {
            const std::optional<RawResponse> response = client->read();
            QVERIFY(response);
            QCOMPARE(response->status, 200);
            QCOMPARE(toEmbedding(response->json().value("embedding")), m_embedder.embed(text));
        }
        // Everything held must be given back, or later large bodies would find less and less room.
        // The server may release it shortly after the client has the answer, hence the wait.
        QVERIFY(QTest::qWaitFor([this] { return m_server->heldBytes() == 0; }, 5000));
    }

    void refusesATakenPort()
    {
        OllamaCompatibleServer second;
        // The server from init() still holds this port, so listening must fail with a clear error
        // and not share it.
        QVERIFY(!second.listen(QHostAddress(QHostAddress::LocalHost), m_server->serverPort()));
        QCOMPARE(second.serverError(), QAbstractSocket::AddressInUseError);
        QVERIFY(!second.errorString().isEmpty());
    }

    // The application's own clients, as the settings page and an upload use them.
    void servesTheApplicationsClients()
    {
        // The settings go into a file in a temporary folder, away from the user's own. The folder
        // is declared first and so outlives the store that uses it.
        QTemporaryDir dir;
        PreferenceStore store(dir.filePath(QStringLiteral("prefs.ini")));
        OllamaSettings settings(store);
        settings.setHost(QStringLiteral("127.0.0.1"));
        settings.setPort(m_server->serverPort());

        OllamaService catalogue(settings.baseURLSource());
        catalogue.setRequestTimeout(10s);
        runTask(catalogue.testConnection());
        const QList<OllamaModel> models = runTask(catalogue.fetchEmbeddingModels());
        QCOMPARE(models.size(), 1);
        QCOMPARE(models.first().name, QStringLiteral("talvessa-lexical:latest"));
        // Both values are optional, so these lines check that the client could read the size and
        // time the server sent.
        QVERIFY(models.first().size);
        QVERIFY(models.first().modifiedAt);
        QVERIFY(runTask(catalogue.isEmbeddingModel(QStringLiteral("talvessa-lexical"))));
        QVERIFY(!runTask(catalogue.isEmbeddingModel(QStringLiteral("llama3"))));

        // The model has to be selected before endpoint() is called, since the service is built
        // from what that returns.
        settings.setSelectedModel(models.first().name);
        EmbeddingService service = EmbeddingService::forEndpoint(settings.endpoint());
        service.setRequestTimeout(10s);
        const QString question = QStringLiteral("How do I learn Python quickly?");
        QCOMPARE(runTask(service.generateEmbedding(question)), m_embedder.embed(question));
        // A long text, as a curriculum's PDF gives.
        const QString longText =
            QStringLiteral("Chemist with ten years in the lab. ").repeated(400);
        QCOMPARE(runTask(service.generateEmbedding(longText)), m_embedder.embed(longText));

        // A model the server does not have. The service is built again from the settings so that
        // the new choice takes effect.
        settings.setSelectedModel(QStringLiteral("nomic-embed-text"));
        const auto failed = outcomeOf(EmbeddingService::forEndpoint(settings.endpoint())
                                          .generateEmbedding(QStringLiteral("x")));
        // The client passes on the server's JSON body word for word, so a change to the server's
        // message or its compact form shows here as well as in refusesBadRequests().
        QCOMPARE(failed.errorText(),
                 QStringLiteral("Ollama error: {\"error\":\"model \\\"nomic-embed-text\\\" not "
                                "found, try pulling it first\"}"));
    }
};

// Sockets and timers need an event loop but no GUI.
QTEST_GUILESS_MAIN(OllamaCompatibleServerTest)
#include "OllamaCompatibleServerTest.moc"
