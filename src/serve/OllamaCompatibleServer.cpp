/*
 * Accepts HTTP connections on the owning thread and answers their requests on two thread pools.
 * acceptConnections() wraps each admitted socket in an HttpConnection, whose handler passes a
 * request to answerOffThread(); the worker's reply is queued back to the owning thread before the
 * connection's callback runs. m_connections belongs to the owning thread, while m_api is used by
 * several workers at once. When the cap or the file limit is reached, makeRoom() drops one
 * connection. close() must precede destruction of the members that connections and workers use.
 */
#include "serve/OllamaCompatibleServer.h"

#include "serve/HttpConnection.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace talvessa {

namespace {

Q_LOGGING_CATEGORY(serveLog, "talvessa.serve", QtWarningMsg)

// Files the process keeps for itself (libraries, logs, the listening
// socket, a database connection in the demo) below its open-file limit.
constexpr int filesKeptFree = 64;

int openFileLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    // The soft limit is the one that makes opening a file fail. An unlimited or unreadable value
    // falls through to the largest int, which leaves maxConnections to decide.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return int(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<int>::max()));
#endif
    return std::numeric_limits<int>::max();
}

// Which connection goes first when room is needed: one that is closing
// anyway, then the one idle or sending its head for the longest time. A
// connection with a body or an answer under way is kept.
std::optional<int> dropOrder(const HttpConnection& connection)
{
    switch (connection.stage()) {
    case HttpConnection::Stage::closing:
        return 0;
    case HttpConnection::Stage::idle:
    case HttpConnection::Stage::head:
        return 1;
    default:
        return std::nullopt;
    }
}

} // namespace

OllamaCompatibleServer::OllamaCompatibleServer(QObject* parent)
    : OllamaCompatibleServer(ServeLimits{}, parent)
{}

OllamaCompatibleServer::OllamaCompatibleServer(const ServeLimits& limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
    , m_budget(limits.maxBufferedBytes)
{
    // Two threads at least, so that on a single core one slow small request still leaves a thread
    // for the next.
    m_smallRequests.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    m_largeRequests.setMaxThreadCount(1);
    connect(&m_server, &QTcpServer::newConnection, this,
            &OllamaCompatibleServer::acceptConnections);
    connect(&m_server, &QTcpServer::acceptError, this, &OllamaCompatibleServer::acceptFailed);
}

OllamaCompatibleServer::~OllamaCompatibleServer()
{
    // close() removes only requests that have not started. The waits cover those already running,
    // which still use m_api and this object.
    close();
    m_smallRequests.waitForDone();
    m_largeRequests.waitForDone();
}

bool OllamaCompatibleServer::listen(const QHostAddress& address, quint16 port)
{
    // Undoes the setStopped(true) of an earlier close(), so the server can listen again, and does
    // so before the first request can arrive.
    m_api.setStopped(false);
    return m_server.listen(address, port);
}

void OllamaCompatibleServer::close()
{
    m_server.close();
    m_api.setStopped(true);
    m_smallRequests.clear();
    m_largeRequests.clear();
    // Connections use the budget, which goes before QObject deletes children.
    const QSet<HttpConnection*> connections = std::exchange(m_connections, {});
    qDeleteAll(connections);
}

QUrl OllamaCompatibleServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // QUrl adds the brackets an IPv6 address needs, which joining the text by hand would not.
    url.setHost(m_server.serverAddress().toString());
    url.setPort(m_server.serverPort());
    return url;
}

int OllamaCompatibleServer::connectionCap() const
{
    // With maxConnections 512, a file limit of 1024 gives min(512, 960) = 512 and a limit of 256
    // gives 192. A limit of 50 gives -14, raised to 1.
    return std::max(1, std::min(m_limits.maxConnections, openFileLimit() - filesKeptFree));
}

void OllamaCompatibleServer::acceptConnections()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied,
    // also after a refusal.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_connections.size() >= connectionCap() && !makeRoom()) {
            qCWarning(serveLog) << "refused a connection: all" << m_connections.size()
                                << "connections are busy";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new HttpConnection(
            socket,
            [this](HttpRequest request, std::function<void(HttpReply)> done) {
                answerOffThread(std::move(request), std::move(done));
            },
            m_budget, m_limits, this);
        m_connections.insert(connection);
        connect(connection, &HttpConnection::ended, this,
                [this, connection] { m_connections.remove(connection); });
    }
}

void OllamaCompatibleServer::acceptFailed(QAbstractSocket::SocketError error)
{
    if (error != QAbstractSocket::SocketResourceError)
        return;
    // Out of files: free one and take new connections again shortly.
    makeRoom();
    // QTcpServer pauses accepting after such an error, so without resumeAccepting() no more
    // clients would get in. The timer is tied to this object and does not fire once it is gone.
    QTimer::singleShot(std::chrono::milliseconds(100), this,
                       [this] { m_server.resumeAccepting(); });
}

bool OllamaCompatibleServer::makeRoom()
{
    HttpConnection* victim = nullptr;
    std::pair<int, qint64> victimRank{std::numeric_limits<int>::max(), 0};
    for (HttpConnection* connection : std::as_const(m_connections)) {
        const std::optional<int> order = dropOrder(*connection);
        if (!order)
            continue;
        // Negating the age makes the oldest sort first within an order. Idle connections aged 5000
        // and 200 rank (1, -5000) and (1, -200), so the first goes; a closing one, with order 0,
        // goes before both.
        const std::pair<int, qint64> rank{*order, -connection->stageAge()};
        if (rank < victimRank) {
            victim = connection;
            victimRank = rank;
        }
    }
    if (!victim)
        return false;
    victim->drop(); // leaves m_connections through ended()
    return true;
}

void OllamaCompatibleServer::answerOffThread(HttpRequest request,
                                             std::function<void(HttpReply)> done)
{
    // A body of exactly largeBodyBytes still counts as small.
    QThreadPool& pool =
        request.body.size() > m_limits.largeBodyBytes ? m_largeRequests : m_smallRequests;
    pool.start([this, request = std::move(request), done = std::move(done)]() mutable {
        HttpReply reply;
        try {
            reply = m_api.handle(request);
        } catch (const std::exception& error) {
            qCWarning(serveLog) << "request failed:" << error.what();
            reply = HttpReply::error(500, QString::fromLocal8Bit(error.what()));
        }
        request = {}; // the body is not needed any more
        // Connections live on the server's thread, so the callback must run there and not on the
        // worker.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), reply = std::move(reply)] { done(reply); },
            Qt::QueuedConnection);
    });
}

} // namespace talvessa
