/*
 * Tests the HTTP client over loopback sockets: reuse of connections, framing of answers, transport
 * failures and the limit on parallel connections. Requests are made by post; runTask drives one to
 * its response, and failureOf yields the exception of one that fails. TestHttpServer records
 * parsed requests and can hold back answers, while RawServer sends exact bytes and can cut the
 * connection. Tests that count connections start a server of their own, so the counts begin at
 * zero.
 */
#include "platform/HttpClient.h"

#include "platform/NetworkAccess.h"
#include "platform/PlatformError.h"
#include "support/TaskHelpers.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace talvessa;
using namespace talvessa::test;
using namespace std::chrono_literals;

namespace {

// A server that answers each complete request with bytes written as they
// are given: for answers the test HTTP server does not make (chunked
// bodies, bodies that end with the connection, connections dropped).
class RawServer {
public:
    // Gets the request's position on its connection (from 0) and writes
    // whatever it likes to the socket.
    using Answer = std::function<void(QTcpSocket& socket, int requestOnConnection)>;

    // The handlers run from socket signals, so the server answers while the test's event loop is
    // running, for example inside runTask.
    explicit RawServer(Answer answer)
        : m_answer(std::move(answer))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Several connections may be pending when the signal arrives, so the loop takes them
            // until none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                // Buffer and counter belong to one connection. The handler captures by value, so
                // shared pointers let successive readyRead calls work on the same data.
                auto buffer = std::make_shared<QByteArray>();
                auto served = std::make_shared<int>(0);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
                    *buffer += socket->readAll();
                    // TCP keeps no message boundaries: one readyRead may bring part of a request
                    // or more than one. The blank line marks the end of a header.
                    qsizetype end = buffer->indexOf("\r\n\r\n");
                    while (end >= 0) {
                        // The prefix "Content-Length: " is 16 characters long, so the number runs
                        // from lengthAt + 16 to the next carriage return. A match after the end of
                        // the header lies in the body and is ignored; without the header the
                        // length stays 0.
                        const qsizetype lengthAt = buffer->indexOf("Content-Length: ");
                        qsizetype length = 0;
                        if (lengthAt >= 0 && lengthAt < end)
                            length = buffer
                                         ->mid(lengthAt + 16,
                                               buffer->indexOf('\r', lengthAt) - lengthAt - 16)
                                         .toLongLong();
                        // A request takes the header, 4 bytes of blank line and the body: with end
                        // at 100 and length 2 that is 106 bytes. If fewer have arrived, the buffer
                        // is kept for the next readyRead.
                        if (buffer->size() < end + 4 + length)
                            return;
                        // Removed before answering, so that the buffer starts with the next
                        // request when the search is repeated.
                        buffer->remove(0, end + 4 + length);
                        m_answer(*socket, (*served)++);
                        end = buffer->indexOf("\r\n\r\n");
                    }
                });
                // The sockets are children of the server and would otherwise pile up until it is
                // destroyed.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url(const QString& path = QStringLiteral("/x")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Counts accepted connections, which shows whether the client reused one or opened another.
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    Answer m_answer;
    int m_connections = 0;
};

