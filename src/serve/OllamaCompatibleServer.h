#pragma once

#include "serve/OllamaApi.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <chrono>

namespace talvessa {

// An HTTP/1.1 server that answers like an Ollama server holding one model,
// the built-in lexical embedder (see OllamaApi). Runs on the thread that
// creates it; many connections at once, each kept alive while its client
// wants. Used by `talvessa serve` and by anything that needs an embedding
// server inside the process.
class OllamaCompatibleServer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 11434;
    static constexpr std::chrono::milliseconds defaultIdleTimeout{300'000};

    explicit OllamaCompatibleServer(QObject* parent = nullptr);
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

    // Connections without traffic for this long are closed; applies to
    // connections accepted afterwards.
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }

    // Client connections currently open.
    qsizetype connectionCount() const;

private:
    void acceptConnections();

    QTcpServer m_server;
    OllamaApi m_api;
    std::chrono::milliseconds m_idleTimeout = defaultIdleTimeout;
};

} // namespace talvessa
