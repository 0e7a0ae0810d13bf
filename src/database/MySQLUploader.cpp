#include "database/MySQLUploader.h"

#include "database/BatchInsertError.h"
#include "database/DatabaseCalls.h"
#include "database/DatabaseConnection.h"
#include "database/MySQLStatements.h"
#include "database/UploadError.h"
#include "database/VectorDialect.h"
#include "database/VectorText.h"
#include "platform/IcuText.h"
#include "platform/PlatformError.h"
#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <optional>

Q_LOGGING_CATEGORY(lcUploader, "talvessa.database.uploader", QtWarningMsg)

namespace talvessa {

namespace {

// The system resolver's description of why `host` does not resolve, or
// nothing when it does.
std::optional<QString> resolveFailure(const QString& host, qint64 port)
{
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    addrinfo* addresses = nullptr;
    const int status = ::getaddrinfo(name.constData(), service.constData(), nullptr, &addresses);
    if (status == 0) {
        ::freeaddrinfo(addresses);
        return std::nullopt;
    }
    if (status == EAI_SYSTEM)
        return qt_error_string(errno);
    return QString::fromLocal8Bit(::gai_strerror(status));
}

PlatformError shutDownError()
{
    return PlatformError(PlatformError::Kind::database,
                         QStringLiteral("The database uploader has been shut down"), 0);
}

// Where statements are cancelled on the server, off the main thread and off
// the uploader's worker, which may be blocked in the statement. The pool
// waits for its jobs when the program ends; none outlasts its grace by much.
QThreadPool& abandonHelpers()
{
    struct HelperPool : QThreadPool {
        HelperPool() { setMaxThreadCount(4); }
    };
    static HelperPool pool;
    return pool;
}

// Asks the server to stop the statement running on connection `connectionId`
// through a short-lived connection of the same account. A server that does
// not answer quickly is left alone: the caller drops the connection instead.
void cancelOnServer(const MySQLConnectionSettings& settings, quint64 connectionId)
{
    DatabaseTimeLimits limits;
    limits.connect = std::chrono::seconds(1);
    limits.answer = std::chrono::seconds(1);
    limits.lockWait = std::chrono::seconds(1);
    try {
        const auto connection = DatabaseConnection::open(
            settings.host.trimmed(), static_cast<quint16>(settings.port), settings.username,
            settings.database, settings.password, settings.tls, limits);
        // The id is the server's own number, never user input.
        connection->execute(QStringLiteral("KILL QUERY %1").arg(connectionId));
    } catch (const std::exception& error) {
        qCDebug(lcUploader) << "cancel on the server for connection" << connectionId << "ended with"
                            << describeError(error);
    }
}

std::shared_ptr<DatabaseConnection> requireConnection(
    std::shared_ptr<DatabaseConnection> connection)
{
    if (!connection)
        throw PlatformError(PlatformError::Kind::database,
                            QStringLiteral("No database connection was given"), 0);
    return connection;
}

// The values bound to a row's insert statement, in the statement's order.
QList<DatabaseConnection::Value> rowValues(const ExtendedQuestionRecord& record)
{
    return {record.question, vectorText(record.embedding)};
}

QList<DatabaseConnection::Value> rowValues(const ExtendedCurriculaRecord& record)
{
    const CurriculaRecord& cv = record.record;
    return {cv.name,
            cv.profession,
            cv.email,
            cv.summarizedText,
            cv.invitationMail,
            cv.jsonCVData,
            vectorText(record.embedding),
            record.pdfData};
}

QList<DatabaseConnection::Value> rowValues(const ExtendedRAGRecord& record)
{
    const RAGRecord& rag = record.record;
    return {rag.chapter,    rag.chunk,
            rag.schunk,     rag.language,
            rag.chunkText,  vectorText(record.chunkEmbedding),
            rag.schunkText, vectorText(record.schunkEmbedding)};
}

// A multi-row statement stays well below the server's packet limit (16 MB
// by default on MariaDB) and the protocol's 65535 placeholders.
constexpr qsizetype statementBytesLimit = qsizetype(4) * 1024 * 1024;
constexpr qsizetype placeholderLimit = 65535;

qsizetype boundSize(const DatabaseConnection::Value& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return text->size() * 3; // UTF-8 bytes at most
    if (const auto* bytes = std::get_if<QByteArray>(&value))
        return bytes->size();
    return 8;
}

void rollBack(DatabaseConnection& connection)
{
    try {
        connection.execute(QStringLiteral("ROLLBACK"));
    } catch (const PlatformError&) {
        // A lost connection has ended the transaction already.
    }
}

// On the worker thread: all rows in one transaction, or the rows before the
// first one the server refuses.
void insertInOneTransaction(DatabaseConnection& connection, const QString& oneRowStatement,
                            const QList<QList<DatabaseConnection::Value>>& rows,
                            const MySQLUploader::BatchNote& note)
{
    try {
        connection.execute(QStringLiteral("START TRANSACTION"));
        qsizetype start = 0;
        while (start < rows.size()) {
            QList<DatabaseConnection::Value> values = rows.at(start);
            qsizetype bytes = 0;
            for (const auto& value : std::as_const(values))
                bytes += boundSize(value);
            qsizetype end = start + 1;
            for (; end < rows.size(); ++end) {
                const QList<DatabaseConnection::Value>& row = rows.at(end);
                qsizetype rowBytes = 0;
                for (const auto& value : row)
                    rowBytes += boundSize(value);
                if (bytes + rowBytes > statementBytesLimit
                    || values.size() + row.size() > placeholderLimit)
                    break;
                bytes += rowBytes;
                values.append(row);
            }
            connection.executePrepared(multiRowInsertStatement(oneRowStatement, end - start),
                                       values);
            start = end;
        }
        if (note)
            connection.execute(note(rows.size()));
        connection.execute(QStringLiteral("COMMIT"));
        return;
    } catch (const PlatformError& error) {
        rollBack(connection);
        // A cancelled batch is not tried again row by row.
        if (DatabaseCalls::currentCallAbandoned())
            throw;
        qCDebug(lcUploader) << "batch insert failed, retrying row by row:"
                            << error.errorDescription();
    }

    // Row by row, to find the row the server refuses; the rows before it stay.
    qsizetype row = 0;
    try {
        connection.execute(QStringLiteral("START TRANSACTION"));
        for (; row < rows.size(); ++row)
            connection.executePrepared(oneRowStatement, rows.at(row));
        if (note)
            connection.execute(note(rows.size()));
        connection.execute(QStringLiteral("COMMIT"));
    } catch (const PlatformError& error) {
        if (DatabaseCalls::currentCallAbandoned()) {
            rollBack(connection);
            throw;
        }
        const BatchInsertError failure = BatchInsertError::rowFailed(row, error.errorDescription());
        try {
            if (note && row > 0 && row < rows.size())
                connection.execute(note(row));
            connection.execute(QStringLiteral("COMMIT"));
        } catch (const PlatformError&) {
            rollBack(connection);
        }
        throw failure;
    }
}

// The client ends some texts with the system's error number, " (111)",
// which tells the user nothing the words do not.
QString withoutErrorNumber(QString text)
{
    static const QRegularExpression errorNumber(QStringLiteral(R"( \(\d+\)$)"));
    return text.remove(errorNumber);
}

// The server's certificate was not trusted or did not match, as opposed to
// a CA file that could not be used (which names the file already).
bool isCertificateRefusal(const PlatformError& error)
{
    constexpr int tlsFailure = 2026; // CR_SSL_CONNECTION_ERROR
    const QString text = error.errorDescription();
    return error.code() == tlsFailure && !text.startsWith(QStringLiteral("Cannot use the CA file"))
           && text.contains(QStringLiteral("certificate"), Qt::CaseInsensitive);
}

} // namespace

// What lives on the worker thread: the copied settings and the cached
// connection. Only jobs running on the worker touch it.
struct MySQLUploader::ConnectionCache {
    MySQLConnectionSettings settings;
    DatabaseTimeLimits limits;
    std::shared_ptr<DatabaseConnection> active;

