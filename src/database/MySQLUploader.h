#pragma once

#include "database/DatabaseTimeLimits.h"
#include "database/MySQLConnectionSettings.h"
#include "database/RowView.h"
#include "platform/CancellationToken.h"
#include "records/ExtendedCurriculaRecord.h"
#include "records/ExtendedQuestionRecord.h"
#include "records/ExtendedRAGRecord.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace talvessa {

class DatabaseCalls;
class DatabaseConnection;
class WorkerThread;

// The application's way to the database server. It copies the connection
// settings once, owns one worker thread on which every database-client call
// runs, and caches one connection from call to call. Callers on the main
// thread await its operations without blocking.
//
// Always held by std::shared_ptr, made by create(): a running operation
// keeps the uploader alive, and when the last holder lets go the connection
// is closed and the worker thread joined, blocking the releasing thread for
// that long.
//
// No call waits without end: connecting, every answer of the server and
// every lock wait have time limits, and cancelling the token given to
// setCancellation abandons the call under way at once.
class MySQLUploader : public std::enable_shared_from_this<MySQLUploader> {
    // Keeps the constructor to create(), which std::make_shared still reaches.
    struct CreateKey {
        explicit CreateKey() = default;
    };

public:
    // Receives each console line, without the line break.
    using LineSink = std::function<void(const QString& line)>;

    static std::shared_ptr<MySQLUploader> create(MySQLConnectionSettings settings,
                                                 DatabaseTimeLimits limits = {});
    MySQLUploader(CreateKey, MySQLConnectionSettings settings, DatabaseTimeLimits limits);
    ~MySQLUploader();
    MySQLUploader(const MySQLUploader&) = delete;
    MySQLUploader& operator=(const MySQLUploader&) = delete;

    const MySQLConnectionSettings& connectionSettings() const { return m_settings; }
    const DatabaseTimeLimits& timeLimits() const { return m_limits; }

    // From now on, cancelling `cancellation` abandons the call under way: the
    // server is asked to stop its statement (KILL QUERY from a second,
    // short-lived connection), and when the call has not ended after the
    // limits' abandonGrace, or is still connecting, its connection is
    // dropped. The abandoned operation throws CancelledError, and so does
    // every operation but shutdown started while the token is cancelled.
    // Each insert is one statement, so it is stored whole or not at all.
    void setCancellation(CancellationToken cancellation);
    // Rows of inserts whose connection was dropped after a cancel while the
    // server still ran them: the server may yet store them, or not. Counted
    // over the uploader's life; a run compares it with its start.
    qint64 rowsLeftUnsettled() const;

    // The inserts go to the data set's table with this suffix to its name
    // (a table filled beside it); empty, the default, for the table itself.
    void setTableSuffix(QString suffix) { m_tableSuffix = std::move(suffix); }

    // Where insertQuestion writes its lines; standard output unless
    // replaced, flushed at most 50 ms after a line and at exit.
    void setLineSink(LineSink sink);
    // The sink used while none is set: the line on standard output, flushed.
    static void writeToStandardOutput(const QString& line);

    // The cached connection while it is open, otherwise a new one. Fails with
    // UploadError::connectionFailed.
    QCoro::Task<std::shared_ptr<DatabaseConnection>> getConnection();

    // Whether the server accepts a vector column of `dialect`: a temporary
    // table with one such column, dropped at once. Nothing when it does,
    // otherwise the server's refusal. Fails as getConnection does.
    QCoro::Task<std::optional<QString>> vectorColumnRefusal(VectorDialect dialect);

    // The column type the statements use: the settings' own, or for
    // VectorDialect::automatic the first type the server accepts (asked
    // once, then kept). Fails as getConnection does.
    QCoro::Task<VectorDialect> resolveVectorDialect();
    // The dialect resolved so far: the settings' own, the resolved one, or
    // json while an automatic one was not resolved yet.
    VectorDialect vectorDialect() const;
    // What an automatic dialect came to; nothing before it was asked.
    std::optional<VectorDialect> resolvedVectorDialect() const { return m_resolvedDialect; }

