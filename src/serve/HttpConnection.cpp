/*
 * Drives one client socket through stages: read, parse, admit a body against the shared budget,
 * run the request, write the answer, then back to idle or on to closing. One request runs at a
 * time, and reading stops while it runs, while a body waits for room or while unsent answers pile
 * up; answered(), written() and the budget's retry resume it. Bytes taken from the budget are
 * remembered in m_heldBodyBytes and m_heldReplyBytes until they are given back.
 */
#include "serve/HttpConnection.h"

#include "serve/ByteBudget.h"

#include <QPointer>
#include <QTcpSocket>

namespace talvessa {

namespace {

// Answers waiting to be sent beyond this stop the reading of new requests.
constexpr qint64 maxUnsentBytes = 4 * 1024 * 1024;
// How much the socket reads ahead of the parser while reading is paused.
constexpr qint64 socketReadAhead = 64 * 1024;

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, Runner runner, ByteBudget& budget,
                               const ServeLimits& limits, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_runner(std::move(runner))
    , m_budget(budget)
    , m_limits(limits)
{
    m_socket->setParent(this);
    // Answers are small and written whole: Nagle would hold them back.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // With the buffer bounded, further bytes are held back at the client by TCP flow control, so a
    // paused connection uses little memory.
    m_socket->setReadBufferSize(socketReadAhead);
    m_deadline.setSingleShot(true);
    m_writeDeadline.setSingleShot(true);
    m_writeDeadline.setInterval(m_limits.bodyTimeout);
    connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::deadlinePassed);
    connect(&m_writeDeadline, &QTimer::timeout, this, &HttpConnection::drop);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readIncoming);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::written);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::end);
    // Both this signal and disconnected may fire for one failure; end() acts only once.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            end();
    });
    enterStage(Stage::idle);
    // Bytes may have arrived before the signals were connected.
    if (m_socket->bytesAvailable() > 0)
        readIncoming();
}

HttpConnection::~HttpConnection()
{
    // Leaving the line first lets the returned bytes wake another waiter instead of this object.
    m_budget.leaveLine(this);
    giveBackBody();
    m_budget.give(std::exchange(m_heldReplyBytes, 0));
}

void HttpConnection::enterStage(Stage stage)
{
    m_stage = stage;
    m_stageClock.start();
    switch (stage) {
    case Stage::idle:
        m_deadline.start(m_limits.idleTimeout);
        break;
    case Stage::head:
        m_deadline.start(m_limits.headTimeout);
        break;
    case Stage::waitingForRoom:
        m_deadline.start(m_limits.roomTimeout);
        break;
    case Stage::body:
    case Stage::closing:
        m_deadline.start(m_limits.bodyTimeout);
        break;
    case Stage::answering:
        m_deadline.stop(); // the server's own time
        break;
    }
}

bool HttpConnection::writesBacklogged() const
{
    return m_socket->bytesToWrite() > maxUnsentBytes;
}

void HttpConnection::readIncoming()
{
    if (m_stage == Stage::closing) {
        m_socket->readAll(); // nothing more is answered
        return;
    }
    if (m_stage == Stage::answering || m_stage == Stage::waitingForRoom || writesBacklogged())
        return; // resumed when that is over
    if (m_socket->bytesAvailable() > 0)
        m_parser.feed(m_socket->readAll());
    answerBuffered();
}

void HttpConnection::answerBuffered()
{
    while (m_stage != Stage::closing && m_stage != Stage::answering && !writesBacklogged()) {
        switch (m_parser.advance()) {
        case HttpRequestParser::State::incomplete: {
            const qint64 bodyBytes = m_parser.announcedBodyBytes();
            if (bodyBytes >= 0) {
                if (!m_bodyAdmitted && !admitBody(bodyBytes))
                    return;
                if (m_stage != Stage::body)
                    enterStage(Stage::body);
                // Written only after admission, so a client that waits for it does not send a body
                // there is no room for.
                if (m_parser.takeContinueRequest())
                    m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            } else if (m_parser.hasPartialRequest()) {
                // Only the first bytes start the head's clock; later ones do not extend it, so a
                // client that trickles its head still runs out of time.
                if (m_stage == Stage::idle)
                    enterStage(Stage::head);
            } else if (m_stage != Stage::idle) {
                enterStage(Stage::idle);
            }
            return;
        }
        case HttpRequestParser::State::failed:
            send(HttpReply::error(m_parser.failureStatus(), m_parser.failureMessage()), false);
            return;
        case HttpRequestParser::State::complete:
            answer(m_parser.takeRequest());
            break;
        }
    }
}

