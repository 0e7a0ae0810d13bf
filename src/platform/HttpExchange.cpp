/*
 * Carries one request over a lent socket and feeds what arrives to the parser until the response
 * is complete, fails or makes no progress in time. The client calls useSocket(), which writes at
 * once on a kept connection or after connecting on a new one. Socket signals then drive the parser
 * and restart the timer. Every outcome ends in finishWith(), which takes effect once, returns the
 * socket and only then emits the signals.
 */
#include "platform/HttpExchange.h"

#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkReply>
#include <QTcpSocket>

namespace talvessa {

namespace {

// The codes and texts below are those Qt's own HTTP client reports, so a
// failure reads the same whichever client carried the request.
PlatformError transportError(QNetworkReply::NetworkError code, QString text)
{
    return PlatformError(PlatformError::Kind::transport, std::move(text), int(code));
}

PlatformError cancelledError()
{
    return transportError(QNetworkReply::OperationCanceledError,
                          QCoreApplication::translate("QNetworkReply", "Operation canceled"));
}

PlatformError socketError(const QTcpSocket& socket, const QString& host)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return transportError(QNetworkReply::ConnectionRefusedError,
                              QCoreApplication::translate("QHttp", "Connection refused"));
    // An IPv6 literal is shown in brackets, as in a URL.
    case QAbstractSocket::HostNotFoundError: {
        const bool ipv6 = QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
        return transportError(QNetworkReply::HostNotFoundError,
                              QCoreApplication::translate("QHttp", "Host %1 not found")
                                  .arg(ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host));
    }
    case QAbstractSocket::SocketTimeoutError:
        return transportError(
            QNetworkReply::TimeoutError,
            QCoreApplication::translate("QAbstractSocket", "Socket operation timed out"));
    case QAbstractSocket::RemoteHostClosedError:
    // A socket that disconnects without reporting an error still has this code, so it reads as a
    // closed connection too.
    case QAbstractSocket::UnknownSocketError:
        return transportError(QNetworkReply::RemoteHostClosedError,
                              QCoreApplication::translate("QHttp", "Connection closed"));
    default:
        return transportError(QNetworkReply::UnknownNetworkError, socket.errorString());
    }
}

} // namespace

HttpExchange::HttpExchange(HttpClient& client, QString connectionKey, QString host, quint16 port,
                           QByteArray request, bool headRequest, std::chrono::milliseconds timeout)
    : m_client(&client)
    , m_connectionKey(std::move(connectionKey))
    , m_host(std::move(host))
    , m_port(port)
    , m_request(std::move(request))
    , m_parser(headRequest)
{
    // The time without progress counts from the start, waiting for a free
    // connection included.
    m_inactivity.setSingleShot(true);
    m_inactivity.setInterval(timeout);
    // Running out of time is reported with the same failure as abort().
    connect(&m_inactivity, &QTimer::timeout, this, [this] { finishWith(cancelledError()); });
    m_inactivity.start();
}

HttpExchange::~HttpExchange()
{
    // Destroyed while unfinished, it emits nothing. The connection may be in the middle of a
    // response, so it is closed rather than kept, and the client must drop its queued pointer.
    if (!m_finished) {
        releaseSocket(false);
        if (m_client)
            m_client->forget(this);
    }
}

void HttpExchange::abort()
{
    finishWith(cancelledError());
}

void HttpExchange::useSocket(QTcpSocket* socket, bool reused)
{
    m_socket = socket;
    m_reused = reused;
    connect(socket, &QIODevice::readyRead, this, &HttpExchange::onReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &HttpExchange::onProgress);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpExchange::onSocketError);
    // A close can arrive as an error, a disconnect or both; the handler ignores whatever comes
    // after the exchange has finished or let go of the socket.
    connect(socket, &QAbstractSocket::disconnected, this, &HttpExchange::onSocketError);
    // A kept connection is already open, so connected() would not come and the request is written
    // right away.
    if (reused) {
        writeRequest();
        return;
    }
    connect(socket, &QAbstractSocket::connected, this, &HttpExchange::onConnected);
    socket->connectToHost(m_host, m_port);
}