    // `columns` is a column-definition text with VECTOR(768,F32) for vector
    // columns, which the dialect may spell differently. Resolves the dialect
    // first; the inserts use the one resolved here.
    QCoro::Task<void> createTable(QString tableName, QString columns);
    QCoro::Task<void> clearTable(QString tableName);
    // Takes the server's advisory lock of the table in this database on the
    // uploader's connection, so that a second upload into it, from any
    // process, is refused at once instead of interleaving its rows. Throws
    // UploadError::tableBusy while another connection holds it.
    QCoro::Task<void> lockTable(QString tableName);
    // Lets go of that lock. Never fails: a closed connection let go of it.
    QCoro::Task<void> unlockTable(QString tableName);
    // The number of rows the table holds now, as the server counts them.
    QCoro::Task<qint64> countRows(QString tableName);
    // The first column of the first row of a SELECT, as text; nothing when
    // there is no row or the value is NULL.
    QCoro::Task<std::optional<QString>> queryValue(QString statement);
    // Runs a SELECT and gives its rows, as they arrive, to `visit` on the
    // worker thread; returning false stops the reading. Whatever `visit`
    // keeps must be shared with the caller, who reads it once this ends.
    using RowVisitor = std::function<bool(const RowView& row)>;
    QCoro::Task<void> streamRows(QString statement, RowVisitor visit);
    QCoro::Task<void> insertQuestion(ExtendedQuestionRecord record);
    // `connection` is the one the caller got from getConnection just before.
    QCoro::Task<void> insertCurricula(ExtendedCurriculaRecord record,
                                      std::shared_ptr<DatabaseConnection> connection);
    QCoro::Task<void> insertRAG(ExtendedRAGRecord record,
                                std::shared_ptr<DatabaseConnection> connection);
    // As above, with the connection that getConnection would give, found in
    // the same trip to the worker thread as the statement.
    QCoro::Task<void> insertCurricula(ExtendedCurriculaRecord record);
    QCoro::Task<void> insertRAG(ExtendedRAGRecord record);

    // Stores the rows in file order in one transaction, with as few
    // multi-row statements as the server takes, in one job on the worker
    // thread: all rows or, when the server refuses one, the rows before it.
    // That case throws BatchInsertError naming the row; a connection that
    // cannot be opened throws UploadError::connectionFailed. No console lines.
    //
    // `note`, when given, makes a plain statement that runs in the same
    // transaction, before its commit, from the number of rows it commits:
    // what is said about the rows is stored with them or not at all.
    using BatchNote = std::function<QString(qint64 rows)>;
    QCoro::Task<void> insertRows(QList<ExtendedQuestionRecord> rows, BatchNote note = {});
    QCoro::Task<void> insertRows(QList<ExtendedCurriculaRecord> rows, BatchNote note = {});
    QCoro::Task<void> insertRows(QList<ExtendedRAGRecord> rows, BatchNote note = {});

    // Runs a parameterised statement; after an INSERT into a table with an
    // AUTO_INCREMENT key, gives that key of the new row, otherwise 0.
    QCoro::Task<qint64> executePrepared(QString statement,
                                        QList<std::variant<QString, qint64, QByteArray>> values);
    // Whether the table exists in the settings' database. `tableName` is
    // program text, as every table name here.
    QCoro::Task<bool> tableExists(QString tableName);
    // Whether some connection holds the table's lock (lockTable) now.
    QCoro::Task<bool> isTableLocked(QString tableName);

    // Closes the connection and stops the worker thread; never fails. Any
    // operation called afterwards fails with a PlatformError.
    QCoro::Task<void> shutdown();

private:
    struct ConnectionCache;

    void writeLine(const QString& line) const;
    template <typename Row>
    QCoro::Task<void> insertRowsWith(QString statement, QList<Row> rows, BatchNote note);
    // Runs job() on the worker as one call that the cancellation can abandon;
    // `rowsWritten` is how many rows the job inserts.
    template <typename Job>
    QCoro::Task<std::invoke_result_t<Job&>> runCall(Job job, qint64 rowsWritten = 0);
    void abandonCall(quint64 ticket, qint64 rowsWritten);

    const MySQLConnectionSettings m_settings;
    const DatabaseTimeLimits m_limits;
    std::shared_ptr<DatabaseCalls> m_calls;
    std::shared_ptr<std::atomic<qint64>> m_unsettledRows;
    CancellationToken m_cancellation;
    // Touched only by jobs on the worker thread.
    std::shared_ptr<ConnectionCache> m_cache;
    std::unique_ptr<WorkerThread> m_thread;
    LineSink m_lineSink;
    std::optional<VectorDialect> m_resolvedDialect;
    QString m_tableSuffix;
};

} // namespace talvessa