    std::shared_ptr<DatabaseConnection> connection()
    {
        if (active && !active->isClosed())
            return active;
        if (active) {
            active->close();
            active.reset();
        }

        const QString host = settings.host.trimmed();
        if (host.isEmpty())
            throw UploadError::connectionFailed(QStringLiteral("Host cannot be empty"));
        const qint64 port = settings.port;
        if (port < 1 || port > 65535)
            throw UploadError::connectionFailed(QStringLiteral("Invalid port number: ")
                                                + QString::number(port));
        if (const auto failure = resolveFailure(host, port))
            throw UploadError::connectionFailed(QStringLiteral("Could not resolve host '") + host
                                                + QStringLiteral("': ") + *failure);
        // The client is given the host name rather than the resolved address:
        // certificate verification checks that name.
        try {
            active = DatabaseConnection::open(host, static_cast<quint16>(port), settings.username,
                                              settings.database, settings.password, settings.tls,
                                              limits);
        } catch (const Error& error) {
            const auto* clientError = dynamic_cast<const PlatformError*>(&error);
            QString reason = QStringLiteral("Could not connect to ") + host + QLatin1Char(':')
                             + QString::number(port) + QStringLiteral(" - ")
                             + withoutErrorNumber(error.errorDescription());
            if (clientError && isCertificateRefusal(*clientError)) {
                if (reason.contains(QStringLiteral("Validation of SSL server certificate failed")))
                    reason += QStringLiteral("; the certificate may name another host than \"%1\"")
                                  .arg(host);
                else
                    reason += QStringLiteral(". If the server's certificate comes from a CA of "
                                             "your own, choose its file as \"CA Certificates\" in "
                                             "the database settings");
            }
            // The server only says that no password came; say why none did.
            constexpr int accessDenied = 1045;
            if (clientError && clientError->code() == accessDenied
                && !settings.passwordReadFailure.isEmpty())
                reason += QStringLiteral(". The password could not be read from the system "
                                         "credential store: ")
                          + settings.passwordReadFailure;
            throw UploadError::connectionFailed(reason);
        }
        qCDebug(lcUploader) << "connected to" << host << port << "id" << active->connectionId()
                            << "TLS" << active->tlsCipher();
        return active;
    }

