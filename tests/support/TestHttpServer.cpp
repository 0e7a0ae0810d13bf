/*
 * Answers HTTP requests from scripted routes, driven by socket signals on the event loop. accept()
 * enters each socket in m_connections; readFrom() gathers its bytes, cuts off one request with
 * parseRequest(), records it and asks the route's handler for the response. That response goes to
 * send() at once or by timer, or the socket waits in m_held until respond() is called. send() ends
 * the wait and calls readFrom() again for bytes left over, which keeps the answers of a connection
 * in order. A socket counts as alive while it is in m_connections, so code that may run late looks
 * it up there first.
 */
#include "support/TestHttpServer.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace talvessa::test {

namespace {

// Gives keys such as "GET /items". A parsed method or path holds no space, since the request line
// is split at spaces.
QByteArray routeKey(const QByteArray& method, const QByteArray& path)
{
    return method + ' ' + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// A complete request at the start of `buffer`: the request and its length in
// bytes; length 0 when more bytes are needed, -1 when it cannot be parsed.
std::pair<RecordedRequest, qsizetype> parseRequest(const QByteArray& buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return {{}, 0};
    // Splitting at '\n' leaves a '\r' at the line ends, which the trimmed() calls remove.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return {{}, -1};

    RecordedRequest request;
    request.method = requestLine[0];
    request.path = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Rejects a line without a colon and one with an empty name before it.
        if (colon <= 0)
            return {{}, -1};
        request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    if (request.hasHeader("Transfer-Encoding"))
        return {{}, -1}; // chunked bodies are not needed by any client here

    // Stays true when there is no Content-Length, which means an empty body; toLongLong clears it
    // for a value that is not a number.
    bool ok = true;
    const qsizetype length =
        request.hasHeader("Content-Length") ? request.header("Content-Length").toLongLong(&ok) : 0;
    if (!ok || length < 0)
        return {{}, -1};
    // The 4 is the blank line's "\r\n\r\n". With headerEnd 50 and a length of 10 the total is 64,
    // so a buffer of 60 bytes returns 0 and the caller waits for more.
    const qsizetype total = headerEnd + 4 + length;
    if (buffer.size() < total)
        return {{}, 0};
    request.body = buffer.mid(headerEnd + 4, length);
    return {request, total};
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonObject RecordedRequest::jsonBody() const
{
    return QJsonDocument::fromJson(body).object();
}

Response Response::json(int status, QByteArray body)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    response.body = std::move(body);
    return response;
}

Response Response::hold()
{
    Response response;
    response.held = true;
    return response;
}

TestHttpServer::TestHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::accept);
    // Port 0 lets the system pick a free port, which port() and baseUrl() then report. A failure
    // only warns here; isListening() tells the test.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qWarning("TestHttpServer: cannot listen: %s", qPrintable(m_server.errorString()));
}

// Members are destroyed in reverse order, so m_connections is gone before m_server deletes its
// sockets. A disconnected signal at that point would run a handler that uses the destroyed map.
TestHttpServer::~TestHttpServer()
{
    // Sockets are children of m_server; forget them before they go.
    for (auto& [socket, connection] : m_connections)
        socket->disconnect(this);
    m_connections.clear();
}

QUrl TestHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void TestHttpServer::setResponse(const QByteArray& method, const QByteArray& path,
                                 Response response)
{
    setHandler(method, path, [response](const RecordedRequest&) { return response; });
}

void TestHttpServer::setHandler(const QByteArray& method, const QByteArray& path, Handler handler)
{
    // A later call for the same method and path replaces the earlier handler. The path must be
    // given without a query, because readFrom() strips it before the lookup.
    m_routes.insert(routeKey(method, path), std::move(handler));
}

bool TestHttpServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout)
{
    // The count covers all requests since the server was made, so ones that arrived before the
    // call count too.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, int(timeout.count()));
}

bool TestHttpServer::respond(qsizetype requestIndex, Response response)
{
    // take() removes the entry, so a second answer to the same index returns false. The map lookup
    // below also catches a socket that has disconnected but is not deleted yet.
    const QPointer<QTcpSocket> socket = m_held.take(requestIndex);
    if (!socket || !m_connections.contains(socket))
        return false;
    response.held = false;
    send(socket, response);
    return true;
}

void TestHttpServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.emplace(socket, Connection{m_acceptedConnections++, {}, false, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.erase(socket);
            // The socket is still emitting this signal, so it must not be deleted directly.
            socket->deleteLater();
        });
        readFrom(socket); // bytes may have come with the connection
    }
}

void TestHttpServer::readFrom(QTcpSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // std::map keeps this reference valid while other connections are added or removed.
    Connection& connection = it->second;
    connection.buffer += socket->readAll();
    // Requests of one connection are answered in order, one at a time.
    if (connection.waiting)
        return;
    auto [request, length] = parseRequest(connection.buffer);
    if (length == 0)
        return;
    // After a malformed request nobody can tell where the next one starts, so the rest is dropped
    // and the connection closes after the 400. Such a request is not recorded and emits no signal.
    if (length < 0) {
        connection.closeAfterAnswer = true;
        connection.buffer.clear();
        send(socket, Response{400, {}, {}, {}, false});
        return;
    }
    connection.buffer.remove(0, length);
    // Stays set during a delay or a hold, so that further bytes only collect in the buffer until
    // send() clears it.
    connection.waiting = true;
    connection.closeAfterAnswer = request.header("Connection").toLower() == "close";

    // Both positions are taken before the append, so they count earlier requests only. routeIndex
    // compares the full target: "/a?x=1" and "/a?x=2" are counted apart, although both reach the
    // handler for "/a".
    request.index = m_requests.size();
    request.routeIndex = std::count_if(
        m_requests.cbegin(), m_requests.cend(), [&request](const RecordedRequest& earlier) {
            return earlier.method == request.method && earlier.path == request.path;
        });
    request.connection = connection.serial;
    m_requests.append(request);
    const QByteArray path = request.path.split('?').first();
    const auto route = m_routes.constFind(routeKey(request.method, path));
    const Response response =
        route != m_routes.constEnd() ? (*route)(request) : Response{404, {}, {}, {}, false};
    // The response is already chosen, so a slot that changes the route affects later requests
    // only. A held request enters m_held after this signal, so respond() works for it only once
    // this method has gone on.
    Q_EMIT requestReceived(request.index);

    if (response.held) {
        m_held.insert(request.index, socket);
    } else if (response.delay.count() > 0) {
        // With the socket as context, the timer's call is dropped when the socket is deleted
        // first.
        QTimer::singleShot(response.delay, socket,
                           [this, socket, response] { send(socket, response); });
    } else {
        send(socket, response);
    }
}

void TestHttpServer::send(QTcpSocket* socket, const Response& response)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                       + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        bytes += name + ": " + value + "\r\n";
    // On a connection that stays open, the client needs the length to know where the body ends.
    bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    bytes += response.body;
    socket->write(bytes);

    Connection& connection = it->second;
    connection.waiting = false;
    if (connection.closeAfterAnswer) {
        socket->disconnectFromHost();
        return;
    }
    // The buffer may hold a whole further request or just part of one; readFrom() answers the
    // first and waits on the second. The waiting flag has to be cleared before this call, or it
    // would return at once.
    if (!connection.buffer.isEmpty())
        readFrom(socket);
}

} // namespace talvessa::test