// Small bodies go through uncounted. A large one takes its full announced size at once or puts the
// connection in waitingForRoom, where the retry calls this again.
bool HttpConnection::admitBody(qint64 bytes)
{
    if (bytes > m_limits.smallMessageBytes) {
        const bool admitted = m_budget.tryTake(this, bytes, [this] {
            if (m_stage == Stage::waitingForRoom && admitBody(m_parser.announcedBodyBytes()))
                readIncoming();
        });
        if (!admitted) {
            // A failed retry does not enter the stage again, so roomTimeout covers the whole wait.
            if (m_stage != Stage::waitingForRoom)
                enterStage(Stage::waitingForRoom);
            return false;
        }
        m_heldBodyBytes = bytes;
    }
    m_bodyAdmitted = true;
    enterStage(Stage::body);
    return true;
}

void HttpConnection::answer(HttpRequest request)
{
    // A body that arrived with its head was never admitted; it is in memory
    // all the same.
    if (!m_bodyAdmitted && request.body.size() > m_limits.smallMessageBytes) {
        m_budget.take(request.body.size());
        m_heldBodyBytes = request.body.size();
    }
    // Cleared so that the next request on this connection has its own body admitted.
    m_bodyAdmitted = false;
    enterStage(Stage::answering);
    const bool keepAlive = request.keepAlive;
    const bool withBody = request.method != "HEAD";
    // The reply may come after the connection is deleted, hence the QPointer; keepAlive and
    // withBody are read beforehand because the request is moved away.
    m_runner(std::move(request),
             [self = QPointer(this), keepAlive, withBody](const HttpReply& reply) {
                 if (self)
                     self->answered(reply, keepAlive, withBody);
             });
}

void HttpConnection::answered(const HttpReply& reply, bool keepAlive, bool withBody)
{
    if (m_stage != Stage::answering)
        return; // dropped meanwhile
    giveBackBody();
    // Must come before send(), which may move on to closing; setting idle afterwards would undo
    // that.
    enterStage(Stage::idle);
    send(reply, keepAlive, withBody);
    readIncoming(); // pipelined requests wait in the parser or the socket
}

void HttpConnection::giveBackBody()
{
    m_budget.give(std::exchange(m_heldBodyBytes, 0));
}

void HttpConnection::send(const HttpReply& reply, bool keepAlive, bool withBody)
{
    const QByteArray bytes = reply.toBytes(keepAlive, withBody);
    if (bytes.size() > m_limits.smallMessageBytes) {
        m_budget.take(bytes.size());
        m_heldReplyBytes += bytes.size();
    }
    m_socket->write(bytes);
    // A timer already running is left alone: queuing another answer is no sign that the client
    // reads. Only progress in written() restarts it.
    if (!m_writeDeadline.isActive())
        m_writeDeadline.start();
    if (!keepAlive)
        closeAfterWriting();
}

void HttpConnection::written()
{
    if (m_socket->bytesToWrite() > 0) {
        m_writeDeadline.start(); // the client reads: give it time for the rest
        if (writesBacklogged())
            return;
    } else {
        m_writeDeadline.stop();
        // Given back only when the socket has nothing left to write: two counted answers of 3 MB
        // each hold 6 MB until the last byte is out.
        m_budget.give(std::exchange(m_heldReplyBytes, 0));
    }
    readIncoming();
}

// disconnectFromHost() still sends what is queued before it closes, so reply bytes stay counted
// until written, while the body's share and the place in line are released now.
void HttpConnection::closeAfterWriting()
{
    m_budget.leaveLine(this);
    giveBackBody();
    enterStage(Stage::closing); // a client that never reads its answer is dropped in the end
    m_socket->disconnectFromHost();
}

void HttpConnection::deadlinePassed()
{
    switch (m_stage) {
    case Stage::idle:
        // No request is open, so there is nothing to answer.
        closeAfterWriting();
        break;
    case Stage::head:
    case Stage::body:
        send(HttpReply::error(408, QStringLiteral("The request did not arrive in time.")), false);
        break;
    case Stage::waitingForRoom:
        send(HttpReply::error(503, QStringLiteral("The server is busy with other large "
                                                  "requests; try again later.")),
             false);
        break;
    case Stage::answering:
        break;
    case Stage::closing:
        drop();
        break;
    }
}

void HttpConnection::drop()
{
    // Discards unsent bytes, unlike closeAfterWriting().
    m_socket->abort();
    end();
}

void HttpConnection::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_deadline.stop();
    m_writeDeadline.stop();
    // Makes answered() ignore a reply that arrives before deleteLater() takes effect; deletion is
    // deferred because this can run inside one of the socket's signals.
    m_stage = Stage::closing;
    Q_EMIT ended();
    deleteLater();
}

} // namespace talvessa
