/*
 * Lets one process hold a demo folder and answer questions from later starts over a local socket.
 * Both sides derive the same socket path from the folder; claim() takes a lock file beside it,
 * then listens, and answer() replies to one request per connection and hangs up. The asking side,
 * askToRaise() and askRunning(), goes through ask(), which turns a failure to connect, a timeout
 * or a malformed reply into an empty result. The lock decides who owns the socket, so it is taken
 * before the socket file is touched and released after the server is closed.
 */
#include "demo/DemoInstance.h"

#include "demo/DemoServices.h"

#include <QCoro/QCoroLocalSocket>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>

#include <unistd.h>

#include <optional>

Q_LOGGING_CATEGORY(lcDemoInstance, "talvessa.demo.instance", QtWarningMsg)

namespace talvessa {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const QByteArray raiseRequest = "raise";
const QByteArray runningRequest = "running";
// A request is one short line; anything longer is not ours.
constexpr qint64 maxRequestBytes = 64;
// Ends the read loop when a peer keeps sending without a newline; such a reply counts as none.
constexpr qint64 maxAnswerBytes = 64 * 1024;

// One request, one line of JSON back; nothing when nobody (of ours) answers.
QCoro::Task<std::optional<QJsonObject>> ask(QString path, QByteArray request, milliseconds limit)
{
    const QFileInfo info(path);
    // Only a socket of this user's own: its answer says where to send the
    // demo password.
    if (!info.exists() || info.ownerId() != ::geteuid())
        co_return std::nullopt;
    // Taken before connecting, so the limit covers the whole exchange: if connecting uses 300 of
    // 1000 ms, about 700 ms remain for the reply.
    const auto deadline = Clock::now() + limit;
    QLocalSocket socket;
    socket.connectToServer(path);
    auto waiting = qCoro(socket);
    // A local connect can finish or fail at once, and then there is nothing to wait for; the state
    // check below sorts out those cases.
    if (socket.state() == QLocalSocket::ConnectingState) {
        const bool connected = co_await waiting.waitForConnected(limit);
        if (!connected)
            co_return std::nullopt;
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        co_return std::nullopt;
    socket.write(request + '\n');
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < maxAnswerBytes) {
        // Buffered bytes are drained before the state is looked at, because answer() disconnects
        // right after writing and the reply may still be unread by then.
        if (socket.bytesAvailable() > 0) {
            answer += socket.readAll();
            continue;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero() || socket.state() != QLocalSocket::ConnectedState)
            break;
        const bool ready = co_await waiting.waitForReadyRead(left);
        if (!ready && socket.bytesAvailable() == 0)
            break;
    }
    // Only a complete line counts, so a reply cut short by the deadline or a disconnect is dropped
    // rather than parsed.
    const qsizetype end = answer.indexOf('\n');
    if (end < 0)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(answer.left(end));
    if (!document.isObject())
        co_return std::nullopt;
    co_return document.object();
}

} // namespace

DemoInstance::DemoInstance(const QString& demoFolder, QObject* parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(QDir(demoFolder).absolutePath()))
    , m_socketPath(socketPath(demoFolder))
{}

DemoInstance::~DemoInstance()
{
    // Closing removes the socket file, so it must happen while the lock is still held; otherwise a
    // new holder could already be listening on that path and lose its file. Left to the QObject
    // parent, the server would go only after m_lock.
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString DemoInstance::socketPath(const QString& demoFolder)
{
    // Cleaning the absolute path makes "demo" and "./demo/" hash alike from the same working
    // directory; symbolic links are not resolved. Sixteen hex digits keep the name short however
    // long the folder's path is, as socket paths have a tight length limit.
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(QDir(demoFolder).absolutePath()));
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/talvessa-demo-") + hash + QStringLiteral(".sock");
    return QDir::tempPath()
           + QStringLiteral("/talvessa-demo-%1-%2.sock").arg(::geteuid()).arg(hash);
}

