#include "database/MySQLUploader.h"

#include "database/DatabaseConnection.h"
#include "database/MySQLStatements.h"
#include "database/UploadError.h"
#include "database/VectorText.h"
#include "platform/IcuText.h"
#include "platform/PlatformError.h"

#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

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

void writeToStandardOutput(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

PlatformError shutDownError()
{
    return PlatformError(PlatformError::Kind::database,
                         QStringLiteral("The database uploader has been shut down"), 0);
}

std::shared_ptr<DatabaseConnection> requireConnection(
    std::shared_ptr<DatabaseConnection> connection)
{
    if (!connection)
        throw PlatformError(PlatformError::Kind::database,
                            QStringLiteral("No database connection was given"), 0);
    return connection;
}

template <typename Value>
struct Outcome {
    std::optional<Value> value;
    std::exception_ptr error;
};

// Waits for a worker job without blocking the calling thread; `keepAlive`
// holds the uploader until the job has ended.
template <typename Result, typename Stored>
QCoro::Task<Result> awaitOutcome(QFuture<Outcome<Stored>> future,
                                 std::shared_ptr<MySQLUploader> keepAlive)
{
    Outcome<Stored> outcome = co_await future;
    keepAlive.reset();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome.value);
}

} // namespace

// What lives on the worker thread: the copied settings and the cached
// connection. Only jobs running on the worker touch it.
struct MySQLUploader::Worker {
    MySQLConnectionSettings settings;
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
                                              settings.database, settings.password);
        } catch (const PlatformError& error) {
            throw UploadError::connectionFailed(QStringLiteral("Could not connect to ") + host
                                                + QLatin1Char(':') + QString::number(port)
                                                + QStringLiteral(" - ") + error.errorDescription());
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

std::shared_ptr<MySQLUploader> MySQLUploader::create(MySQLConnectionSettings settings)
{
    return std::make_shared<MySQLUploader>(std::move(settings));
}

MySQLUploader::MySQLUploader(MySQLConnectionSettings settings)
    : m_settings(std::move(settings))
    , m_worker(std::make_shared<Worker>())
    , m_pool(std::make_unique<QThreadPool>())
{
    m_worker->settings = m_settings;
    // One thread that never expires: every client call of this uploader runs
    // on the same thread.
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(-1);
}

MySQLUploader::~MySQLUploader()
{
    if (!m_pool)
        return;
    // Running operations hold a reference, so the worker is idle here.
    m_pool->start([worker = m_worker] { worker->closeConnection(); });
    m_pool->waitForDone();
    m_pool.reset();
}

void MySQLUploader::setLineSink(LineSink sink)
{
    m_lineSink = std::move(sink);
}

void MySQLUploader::writeLine(const QString& line) const
{
    if (m_lineSink)
        m_lineSink(line);
    else
        writeToStandardOutput(line);
}

// Not a coroutine itself, so the job never becomes part of a coroutine frame:
// it goes to QtConcurrent::run, and only the future (and a hold on the
// uploader) goes to awaitOutcome.
template <typename Job>
auto MySQLUploader::onWorker(Job job) -> QCoro::Task<std::invoke_result_t<Job&, Worker&>>
{
    using Result = std::invoke_result_t<Job&, Worker&>;
    using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;

    if (m_stopped) {
        Outcome<Stored> refused;
        refused.error = std::make_exception_ptr(shutDownError());
        return awaitOutcome<Result>(QtFuture::makeReadyFuture(refused), nullptr);
    }
    // Exceptions come back as values so that their own types survive.
    QFuture<Outcome<Stored>> future =
        QtConcurrent::run(m_pool.get(), [worker = m_worker, job = std::move(job)]() mutable {
            Outcome<Stored> outcome;
            try {
                if constexpr (std::is_void_v<Result>) {
                    job(*worker);
                    outcome.value.emplace();
                } else {
                    outcome.value = job(*worker);
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    return awaitOutcome<Result>(std::move(future), shared_from_this());
}

// Every operation holds the uploader until it ends, so the last holder may let
// go while one is still running.
//
// g++ 12 destroys a lambda or brace-initialised temporary that is created
// inside a co_await expression twice; the jobs are therefore named first.

QCoro::Task<std::shared_ptr<DatabaseConnection>> MySQLUploader::getConnection()
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    auto job = [](Worker& worker) { return worker.connection(); };
    co_return co_await onWorker(job);
}

QCoro::Task<void> MySQLUploader::createTable(QString tableName, QString columns)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    const QString statement = createTableStatement(tableName, columns, m_settings.vectorDialect);
    auto job = [connection, statement](Worker&) { connection->execute(statement); };
    co_await onWorker(std::move(job));
}

QCoro::Task<void> MySQLUploader::clearTable(QString tableName)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    const QString statement = clearTableStatement(tableName);
    auto job = [connection, statement](Worker&) { connection->execute(statement); };
    co_await onWorker(std::move(job));
}

QCoro::Task<void> MySQLUploader::insertQuestion(ExtendedQuestionRecord record)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    writeLine(QStringLiteral("🔗 [MySQLUploader] Getting connection..."));
    const std::shared_ptr<DatabaseConnection> connection = co_await getConnection();
    writeLine(QStringLiteral("✅ [MySQLUploader] Connection established, inserting record..."));
    writeLine(QStringLiteral("🔄 [MySQLUploader] Preparing query for: ")
              + leftGraphemes(record.question, 50) + QStringLiteral("..."));
    const QString vector = vectorText(record.embedding);
    writeLine(QStringLiteral("📊 [MySQLUploader] Vector JSON length: ")
              + QString::number(graphemeCount(vector)) + QStringLiteral(" chars"));
    const QString statement = quoraInsertStatement(m_settings.vectorDialect);
    writeLine(QStringLiteral("📝 [MySQLUploader] Executing query (first 200 chars): ")
              + leftGraphemes(statement, 200) + QStringLiteral("..."));
    const QList<DatabaseConnection::Value> values{record.question, vector};
    auto job = [connection, statement, values](Worker&) {
        connection->executePrepared(statement, values);
    };
    co_await onWorker(std::move(job));
    writeLine(QStringLiteral("✅ [MySQLUploader] Query executed successfully"));
    writeLine(QStringLiteral("✅ [MySQLUploader] Record inserted successfully"));
}

QCoro::Task<void> MySQLUploader::insertCurricula(ExtendedCurriculaRecord record,
                                                 std::shared_ptr<DatabaseConnection> connection)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    connection = requireConnection(std::move(connection));
    const CurriculaRecord& cv = record.record;
    const QList<DatabaseConnection::Value> values{cv.name,
                                                  cv.profession,
                                                  cv.email,
                                                  cv.summarizedText,
                                                  cv.invitationMail,
                                                  cv.jsonCVData,
                                                  vectorText(record.embedding),
                                                  record.pdfData};
    const QString statement = curriculaInsertStatement(m_settings.vectorDialect);
    auto job = [connection, statement, values](Worker&) {
        connection->executePrepared(statement, values);
    };
    co_await onWorker(std::move(job));
}

QCoro::Task<void> MySQLUploader::insertRAG(ExtendedRAGRecord record,
                                           std::shared_ptr<DatabaseConnection> connection)
{
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    connection = requireConnection(std::move(connection));
    const RAGRecord& rag = record.record;
    const QList<DatabaseConnection::Value> values{
        rag.chapter,    rag.chunk,
        rag.schunk,     rag.language,
        rag.chunkText,  vectorText(record.chunkEmbedding),
        rag.schunkText, vectorText(record.schunkEmbedding)};
    const QString statement = ragInsertStatement(m_settings.vectorDialect);
    auto job = [connection, statement, values](Worker&) {
        connection->executePrepared(statement, values);
    };
    co_await onWorker(std::move(job));
}

QCoro::Task<void> MySQLUploader::shutdown()
{
    if (m_stopped)
        co_return;
    const std::shared_ptr<MySQLUploader> self = shared_from_this();
    m_stopped = true;
    // Queued behind any statement still running; the worker is idle after it.
    QFuture<void> closed =
        QtConcurrent::run(m_pool.get(), [worker = m_worker] { worker->closeConnection(); });
    co_await closed;
    m_pool.reset();
}

} // namespace talvessa