    void closeConnection()
    {
        if (active) {
            active->close();
            active.reset();
        }
    }
};

std::shared_ptr<MySQLUploader> MySQLUploader::create(MySQLConnectionSettings settings,
                                                     DatabaseTimeLimits limits)
{
    return std::make_shared<MySQLUploader>(CreateKey(), std::move(settings), limits);
}

MySQLUploader::MySQLUploader(CreateKey, MySQLConnectionSettings settings, DatabaseTimeLimits limits)
    : m_settings(std::move(settings))
    , m_limits(limits)
    , m_calls(std::make_shared<DatabaseCalls>())
    , m_unsettledRows(std::make_shared<std::atomic<qint64>>(0))
    , m_cache(std::make_shared<ConnectionCache>())
    , m_thread(
          std::make_unique<WorkerThread>([] { return std::make_exception_ptr(shutDownError()); }))
{
    m_cache->settings = m_settings;
    m_cache->limits = m_limits;
}

MySQLUploader::~MySQLUploader()
{
    // Running operations hold a reference, so the worker is idle here.
    m_thread->stopAndWait([cache = m_cache] { cache->closeConnection(); });
}

void MySQLUploader::setCancellation(CancellationToken cancellation)
{
    m_cancellation = std::move(cancellation);
}

qint64 MySQLUploader::rowsLeftUnsettled() const
{
    return m_unsettledRows->load();
}

void MySQLUploader::setLineSink(LineSink sink)
{
    m_lineSink = std::move(sink);
}

void MySQLUploader::writeToStandardOutput(const QString& line)
{
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // A flush per line would cost a system call per line: the lines of a
    // burst leave together, soon after it. Everything goes through the one
    // stdout stream, so the order with other output stays.
    static bool flushPending = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        std::fflush(stdout);
    } else if (!flushPending) {
        flushPending = true;
        QTimer::singleShot(50, app, [] {
            flushPending = false;
            std::fflush(stdout);
        });
    }
}

void MySQLUploader::writeLine(const QString& line) const
{
    if (m_lineSink)
        m_lineSink(line);
    else
        writeToStandardOutput(line);
}

// Every operation holds the uploader until it ends, so the last holder may let
// go while one is still running.
//
// Jobs are named before they are awaited (g++ 12, see CONTRIBUTING.md).

template <typename Job>
QCoro::Task<std::invoke_result_t<Job&>> MySQLUploader::runCall(Job job, qint64 rowsWritten)
{
    using Result = std::invoke_result_t<Job&>;
    // Once shut down it says so, whatever the cancel of its last run.
    if (m_thread->isStopped())
        throw shutDownError();
    m_cancellation.throwIfCancelled();
    const quint64 ticket = m_calls->issue();
    auto call = [calls = m_calls, ticket, job = std::move(job)]() mutable -> Result {
        const DatabaseCalls::Running running(*calls, ticket);
        try {
            return job();
        } catch (...) {
            // Whatever the client made of the cut-short call, it was abandoned.
            if (running.abandoned())
                throw CancelledError();
            throw;
        }
    };
    // Lives until the call's result is here; the operation that awaits it
    // holds the uploader.
    const CancellationToken::Registration registration = m_cancellation.whenCancelled(
        [this, ticket, rowsWritten] { abandonCall(ticket, rowsWritten); });
    if constexpr (std::is_void_v<Result>)
        co_await m_thread->run(std::move(call));
    else
        co_return co_await m_thread->run(std::move(call));
}