DemoInstance::Claim DemoInstance::claim()
{
    // A repeated call keeps the lock already held and does not try to listen again.
    if (m_lock)
        return Claim::claimed;
    // The lock says who holds the socket: a socket file outlives a killed
    // process, a lock held by a dead process does not count.
    auto lock = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
    // Zero turns off expiry by age. With Qt's default of 30 seconds, a second start could take
    // over the lock of a window that has simply been open longer.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // Only this error means that another process holds the lock. After others the demo goes on
        // without lock or server, and isListening() stays false.
        if (lock->error() == QLockFile::LockFailedError)
            return Claim::heldElsewhere;
        qCWarning(lcDemoInstance) << "cannot lock" << m_socketPath << "; a second demo start "
                                  << "will not find this one";
        return Claim::claimed;
    }
    m_lock = std::move(lock);
    // A socket file left by a killed process would make listen() fail. Removing it is right only
    // under the lock, since otherwise it could belong to a live holder.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    // Must be set before listen(), which applies the access rights when it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is kept on failure, so later starts still get heldElsewhere although nobody answers
    // them.
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcDemoInstance) << "cannot listen on" << m_socketPath << m_server->errorString();
        return Claim::claimed;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            // The request may have arrived before readyRead was connected, and no further signal
            // would announce it. If the line is still incomplete, answer() returns and the next
            // readyRead calls it again.
            answer(socket);
        }
    });
    return Claim::claimed;
}

bool DemoInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void DemoInstance::setServices(DemoServices* services)
{
    m_services = services;
}

void DemoInstance::answer(QLocalSocket* socket)
{
    // A partial line stays buffered until more arrives; over 64 bytes without a newline drop the
    // connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxRequestBytes)
            socket->abort();
        return;
    }
    const QByteArray request = socket->readLine(maxRequestBytes).trimmed();
    QJsonObject reply;
    if (request == raiseRequest) {
        // With a direct connection the receivers run before the reply is written. "raised" reports
        // that the signal was sent, not that a window moved.
        Q_EMIT raiseRequested();
        reply.insert(QStringLiteral("raised"), true);
    } else if (request == runningRequest) {
        // The QPointer turns null when the services are destroyed, so missing, deleted and not yet
        // running services are all reported as "starting".
        const bool running = m_services && m_services->isRunning();
        reply.insert(QStringLiteral("state"),
                     running ? QStringLiteral("running") : QStringLiteral("starting"));
        if (running)
            reply.insert(QStringLiteral("connection"), m_services->connection().toJson());
    } else {
        reply.insert(QStringLiteral("error"), QStringLiteral("unknown request"));
    }
    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
    // Leaves once the answer is written.
    socket->disconnectFromServer();
}

QCoro::Task<bool> DemoInstance::askToRaise(QString demoFolder, std::chrono::milliseconds limit)
{
    // Named first: see CONTRIBUTING, coroutines under g++ 12.
    auto asking = ask(socketPath(demoFolder), raiseRequest, limit);
    const std::optional<QJsonObject> reply = co_await std::move(asking);
    co_return reply && reply->value(QStringLiteral("raised")).toBool();
}

QCoro::Task<DemoInstance::Running> DemoInstance::askRunning(QString demoFolder,
                                                            std::chrono::milliseconds limit)
{
    // Starts as State::none, which stays the result when there is no reply, the state is unknown
    // or the connection cannot be parsed.
    Running running;
    auto asking = ask(socketPath(demoFolder), runningRequest, limit);
    const std::optional<QJsonObject> reply = co_await std::move(asking);
    if (!reply)
        co_return running;
    const QString state = reply->value(QStringLiteral("state")).toString();
    if (state == u"starting") {
        running.state = Running::State::starting;
    } else if (state == u"running") {
        const std::optional<DemoConnection> connection =
            DemoConnection::fromJson(reply->value(QStringLiteral("connection")).toObject());
        if (connection) {
            running.state = Running::State::running;
            running.connection = *connection;
            // The folder's own file: a path from elsewhere is not trusted with the password.
            running.connection.passwordFile =
                DemoServices::passwordPath(QDir::cleanPath(QDir(demoFolder).absolutePath()));
            running.connection.readPasswordFile();
        }
    }
    co_return running;
}

} // namespace talvessa
