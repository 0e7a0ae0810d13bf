#pragma once

#include "serve/ByteBudget.h"
#include "serve/OllamaApi.h"
#include "serve/ServeLimits.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QThreadPool>
#include <QUrl>

#include <chrono>

namespace talvessa {

class HttpConnection;

// An HTTP/1.1 server that answers like an Ollama server holding one model,
// the built-in lexical embedder (see OllamaApi). Runs on the thread that
// creates it; many connections at once, each kept alive while its client
// wants, within the bounds of ServeLimits. Requests are answered by worker
// threads, large ones by a worker of their own, so that no request holds up
// the others. Used by `talvessa serve` and by anything that needs an
// embedding server inside the process.
class OllamaCompatibleServer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 11434;

    explicit OllamaCompatibleServer(QObject* parent = nullptr);
    explicit OllamaCompatibleServer(const ServeLimits& limits, QObject* parent = nullptr);
    ~OllamaCompatibleServer() override;

    // Port 0 takes a free port; serverPort() tells which. False when the
    // address cannot be taken; errorString() says why.
    bool listen(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                quint16 port = defaultPort);
    // Stops listening and drops every connection.
    void close();

    bool isListening() const { return m_server.isListening(); }
    QString errorString() const { return m_server.errorString(); }
    QAbstractSocket::SocketError serverError() const { return m_server.serverError(); }
    QHostAddress serverAddress() const { return m_server.serverAddress(); }
    quint16 serverPort() const { return m_server.serverPort(); }
    // "http://<address>:<port>" while listening.
    QUrl baseUrl() const;

    // Applies to connections accepted afterwards.
    void setLimits(const ServeLimits& limits) { m_limits = limits; }
    const ServeLimits& limits() const { return m_limits; }

    // Client connections currently open.
    qsizetype connectionCount() const { return m_connections.size(); }
    // Bytes of bodies and answers held against the budget.
    qint64 heldBytes() const { return m_budget.held(); }

private:
    void acceptConnections();
    void acceptFailed(QAbstractSocket::SocketError error);
    bool makeRoom();
    int connectionCap() const;
    void answerOffThread(HttpRequest request, std::function<void(HttpReply)> done);

    QTcpServer m_server;
    OllamaApi m_api;
    ServeLimits m_limits;
    ByteBudget m_budget;
    QThreadPool m_smallRequests;
    QThreadPool m_largeRequests;
    QSet<HttpConnection*> m_connections;
};

} // namespace talvessa
