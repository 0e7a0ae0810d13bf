#include "serve/HttpConnection.h"

#include <QLoggingCategory>
#include <QTcpSocket>

#include <exception>

namespace talvessa {

namespace {

Q_LOGGING_CATEGORY(serveLog, "talvessa.serve", QtWarningMsg)

// Answers waiting to be sent beyond this stop the reading of new requests.
constexpr qint64 maxUnsentBytes = 4 * 1024 * 1024;
// How much the socket reads ahead of the parser while reading is paused.
constexpr qint64 socketReadAhead = 256 * 1024;

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, Handler handler,
                               std::chrono::milliseconds idleTimeout, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
{
    m_socket->setParent(this);
    // Answers are small and written whole: Nagle would hold them back.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setReadBufferSize(socketReadAhead);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpConnection::idleTimedOut);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readIncoming);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        m_idleTimer.start();
        if (!writesBacklogged())
            readIncoming();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    });
    m_idleTimer.start();
    // Bytes may have arrived before the signals were connected.
    if (m_socket->bytesAvailable() > 0)
        readIncoming();
}

bool HttpConnection::writesBacklogged() const
{
    return m_socket->bytesToWrite() > maxUnsentBytes;
}

void HttpConnection::readIncoming()
{
    if (m_closing) {
        m_socket->readAll(); // nothing more is answered
        return;
    }
    if (writesBacklogged())
        return; // resumed from bytesWritten
    if (m_socket->bytesAvailable() > 0) {
        m_parser.feed(m_socket->readAll());
        m_idleTimer.start();
    }
    answerBuffered();
}

void HttpConnection::answerBuffered()
{
    while (!m_closing && !writesBacklogged()) {
        switch (m_parser.advance()) {
        case HttpRequestParser::State::incomplete:
            if (m_parser.takeContinueRequest())
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            return;
        case HttpRequestParser::State::failed:
            send(HttpReply::error(m_parser.failureStatus(), m_parser.failureMessage()), false);
            return;
        case HttpRequestParser::State::complete: {
            const HttpRequest request = m_parser.takeRequest();
            HttpReply reply;
            try {
                reply = m_handler(request);
            } catch (const std::exception& error) {
                qCWarning(serveLog) << "request failed:" << error.what();
                reply = HttpReply::error(500, QString::fromLocal8Bit(error.what()));
            }
            send(reply, request.keepAlive, request.method != "HEAD");
            break;
        }
        }
    }
}

void HttpConnection::send(const HttpReply& reply, bool keepAlive, bool withBody)
{
    m_socket->write(reply.toBytes(keepAlive, withBody));
    if (!keepAlive)
        closeAfterWriting();
}

void HttpConnection::closeAfterWriting()
{
    m_closing = true;
    m_idleTimer.start(); // a client that never reads its answer is dropped in the end
    m_socket->disconnectFromHost();
}

void HttpConnection::idleTimedOut()
{
    if (m_closing) {
        m_socket->abort();
        deleteLater();
        return;
    }
    if (m_parser.hasPartialRequest())
        send(HttpReply::error(408, QStringLiteral("The request did not arrive in time.")), false);
    else
        closeAfterWriting();
}

} // namespace talvessa
