/*
 * Writes each request out as one byte array and lends connections to the exchanges that carry
 * them, counted per host and port. send() builds the exchange and passes it to lend(), which hands
 * over an idle connection, opens a new one or queues the exchange. When the exchange is done,
 * giveBack() frees the slot and serves the next in the queue. The server's record is shared by all
 * these steps, so a lent connection must come back exactly once or its slot stays taken.
 */
#include "platform/HttpClient.h"

#include "platform/HttpExchange.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

namespace talvessa {

namespace {

QByteArray requestTarget(const QUrl& url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

QByteArray hostField(const QUrl& url, int port)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets to keep its colons apart from the port: "::1" on port 8080
    // becomes "[::1]:8080".
    if (QHostAddress(url.host()).protocol() == QAbstractSocket::IPv6Protocol)
        host = '[' + host + ']';
    if (port != 80)
        host += ':' + QByteArray::number(port);
    return host;
}

} // namespace

HttpClient& HttpClient::shared()
{
    // Becomes null when the application object deletes the client, so a later application object
    // gets a new one.
    static QPointer<HttpClient> client;
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "HttpClient::shared", "needs an application object");
    Q_ASSERT_X(QThread::currentThread() == app->thread(), "HttpClient::shared", "main thread only");
    if (!client)
        client = new HttpClient(app);
    return *client;
}

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
{}

HttpClient::~HttpClient() = default;

HttpExchange* HttpClient::send(const QUrl& url, const QByteArray& method, const Headers& headers,
                               const QByteArray& body, std::chrono::milliseconds inactivityTimeout)
{
    const int port = url.port(80);
    QByteArray request;
    request.reserve(256 + body.size());
    request +=
        method + ' ' + requestTarget(url) + " HTTP/1.1\r\nHost: " + hostField(url, port) + "\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    // A POST with an empty body still says "Content-Length: 0", so the server knows that nothing
    // follows; a GET without a body leaves the field out.
    if (!body.isEmpty() || (method != "GET" && method != "HEAD"))
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "Connection: keep-alive\r\n\r\n";
    request += body;

    const QString host = url.host();
    const QString key = host + QLatin1Char(':') + QString::number(port);
    auto* exchange = new HttpExchange(*this, key, host, quint16(port), std::move(request),
                                      method == "HEAD", inactivityTimeout);
    if (url.scheme() != QLatin1String("http") || host.isEmpty()) {
        // Reported from the event loop, like every other outcome.
        const QString scheme = url.scheme();
        // Queued so that the caller can connect to finished() first; with the exchange as context,
        // the call is dropped if the exchange is deleted before.
        QMetaObject::invokeMethod(
            exchange,
            [exchange, scheme] {
                exchange->finishWith(PlatformError(
                    PlatformError::Kind::transport,
                    QCoreApplication::translate("QNetworkReply", "Protocol \"%1\" is unknown")
                        .arg(scheme),
                    int(QNetworkReply::ProtocolUnknownError)));
            },
            Qt::QueuedConnection);
        return exchange;
    }
    lend(exchange, false);
    return exchange;
}

void HttpClient::lend(HttpExchange* exchange, bool fresh)
{
    Server& server = m_servers[exchange->m_connectionKey];
    // The connection used last is tried first. It is checked again here because it may have closed
    // or received bytes since it was put away.
    while (!fresh && !server.idle.isEmpty()) {
        QTcpSocket* socket = server.idle.takeLast();
        // Removes the handlers giveBack() connected, which watch over idle connections only.
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
            ++server.busy;
            exchange->useSocket(socket, true);
            return;
        }
        socket->abort();
        socket->deleteLater();
    }
    // Only lent connections count as busy. With six lent, the exchange queues until giveBack()
    // reaches it.
    if (server.busy < maxConnectionsPerServer) {
        ++server.busy;
        exchange->useSocket(new QTcpSocket(this), false);
        return;
    }
    server.waiting.append(exchange);
}

void HttpClient::giveBack(const QString& key, QTcpSocket* socket, bool reusable)
{
    Server& server = m_servers[key];
    // The slot must be free before lend() below: with six busy and one waiting, the count drops to
    // five and returns to six.
    --server.busy;
    if (reusable && socket->state() == QAbstractSocket::ConnectedState) {
        server.idle.append(socket);
        // An idle connection that the server closes, or that receives
        // anything, is of no further use.
        connect(socket, &QAbstractSocket::disconnected, this,
                [this, key, socket] { dropIdle(key, socket); });
        connect(socket, &QIODevice::readyRead, this,
                [this, key, socket] { dropIdle(key, socket); });
    } else {
        socket->abort();
        socket->deleteLater();
    }
    if (!server.waiting.isEmpty())
        lend(server.waiting.takeFirst(), false);
}

void HttpClient::dropIdle(const QString& key, QTcpSocket* socket)
{
    const auto server = m_servers.find(key);
    // A connection no longer in the idle list is left alone, so one that is lent is not closed
    // here.
    if (server == m_servers.end() || !server->idle.removeOne(socket))
        return;
    socket->disconnect(this);
    // The handlers are off by now, so the disconnected signal of abort() does not come back here;
    // deletion waits because the socket may still be emitting.
    socket->abort();
    socket->deleteLater();
}

// An exchange that finishes or is destroyed while queued must leave the queue, or giveBack() would
// lend to it later.
void HttpClient::forget(HttpExchange* exchange)
{
    const auto server = m_servers.find(exchange->m_connectionKey);
    if (server != m_servers.end())
        server->waiting.removeOne(exchange);
}

} // namespace talvessa
