#pragma once

#include "database/DatabaseTimeLimits.h"
#include "database/RowView.h"
#include "database/TlsPolicy.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

struct st_mysql;
struct st_mysql_stmt;

namespace talvessa {

// One connection of the MariaDB client library. Apart from the values noted
// as captured at connect time, use it only on the thread that opened it (the
// uploader's worker thread): the client library serves one thread per handle.
class DatabaseConnection {
public:
    // A bound value: text (sent as UTF-8), a 64-bit integer, or binary bytes.
    using Value = std::variant<QString, qint64, QByteArray>;

    // Opens a TCP connection with the connection character set utf8mb4. TLS
    // is used with full verification against the system trust store and the
    // host name whenever the server offers it; only a server that offers no
    // TLS at all is spoken to in plain text, unless the policy requires TLS.
    // The policy's CA file is trusted besides the system store. The session
    // waits for locks no longer than the limits say. Throws
    // PlatformError(database) carrying the client's own text and error number,
    // or UploadError::noAnswer when the server did not complete the
    // connection in time.
    static std::shared_ptr<DatabaseConnection> open(
        const QString& host, quint16 port, const QString& username, const QString& database,
        const QString& password, const TlsPolicy& tls = {}, const DatabaseTimeLimits& limits = {});

    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // True once closed here or by the peer; no round trip to the server.
    bool isClosed() const;
    // Closes the connection; harmless when already closed.
    void close();

    // Runs a plain statement (simple query); rows it returns are dropped.
    // Both throw the client's error as PlatformError(database), except that
    // a server that does not answer in time gives UploadError::noAnswer and
    // a lock wait that runs out gives UploadError::lockWaitTimedOut.
    void execute(const QString& statement);
    // Runs a parameterised statement with one value per placeholder.
    void executePrepared(const QString& statement, const QList<Value>& values);
    // Runs a plain statement and returns the first column of its first row
    // as text; nothing when there is no row or the value is NULL.
    std::optional<QString> queryValue(const QString& statement);
    // Runs a plain statement and gives each row of its result to `visit` as
    // it arrives from the server, so that no more than one row is held at a
    // time. When `visit` returns false the rest is not read: the connection
    // is closed instead, which costs less than reading a large rest.
    void streamRows(const QString& statement, const std::function<bool(const RowView&)>& visit);

    // Captured at connect time, readable from any thread:
    // the negotiated TLS cipher, empty for a plain connection,
    QString tlsCipher() const { return m_tlsCipher; }
    // and the server's id of this connection (its KILL / PROCESSLIST id).
    quint64 connectionId() const { return m_connectionId; }

private:
    DatabaseConnection(st_mysql* mysql, const DatabaseTimeLimits& limits);
    // Sends a plain statement; the time it was sent, for the error that may follow.
    std::chrono::steady_clock::time_point sendQuery(const QString& statement);
    // The socket and id a statement runs on, for whoever may abandon it.
    void announceStatement() const;
    [[noreturn]] void throwFailure(unsigned int code, const char* text,
                                   std::chrono::steady_clock::time_point started) const;
    [[noreturn]] void throwClientError(std::chrono::steady_clock::time_point started) const;
    [[noreturn]] void throwStatementError(st_mysql_stmt* statement,
                                          std::chrono::steady_clock::time_point started) const;
    st_mysql_stmt* preparedStatement(const QByteArray& statement,
                                     std::chrono::steady_clock::time_point started);

    st_mysql* m_mysql = nullptr;
    DatabaseTimeLimits m_limits;
    QHash<QByteArray, st_mysql_stmt*> m_statements;
    QString m_tlsCipher;
    quint64 m_connectionId = 0;
    // "host:port", as messages name the server.
    QString m_server;
};

} // namespace talvessa