void MySQLUploader::abandonCall(quint64 ticket, qint64 rowsWritten)
{
    const DatabaseCalls::Abandoned abandoned = m_calls->abandon(ticket);
    if (!abandoned.running)
        return;
    if (abandoned.connectionId == 0) {
        // Still connecting: there is no statement to stop on the server.
        m_calls->drop(ticket);
        return;
    }
    // Stopped on the server, the statement ends with an error and leaves the
    // connection usable; a server that does not stop it in time loses the
    // connection instead. The cancel on the server ends with the grace, too.
    auto cancelCalls = std::make_shared<DatabaseCalls>();
    const quint64 cancelTicket = cancelCalls->issue();
    abandonHelpers().start(
        [settings = m_settings, id = abandoned.connectionId, cancelCalls, cancelTicket] {
            try {
                const DatabaseCalls::Running running(*cancelCalls, cancelTicket);
                cancelOnServer(settings, id);
            } catch (const CancelledError&) {
            }
        });
    abandonHelpers().start([calls = m_calls, ticket, grace = m_limits.abandonGrace, cancelCalls,
                            cancelTicket, unsettled = m_unsettledRows, rowsWritten] {
        if (!calls->waitUntilEnded(ticket, grace)) {
            // Counted before the drop ends the call, so the run that
            // awaits it sees the count.
            *unsettled += rowsWritten;
            calls->drop(ticket);
        }
        cancelCalls->abandon(cancelTicket);
        cancelCalls->drop(cancelTicket);
    });
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> MySQLUploader::getConnection()
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    auto job = [cache = m_cache] { return cache->connection(); };
    co_return co_await runCall(std::move(job));
}

QCoro::Task<std::optional<QString>> MySQLUploader::vectorColumnRefusal(VectorDialect dialect)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    // A temporary table is this connection's own: no name clash, no trace.
    const QString create =
        QStringLiteral("CREATE TEMPORARY TABLE talvessa_vector_check (embedding %1)")
            .arg(vectorColumnType(dialect));
    auto job = [connection, create]() -> std::optional<QString> {
        try {
            connection->execute(create);
        } catch (const PlatformError& error) {
            return error.errorDescription();
        }
        connection->execute(QStringLiteral("DROP TEMPORARY TABLE talvessa_vector_check"));
        return std::nullopt;
    };
    co_return co_await m_thread->run(std::move(job));
}

QCoro::Task<VectorDialect> MySQLUploader::resolveVectorDialect()
{
    if (m_settings.vectorDialect != VectorDialect::automatic)
        co_return m_settings.vectorDialect;
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    if (!m_resolvedDialect) {
        VectorDialect accepted = VectorDialect::json;
        for (VectorDialect candidate : concreteVectorDialects) {
            if (candidate == VectorDialect::json || !(co_await vectorColumnRefusal(candidate))) {
                accepted = candidate;
                break;
            }
        }
        m_resolvedDialect = accepted;
    }
    co_return *m_resolvedDialect;
}

VectorDialect MySQLUploader::vectorDialect() const
{
    if (m_settings.vectorDialect != VectorDialect::automatic)
        return m_settings.vectorDialect;
    return m_resolvedDialect.value_or(VectorDialect::json);
}

QCoro::Task<void> MySQLUploader::createTable(QString tableName, QString columns)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const VectorDialect dialect = co_await resolveVectorDialect();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    const QString statement = createTableStatement(tableName, columns, dialect);
    auto job = [connection, statement] { connection->execute(statement); };
    co_await runCall(std::move(job));
}

QCoro::Task<void> MySQLUploader::clearTable(QString tableName)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    const QString statement = clearTableStatement(tableName);
    auto job = [connection, statement] { connection->execute(statement); };
    co_await runCall(std::move(job));
}

namespace {

// Lock names are global to the server: one per database and table, as hex so
// that a database name needs no quoting.
QString tableLockName(const QString& database, const QString& table)
{
    const QByteArray key = database.toUtf8() + '\0' + table.toUtf8();
    return QStringLiteral("talvessa-")
           + QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(40));
}

} // namespace

