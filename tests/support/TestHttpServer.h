#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <utility>

class QTcpSocket;

namespace talvessa::test {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as the server received it.
struct RecordedRequest {
    qsizetype index = 0; // position in arrival order, from 0
    // Position among the requests with the same method and path, from 0.
    qsizetype routeIndex = 0;
    qsizetype connection = 0; // which connection it came on, numbered from 0 as accepted
    QByteArray method;
    QByteArray path;     // the request target as sent, query included
    HttpHeaders headers; // in the order sent
    QByteArray body;

    // The first header of that name, compared case-insensitively; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The body parsed as a JSON object; empty when it is not one.
    QJsonObject jsonBody() const;
};

// What the server answers to one request.
struct Response {
    int status = 200;
    HttpHeaders headers; // Content-Length is always added
    QByteArray body;
    std::chrono::milliseconds delay{0}; // wait this long before answering
    bool held = false;                  // no answer until respond() gives one, maybe never

    static Response json(int status, QByteArray body);
    static Response hold();
};

// An HTTP/1.1 server inside the test process, on 127.0.0.1 with a free port.
// It keeps connections alive, reads Content-Length bodies, answers each
// route (method and path without query) with a scripted response or a
// handler's, and records every request in arrival order. Requests without a
// route get 404 with an empty body.
class TestHttpServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<Response(const RecordedRequest&)>;

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>", no trailing slash.
    QUrl baseUrl() const;

    void setResponse(const QByteArray& method, const QByteArray& path, Response response);
    void setHandler(const QByteArray& method, const QByteArray& path, Handler handler);

    QList<RecordedRequest> requests() const { return m_requests; }
    // Runs the event loop until `count` requests have arrived or time is up.
    bool waitForRequests(qsizetype count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Answers the held request with that index now (its delay and held flag
    // are ignored). False when it is not held or its client has gone.
    bool respond(qsizetype requestIndex, Response response);

Q_SIGNALS:
    // Emitted once per request, after it is recorded and before it is answered.
    void requestReceived(qsizetype index);

private:
    struct Connection {
        qsizetype serial = 0;
        QByteArray buffer;
        bool waiting = false; // a request of this connection awaits its answer
        bool closeAfterAnswer = false;
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    void send(QTcpSocket* socket, const Response& response);

    QTcpServer m_server;
    std::map<QTcpSocket*, Connection> m_connections;
    QHash<QByteArray, Handler> m_routes;
    QHash<qsizetype, QPointer<QTcpSocket>> m_held;
    QList<RecordedRequest> m_requests;
    qsizetype m_acceptedConnections = 0;
};

} // namespace talvessa::test
