#pragma once

#include "platform/HttpResponse.h"
#include "platform/HttpResponseParser.h"
#include "platform/PlatformError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class QTcpSocket;

namespace talvessa {

class HttpClient;

// One request and its response over a connection that HttpClient lends it.
// Made by HttpClient::send; whoever holds it releases it with deleteLater().
// Main thread only.
class HttpExchange : public QObject {
    Q_OBJECT

public:
    ~HttpExchange() override;

    bool isFinished() const { return m_finished; }
    // After finished(): the failure below HTTP, if any, else the response.
    const std::optional<PlatformError>& failure() const { return m_failure; }
    HttpResponse takeResponse() { return std::move(m_response); }

    // Gives up: the exchange finishes at once with the "Operation canceled"
    // transport failure and its connection is closed. Nothing after it ends.
    void abort();

Q_SIGNALS:
    // Emitted once, when the response is complete or the exchange failed.
    void finished();

private:
    friend class HttpClient;

    HttpExchange(HttpClient& client, QString connectionKey, QString host, quint16 port,
                 QByteArray request, bool headRequest, std::chrono::milliseconds timeout);

    // Called by the client with a connection to use: an idle one kept from
    // an earlier exchange, or a new one not yet connected.
    void useSocket(QTcpSocket* socket, bool reused);

    void onConnected();
    void onReadyRead();
    void onSocketError();
    void onProgress();
    void writeRequest();
    void finishWith(std::optional<PlatformError> failure);
    void finishWithSocketError();
    // Hands the connection back to the client, for reuse when `reusable`.
    void releaseSocket(bool reusable);

    QPointer<HttpClient> m_client;
    const QString m_connectionKey;
    const QString m_host;
    const quint16 m_port;
    QByteArray m_request;
    QTimer m_inactivity;

    QPointer<QTcpSocket> m_socket;
    bool m_reused = false;
    bool m_retried = false;
    bool m_finished = false;
    HttpResponseParser m_parser;
    HttpResponse m_response;
    std::optional<PlatformError> m_failure;
};

} // namespace talvessa
