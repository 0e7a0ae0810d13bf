#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <utility>

class QTcpSocket;

namespace talvessa {

class HttpExchange;

// The process's HTTP/1.1 client for plain http URLs. It keeps connections
// to each server alive and reuses them, at most six at a time per server
// (more requests wait for a free one), and sends every request in one
// write on a socket without Nagle's delay, so no request waits for the
// server's delayed acknowledgement, whatever its size.
// Main thread only.
class HttpClient : public QObject {
    Q_OBJECT

public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    static constexpr int maxConnectionsPerServer = 6;

    // The one client of the process, made on first use. It belongs to the
    // application object and goes with it.
    static HttpClient& shared();

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Starts `method` on `url` with `headers` and `body`. The exchange fails
    // when `inactivityTimeout` passes without progress. The caller owns the
    // exchange and releases it with deleteLater().
    HttpExchange* send(const QUrl& url, const QByteArray& method, const Headers& headers,
                       const QByteArray& body, std::chrono::milliseconds inactivityTimeout);

Q_SIGNALS:
    // Emitted when any exchange of this client has finished.
    void exchangeFinished(talvessa::HttpExchange* exchange);

private:
    friend class HttpExchange;

    struct Server {
        QList<QTcpSocket*> idle;
        QList<HttpExchange*> waiting;
        int busy = 0;
    };

    // Lends a connection to `exchange` now or as soon as one is free.
    // `fresh` asks for a new connection rather than an idle one.
    void lend(HttpExchange* exchange, bool fresh);
    // Takes a lent connection back; kept for reuse when `reusable`.
    void giveBack(const QString& key, QTcpSocket* socket, bool reusable);
    void forget(HttpExchange* exchange);
    void dropIdle(const QString& key, QTcpSocket* socket);

    QHash<QString, Server> m_servers;
};

} // namespace talvessa