QCoro::Task<void> MySQLUploader::lockTable(QString tableName)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    const QString statement = QStringLiteral("SELECT GET_LOCK('%1', 0)")
                                  .arg(tableLockName(m_settings.database, tableName));
    auto job = [connection, statement] { return connection->queryValue(statement); };
    const std::optional<QString> taken = co_await runCall(std::move(job));
    if (taken != QStringLiteral("1"))
        throw UploadError::tableBusy(m_settings.database + u'.' + tableName);
}

QCoro::Task<void> MySQLUploader::unlockTable(QString tableName)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const QString statement =
        QStringLiteral("DO RELEASE_LOCK('%1')").arg(tableLockName(m_settings.database, tableName));
    // Only on the connection that holds it: a new one would hold nothing,
    // and opening it could wait for a server that is gone.
    auto job = [cache = m_cache, statement] {
        if (!cache->active || cache->active->isClosed())
            return;
        try {
            cache->active->execute(statement);
        } catch (const std::exception& error) {
            qCDebug(lcUploader) << "releasing the table lock failed" << describeError(error);
        }
    };
    try {
        co_await m_thread->run(std::move(job));
    } catch (const std::exception& error) {
        qCDebug(lcUploader) << "releasing the table lock failed" << describeError(error);
    }
}

QCoro::Task<qint64> MySQLUploader::countRows(QString tableName)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    const QString statement = countRowsStatement(tableName);
    auto job = [connection, statement] { return connection->queryValue(statement); };
    const std::optional<QString> value = co_await runCall(std::move(job));
    bool ok = false;
    const qint64 count = value ? value->toLongLong(&ok) : 0;
    if (!ok)
        throw PlatformError(PlatformError::Kind::database,
                            QStringLiteral("The server gave no row count for ") + tableName, 0);
    co_return count;
}

QCoro::Task<std::optional<QString>> MySQLUploader::queryValue(QString statement)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    auto job = [connection, statement] { return connection->queryValue(statement); };
    co_return co_await runCall(std::move(job));
}

QCoro::Task<void> MySQLUploader::streamRows(QString statement, RowVisitor visit)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    auto job = [connection, statement, visit] { connection->streamRows(statement, visit); };
    co_await runCall(std::move(job));
}

QCoro::Task<void> MySQLUploader::insertQuestion(ExtendedQuestionRecord record)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    writeLine(QStringLiteral("🔗 [MySQLUploader] Getting connection..."));
    const QString vector = vectorText(record.embedding);
    const QString statement = quoraInsertStatement(vectorDialect(), m_tableSuffix);
    const QList<DatabaseConnection::Value> values{record.question, vector};
    // One trip to the worker for the connection and the statement; the
    // lines come out in the same order as if each step had its own.
    struct Executed {
        std::exception_ptr failure; // of the statement; a connection failure throws
    };
    auto job = [cache = m_cache, statement, values] {
        const std::shared_ptr<DatabaseConnection> connection = cache->connection();
        try {
            connection->executePrepared(statement, values);
        } catch (...) {
            return Executed{std::current_exception()};
        }
        return Executed{};
    };
    const Executed executed = co_await runCall(std::move(job), 1);
    writeLine(QStringLiteral("✅ [MySQLUploader] Connection established, inserting record..."));
    writeLine(QStringLiteral("🔄 [MySQLUploader] Preparing query for: ")
              + leftGraphemes(record.question, 50) + QStringLiteral("..."));
    writeLine(QStringLiteral("📊 [MySQLUploader] Vector JSON length: ")
              + QString::number(graphemeCount(vector)) + QStringLiteral(" chars"));
    writeLine(QStringLiteral("📝 [MySQLUploader] Executing query (first 200 chars): ")
              + leftGraphemes(statement, 200) + QStringLiteral("..."));
    if (executed.failure) {
        // A statement cut short by a cancel reports the cancel, not the cut.
        m_cancellation.throwIfCancelled();
        std::rethrow_exception(executed.failure);
    }
    writeLine(QStringLiteral("✅ [MySQLUploader] Query executed successfully"));
    writeLine(QStringLiteral("✅ [MySQLUploader] Record inserted successfully"));
}

QCoro::Task<void> MySQLUploader::insertCurricula(ExtendedCurriculaRecord record,
                                                 std::shared_ptr<DatabaseConnection> connection)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    connection = requireConnection(std::move(connection));
    const QList<DatabaseConnection::Value> values = rowValues(record);
    const QString statement = curriculaInsertStatement(vectorDialect(), m_tableSuffix);
    auto job = [connection, statement, values] { connection->executePrepared(statement, values); };
    co_await runCall(std::move(job), 1);
}