QCoro::Task<HttpResponse> post(QUrl url, QByteArray body,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return sendHttpRequest(request, QByteArrayLiteral("POST"), std::move(body));
}

} // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void largeRequestsDoNotWaitForDelayedAcknowledgements_data()
    {
        QTest::addColumn<QList<int>>("kilobytes");
        // A client that lets Nagle's algorithm hold back the body after a
        // separately written header waits for the server's delayed
        // acknowledgement (40 ms) at each of these sizes.
        QTest::newRow("16 to 64 KB") << QList<int>{17, 20, 24, 29, 33, 40, 47, 52, 58, 63};
        QTest::newRow("more than 64 KB")
            << QList<int>{66, 70, 80, 97, 110, 130, 140, 160, 180, 200};
    }

    void largeRequestsDoNotWaitForDelayedAcknowledgements()
    {
        QFETCH(QList<int>, kilobytes);
        TestHttpServer server;
        // Answering with the size received proves for each request that the whole body arrived.
        server.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            return Response::json(200,
                                  "{\"size\":" + QByteArray::number(request.body.size()) + "}");
        });
        const QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("/api/embeddings")));
        // Built before the clock starts, so that only the exchanges are timed. Size 17 gives 17 *
        // 1024 letters plus 13 characters of JSON, 17421 bytes.
        QList<QByteArray> bodies;
        for (const int size : kilobytes)
            bodies.append("{\"prompt\":\"" + QByteArray(size * 1024, 'q') + "\"}");
        // Keeps connection setup out of the measured time. It is also the first recorded request,
        // which is why the bodies are looked up at i + 1 below.
        QCOMPARE(runTask(post(url, "{}")).statusCode, 200); // connection opened

        QElapsedTimer clock;
        clock.start();
        for (const QByteArray& body : std::as_const(bodies)) {
            const HttpResponse response = runTask(post(url, body));
            QCOMPARE(response.body, "{\"size\":" + QByteArray::number(body.size()) + "}");
        }
        const qint64 elapsed = clock.elapsed();
        // The waits alone would add 400 ms.
        QVERIFY2(elapsed < 400, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        // The opening request and ten bodies.
        QCOMPARE(server.requests().size(), 11);
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            // Connection 0 throughout means that the measured requests all went over the
            // connection opened beforehand.
            QCOMPARE(server.requests().at(i + 1).connection, 0);
            QCOMPARE(server.requests().at(i + 1).body, bodies.at(i));
        }
    }

    void framedAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("connectionsForTwo"); // connections used by two requests

        // The chunks hold 3 and 4 bytes, {"a and ":1}, which join to {"a":1}. The zero chunk ends
        // the body without closing, so the second request can use the same connection.
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                               "\r\n3\r\n{\"a\r\n4\r\n\":1}\r\n0\r\n\r\n")
                                 << false << 200 << QByteArray("{\"a\":1}") << 1;
        // With neither a length nor chunks, the body ends where the connection does, so the second
        // request needs a new one. The 503 also shows that an error status comes back as a
        // response and not as an exception.
        QTest::newRow("body until the connection ends")
            << QByteArray("HTTP/1.1 503 Busy\r\n\r\nbusy") << true << 503 << QByteArray("busy")
            << 2;
        // The length is known, but the header announces the close, so the connection must not be
        // kept for the second request.
        QTest::newRow("connection: close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n"
                                                         "Content-Length: 2\r\n\r\nok")
                                           << true << 200 << QByteArray("ok") << 2;
    }

    void framedAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfter);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, connectionsForTwo);
        RawServer server([&](QTcpSocket& socket, int) {
            // In two pieces, so the client sees the answer arrive in parts.
            socket.write(answer.left(answer.size() / 2));
            // Sends the first half now; left in the buffer, it could go out together with the
            // second.
            socket.flush();
            // The socket is the timer's context, so the call is dropped if the socket is deleted
            // within the 20 ms. The answer is copied into the lambda.
            QTimer::singleShot(20ms, &socket, [&socket, answer, closeAfter] {
                socket.write(answer.mid(answer.size() / 2));
                if (closeAfter)
                    socket.disconnectFromHost();
            });
        });

        for (int i = 0; i < 2; ++i) {
            const HttpResponse response = runTask(post(server.url(), "{}"));
            QCOMPARE(response.statusCode, std::optional<int>(status));
            QCOMPARE(response.body, body);
        }
        QCOMPARE(server.connections(), connectionsForTwo);
    }

    void keptConnectionClosedByTheServerIsReplaced()
    {
        // The server drops its kept connection when the second request
        // arrives on it, as a server does whose idle timeout has just passed.
        RawServer server([](QTcpSocket& socket, int requestOnConnection) {
            // The second post reaches the first connection as request 1 and is cut off. Sent again
            // on a new connection it is request 0 there and gets its answer, so the caller sees no
            // error.
            if (requestOnConnection == 0)
                socket.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            else
                socket.abort();
        });
        QCOMPARE(runTask(post(server.url(), "1")).body, QByteArray("ok"));
        QCOMPARE(runTask(post(server.url(), "2")).body, QByteArray("ok"));
        QCOMPARE(server.connections(), 2);
    }

    void failuresBelowHttp_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Here each connection is dropped, a new one too, so the failure has to reach the caller.
        QTest::newRow("closed before answering")
            << QByteArray() << int(QNetworkReply::RemoteHostClosedError) << "Connection closed";
        // 9 bytes are announced and 4 arrive. The short body must be reported as an error, not
        // returned as if complete.
        QTest::newRow("closed in the middle of the body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf")
            << int(QNetworkReply::RemoteHostClosedError) << "Connection closed";
        QTest::newRow("not HTTP") << QByteArray("220 smtp.example ESMTP\r\n\r\n")
                                  << int(QNetworkReply::ProtocolFailure) << "Data corrupted";
    }

    void failuresBelowHttp()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QString, text);
        RawServer server([&](QTcpSocket& socket, int) {
            socket.write(answer);
            // Closes after the bytes written so far have been sent; abort would discard them and
            // spoil the rows with an answer.
            socket.disconnectFromHost();
        });
        const std::exception_ptr failure = failureOf(post(server.url(), "{}"));
        const std::optional<PlatformError> error = errorAs<PlatformError>(failure);
        // If the failure is of another type, or there was none, the message describes what
        // happened instead.
        QVERIFY2(error, qPrintable(describeError(failure)));
        QCOMPARE(int(error->kind()), int(PlatformError::Kind::transport));
        QCOMPARE(error->code(), code);
        QCOMPARE(error->errorDescription(), text);
    }

    void atMostSixConnectionsPerServer()
    {
        TestHttpServer server;
        // Held answers keep their connections busy; quick answers would free them before the limit
        // could show.
        server.setResponse("POST", "/wait", Response::hold());
        const QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("/wait")));
        std::vector<QCoro::Task<TaskOutcome<HttpResponse>>> running;
        for (int i = 0; i < 8; ++i)
            running.push_back(captureOutcome(post(url, QByteArray::number(i))));

        QVERIFY(server.waitForRequests(HttpClient::maxConnectionsPerServer));
        // Allows time for a request beyond the limit to arrive, which the unchanged count then
        // rules out.
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), HttpClient::maxConnectionsPerServer);
        // Each answer frees a connection for a waiting request.
        for (qsizetype answered = 0; answered < 8; ++answered) {
            // The first requests are already there. Once the loop passes the limit, it waits for
            // one that could start only because an earlier answer freed its connection.
            QVERIFY(server.waitForRequests(answered + 1));
            QVERIFY(server.respond(answered, Response::json(200, "{}")));
        }
        for (QCoro::Task<TaskOutcome<HttpResponse>>& task : running) {
            // The outcome holds a failure as a value, so a request that went wrong is reported
            // with its text.
            const TaskOutcome<HttpResponse> outcome = runTask(std::move(task));
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
            QCOMPARE(outcome.value->statusCode, std::optional<int>(200));
        }
        QCOMPARE(server.requests().size(), 8);
        qsizetype highestConnection = 0;
        for (const RecordedRequest& request : server.requests())
            highestConnection = std::max(highestConnection, request.connection);
        // Connections are numbered from 0, so a limit of six means a highest number of 5: the last
        // two requests reused connections instead of opening more.
        QCOMPARE(highestConnection, HttpClient::maxConnectionsPerServer - 1);
    }

    void onlyPlainHttp()
    {
        // No server is started for this address. The error has to name the unknown protocol, not a
        // failed connection.
        const std::exception_ptr failure =
            failureOf(post(QUrl(QStringLiteral("ftp://127.0.0.1:9/x")), "{}"));
        const std::optional<PlatformError> error = errorAs<PlatformError>(failure);
        QVERIFY2(error, qPrintable(describeError(failure)));
        QCOMPARE(error->code(), int(QNetworkReply::ProtocolUnknownError));
        QCOMPARE(error->errorDescription(), QStringLiteral("Protocol \"ftp\" is unknown"));
    }
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "HttpClientTest.moc"
