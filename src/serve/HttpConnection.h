#pragma once

#include "serve/HttpReply.h"
#include "serve/HttpRequest.h"
#include "serve/HttpRequestParser.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace talvessa {

// One accepted client connection of the embedding server: reads requests,
// answers each in order through the handler, keeps the connection while the
// client wants it, and goes away (deleteLater) when it is closed. Stops
// reading while the client leaves answers unread, so a client that only
// sends cannot make the server buffer without bound.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    // Takes ownership of `socket`. A connection without traffic for
    // `idleTimeout` is closed.
    HttpConnection(QTcpSocket* socket, Handler handler, std::chrono::milliseconds idleTimeout,
                   QObject* parent = nullptr);

private:
    void readIncoming();
    void answerBuffered();
    void send(const HttpReply& reply, bool keepAlive, bool withBody = true);
    void closeAfterWriting();
    void idleTimedOut();
    bool writesBacklogged() const;

    QTcpSocket* m_socket;
    Handler m_handler;
    HttpRequestParser m_parser;
    QTimer m_idleTimer;
    bool m_closing = false;
};

} // namespace talvessa