QCoro::Task<void> MySQLUploader::insertCurricula(ExtendedCurriculaRecord record)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const QList<DatabaseConnection::Value> values = rowValues(record);
    const QString statement = curriculaInsertStatement(vectorDialect(), m_tableSuffix);
    auto job = [cache = m_cache, statement, values] {
        cache->connection()->executePrepared(statement, values);
    };
    co_await runCall(std::move(job), 1);
}

QCoro::Task<void> MySQLUploader::insertRAG(ExtendedRAGRecord record,
                                           std::shared_ptr<DatabaseConnection> connection)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    connection = requireConnection(std::move(connection));
    const QList<DatabaseConnection::Value> values = rowValues(record);
    const QString statement = ragInsertStatement(vectorDialect(), m_tableSuffix);
    auto job = [connection, statement, values] { connection->executePrepared(statement, values); };
    co_await runCall(std::move(job), 1);
}

QCoro::Task<void> MySQLUploader::insertRAG(ExtendedRAGRecord record)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const QList<DatabaseConnection::Value> values = rowValues(record);
    const QString statement = ragInsertStatement(vectorDialect(), m_tableSuffix);
    auto job = [cache = m_cache, statement, values] {
        cache->connection()->executePrepared(statement, values);
    };
    co_await runCall(std::move(job), 1);
}

template <typename Row>
QCoro::Task<void> MySQLUploader::insertRowsWith(QString statement, QList<Row> rows, BatchNote note)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const qint64 rowCount = rows.size();
    // The vector texts are written on the worker thread, off the caller's.
    auto job = [cache = m_cache, statement, rows, note] {
        const std::shared_ptr<DatabaseConnection> connection = cache->connection();
        QList<QList<DatabaseConnection::Value>> values;
        values.reserve(rows.size());
        for (const Row& row : rows)
            values.append(rowValues(row));
        insertInOneTransaction(*connection, statement, values, note);
    };
    co_await runCall(std::move(job), rowCount);
}

QCoro::Task<void> MySQLUploader::insertRows(QList<ExtendedQuestionRecord> rows, BatchNote note)
{
    return insertRowsWith(quoraInsertStatement(vectorDialect(), m_tableSuffix), std::move(rows),
                          std::move(note));
}

QCoro::Task<void> MySQLUploader::insertRows(QList<ExtendedCurriculaRecord> rows, BatchNote note)
{
    return insertRowsWith(curriculaInsertStatement(vectorDialect(), m_tableSuffix), std::move(rows),
                          std::move(note));
}

QCoro::Task<void> MySQLUploader::insertRows(QList<ExtendedRAGRecord> rows, BatchNote note)
{
    return insertRowsWith(ragInsertStatement(vectorDialect(), m_tableSuffix), std::move(rows),
                          std::move(note));
}

QCoro::Task<qint64> MySQLUploader::executePrepared(QString statement,
                                                   QList<DatabaseConnection::Value> values)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    // The key is asked on the same connection, in the same trip.
    auto job = [connection, statement, values] {
        connection->executePrepared(statement, values);
        if (!statement.startsWith(QStringLiteral("INSERT")))
            return qint64(0);
        return connection->queryValue(QStringLiteral("SELECT LAST_INSERT_ID()"))
            .value_or(QString())
            .toLongLong();
    };
    co_return co_await runCall(std::move(job));
}

QCoro::Task<bool> MySQLUploader::tableExists(QString tableName)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const QString statement =
        QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                       "WHERE table_schema = DATABASE() AND table_name = '%1'")
            .arg(tableName);
    co_return (co_await queryValue(statement)) == QStringLiteral("1");
}

QCoro::Task<bool> MySQLUploader::isTableLocked(QString tableName)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    const QString statement = QStringLiteral("SELECT IS_FREE_LOCK('%1')")
                                  .arg(tableLockName(m_settings.database, tableName));
    auto job = [connection, statement] { return connection->queryValue(statement); };
    co_return (co_await runCall(std::move(job))) == QStringLiteral("0");
}

QCoro::Task<void> MySQLUploader::shutdown()
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    // Queued behind any statement still running; later operations fail.
    auto close = [cache = m_cache] { cache->closeConnection(); };
    co_await m_thread->stop(std::move(close));
}

} // namespace talvessa