void HttpExchange::onConnected()
{
    // Without this a request whose last segment is short waits for the
    // server to acknowledge the one before, which it delays by up to 40 ms.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    onProgress();
    writeRequest();
}

void HttpExchange::writeRequest()
{
    // One write: the request line, header fields and body leave together,
    // now rather than at the next turn of the event loop.
    m_socket->write(m_request);
    m_socket->flush();
}

// Restarts the full interval, so the timeout limits the silence between steps and not the whole
// exchange.
void HttpExchange::onProgress()
{
    if (!m_finished)
        m_inactivity.start();
}

void HttpExchange::onReadyRead()
{
    if (m_finished || !m_socket)
        return;
    onProgress();
    // One read can hold any part of the response; the parser keeps its place between calls.
    switch (m_parser.feed(m_socket->readAll())) {
    case HttpResponseParser::Progress::complete:
        finishWith(std::nullopt);
        break;
    case HttpResponseParser::Progress::failed:
        finishWith(transportError(QNetworkReply::ProtocolFailure,
                                  QCoreApplication::translate("QHttp", "Data corrupted")));
        break;
    case HttpResponseParser::Progress::needMore:
        break;
    }
}

void HttpExchange::onSocketError()
{
    if (m_finished || !m_socket)
        return;
    // What arrived before the connection ended still counts.
    if (m_socket->bytesAvailable() > 0) {
        // This may finish the exchange and release the socket, hence the check that follows.
        onReadyRead();
        if (m_finished)
            return;
    }
    const bool closed = m_socket->error() == QAbstractSocket::RemoteHostClosedError
                        || m_socket->state() == QAbstractSocket::UnconnectedState;
    if (m_parser.started()) {
        // A body without a length is completed by the close. One cut short, say 40 of 100 bytes,
        // fails here and is reported as a socket error.
        if (closed && m_parser.endOfStream() == HttpResponseParser::Progress::complete) {
            finishWith(std::nullopt);
            return;
        }
    } else if (m_reused && !m_retried && m_client) {
        // A kept connection the server had closed meanwhile: send once more
        // on a new one.
        m_retried = true;
        // Must come before lend(): it frees the slot and clears the socket that useSocket() sets
        // again.
        releaseSocket(false);
        m_client->lend(this, true);
        return;
    }
    finishWithSocketError();
}

void HttpExchange::finishWithSocketError()
{
    finishWith(socketError(*m_socket, m_host));
}

void HttpExchange::finishWith(std::optional<PlatformError> failure)
{
    if (m_finished)
        return;
    // Set before anything else, so that a call arriving through the steps below returns at once
    // and the first outcome stands.
    m_finished = true;
    m_inactivity.stop();
    // After a failure the response stays empty, even if part of it was parsed.
    if (!failure) {
        m_response.statusCode = m_parser.statusCode();
        m_response.body = m_parser.takeBody();
    }
    m_failure = std::move(failure);
    // Kept only after a full response, with the server willing and no bytes left over that the
    // next exchange would take for its own. Done before the signals, so a handler that sends again
    // can already use this connection.
    releaseSocket(!m_failure && m_parser.keepAlive() && !m_parser.hasLeftover());
    if (m_client)
        m_client->forget(this);
    m_request.clear();
    // A handler of finished() may destroy the client, so it is checked again afterwards. The
    // exchange itself must last through both signals, which deleteLater() allows and a plain
    // delete would not.
    const QPointer<HttpClient> client = m_client;
    Q_EMIT finished();
    if (client)
        Q_EMIT client->exchangeFinished(this);
}

void HttpExchange::releaseSocket(bool reusable)
{
    QTcpSocket* socket = m_socket;
    // Cleared first, so a second call finds nothing to give back and the slot is not freed twice.
    m_socket = nullptr;
    if (!socket)
        return;
    // Must precede giveBack(), which may abort the socket; the resulting disconnected signal would
    // otherwise reach onSocketError().
    socket->disconnect(this);
    if (m_client) {
        m_client->giveBack(m_connectionKey, socket, reusable);
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace talvessa
