#include "database/DatabaseConnection.h"

#include "database/DatabaseCalls.h"
#include "database/UploadError.h"
#include "platform/PlatformError.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <mysql.h>
#include <mysqld_error.h>

#include <errmsg.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcConnection, "talvessa.database.connection", QtWarningMsg)

namespace talvessa {

namespace {

// The client library must be initialised once before threads use it.
void initialiseClientLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

using Clock = std::chrono::steady_clock;

PlatformError clientError(MYSQL* mysql)
{
    return PlatformError(PlatformError::Kind::database, QString::fromUtf8(mysql_error(mysql)),
                         static_cast<int>(mysql_errno(mysql)));
}

// The client reports a time limit that ran out as a lost or failed
// connection; what tells it apart is that the limit has passed.
bool ranOutOfTime(unsigned int code, Clock::time_point started, std::chrono::seconds limit)
{
    const bool lostTheServer = code == CR_SERVER_LOST || code == CR_SERVER_GONE_ERROR
                               || code == CR_CONNECTION_ERROR || code == CR_SSL_CONNECTION_ERROR;
    return lostTheServer && Clock::now() - started >= std::chrono::milliseconds(limit) * 9 / 10;
}

// Every wait of the client library for its socket comes here, so that a
// call can be abandoned from another thread while it waits (DatabaseCalls).
// Answers as poll() does.
int waitForSocket(my_socket socket, my_bool forReading, int timeoutMilliseconds)
{
    DatabaseCalls::watchSocket(socket);
    pollfd descriptors[2] = {{socket, short(forReading ? POLLIN : POLLOUT), 0},
                             {DatabaseCalls::wakeDescriptor(), POLLIN, 0}};
    const nfds_t count = descriptors[1].fd >= 0 ? 2 : 1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    int timeout = timeoutMilliseconds;
    for (;;) {
        const int ready = ::poll(descriptors, count, timeout);
        if (ready < 0 && errno == EINTR) {
            if (timeoutMilliseconds >= 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                timeout = int(std::max<qint64>(0, left.count()));
            }
            continue;
        }
        if (ready > 0 && count == 2 && descriptors[1].revents != 0) {
            errno = ECANCELED;
            return -1;
        }
        return ready;
    }
}

PlatformError closedError()
{
    return PlatformError(PlatformError::Kind::database,
                         QStringLiteral("The database connection is closed"), CR_SERVER_GONE_ERROR);
}

// Where OpenSSL finds the system trust store, honouring its environment
// variables as OpenSSL itself does.
QString defaultTrustLocation(const char* environmentName, const char* fallback)
{
    const QByteArray fromEnvironment = qgetenv(environmentName);
    return QFile::decodeName(fromEnvironment.isEmpty() ? QByteArray(fallback) : fromEnvironment);
}

// The 1-based position of the first certificate in PEM text that does not
// parse, or 0 when all do. The client library would only say that TLS
// failed, not which file is to blame.
qsizetype firstUnreadableCertificate(const QByteArray& pem)
{
    const qsizetype announced = pem.count("-----BEGIN CERTIFICATE-----");
    BIO* input = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!input)
        return 0;
    qsizetype read = 0;
    while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
        X509_free(certificate);
        ++read;
    }
    BIO_free(input);
    ERR_clear_error();
    return read < announced ? read + 1 : 0;
}

// Given a CA file, the client library trusts only what it is given, so the
// system bundle and the user's certificates go together into one private
// file for the length of the connect. Nothing without a CA file.
std::unique_ptr<QTemporaryFile> trustBundle(const QString& caFile)
{
    if (caFile.isEmpty())
        return nullptr;
    const auto refuse = [&](const QString& why) {
        return PlatformError(PlatformError::Kind::database,
                             QStringLiteral("Cannot use the CA file '%1': %2").arg(caFile, why),
                             CR_SSL_CONNECTION_ERROR);
    };
    // Opening a FIFO would wait for a writer, and reading a device may not end.
    if (const QFileInfo info(caFile); info.exists() && !info.isFile())
        throw refuse(QStringLiteral("it is not a regular file"));
    QFile user(caFile);
    if (!user.open(QIODevice::ReadOnly))
        throw refuse(user.errorString());
    const QByteArray certificates = user.readAll();
    if (!certificates.contains("-----BEGIN CERTIFICATE-----"))
        throw refuse(QStringLiteral("it holds no PEM certificate"));
    if (const qsizetype unreadable = firstUnreadableCertificate(certificates))
        throw refuse(QStringLiteral("certificate %1 in it cannot be read").arg(unreadable));

    QByteArray bundle;
    QFile system(
        defaultTrustLocation(X509_get_default_cert_file_env(), X509_get_default_cert_file()));
    if (system.open(QIODevice::ReadOnly))
        bundle = system.readAll() + '\n';
    bundle += certificates;

    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open() || file->write(bundle) != bundle.size() || !file->flush())
        throw refuse(file->errorString());
    return file;
}

// A handle with the options every connection shares; verify == true asks
// for TLS with the certificate checked against the system trust store (and
// the bundle, when given) and the host name.
MYSQL* newHandle(bool verify, const DatabaseTimeLimits& limits,
                 const QTemporaryFile* bundle = nullptr)
{
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql)
        throw PlatformError(PlatformError::Kind::database,
                            QStringLiteral("Out of memory for a database connection"),
                            CR_OUT_OF_MEMORY);
    // "localhost" would otherwise mean the Unix socket.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    my_bool verifyServer = verify ? 1 : 0;
    mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verifyServer);
    // The connect limit covers the handshake and login too; the others
    // bound every later read and write.
    unsigned int connectTimeout = static_cast<unsigned int>(limits.connect.count());
    unsigned int answerTimeout = static_cast<unsigned int>(limits.answer.count());
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &answerTimeout);
    mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &answerTimeout);
    mysql_optionsv(mysql, MARIADB_OPT_IO_WAIT, waitForSocket);
    if (verify && bundle) {
        const QByteArray file = QFile::encodeName(bundle->fileName());
        mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, file.constData());
        // The hashed system folder as well, for certificates found only there.
        const QString folder =
            defaultTrustLocation(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
        if (QFileInfo(folder).isDir())
            mysql_optionsv(mysql, MYSQL_OPT_SSL_CAPATH, QFile::encodeName(folder).constData());
    }
    return mysql;
}

// Why a connection attempt failed, as the exception to throw.
std::exception_ptr connectFailure(MYSQL* mysql, Clock::time_point started,
                                  const DatabaseTimeLimits& limits)
{
    if (ranOutOfTime(mysql_errno(mysql), started, limits.connect))
        return std::make_exception_ptr(UploadError::noAnswer(limits.connect.count()));
    return std::make_exception_ptr(clientError(mysql));
}

} // namespace

std::shared_ptr<DatabaseConnection> DatabaseConnection::open(
    const QString& host, quint16 port, const QString& username, const QString& database,
    const QString& password, const TlsPolicy& tls, const DatabaseTimeLimits& limits)
{
    initialiseClientLibrary();
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray userBytes = username.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    const QByteArray databaseBytes = database.toUtf8();
    const char* databaseName = database.isEmpty() ? nullptr : databaseBytes.constData();

    const auto connect = [&](MYSQL* mysql) {
        return mysql_real_connect(mysql, hostBytes.constData(), userBytes.constData(),
                                  passwordBytes.constData(), databaseName, port, nullptr, 0)
               != nullptr;
    };

    Clock::time_point started = Clock::now();
    const std::unique_ptr<QTemporaryFile> bundle = trustBundle(tls.caFile);
    MYSQL* mysql = newHandle(true, limits, bundle.get());
    if (!connect(mysql)) {
        // The client cannot ask for "TLS when offered": with verification on
        // it refuses a server without TLS. Only then, and only when the
        // server's handshake really lacked TLS, try again in plain text.
        unsigned long capabilities = 0;
        const bool tlsRefused =
            mysql_errno(mysql) == CR_SSL_CONNECTION_ERROR
            && !ranOutOfTime(mysql_errno(mysql), started, limits.connect)
            && mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) == 0
            && (capabilities & CLIENT_SSL) == 0;
        if (!tlsRefused) {
            const std::exception_ptr failure = connectFailure(mysql, started, limits);
            mysql_close(mysql);
            std::rethrow_exception(failure);
        }
        mysql_close(mysql);
        DatabaseCalls::forgetSocket();
        // Someone between here and the server can hide the offer; a user who
        // requires TLS does not accept plain text then.
        if (tls.mode == TlsMode::required)
            throw PlatformError(PlatformError::Kind::database,
                                QStringLiteral("The server does not offer TLS connections"),
                                CR_SSL_CONNECTION_ERROR);
        qCDebug(lcConnection) << "server" << host << "offers no TLS, connecting in plain text";
        started = Clock::now();
        mysql = newHandle(false, limits);
        if (!connect(mysql)) {
            const std::exception_ptr failure = connectFailure(mysql, started, limits);
            mysql_close(mysql);
            std::rethrow_exception(failure);
        }
    }
    auto connection = std::shared_ptr<DatabaseConnection>(new DatabaseConnection(mysql, limits));
    connection->m_server = host + u':' + QString::number(port);
    // Lock waits end with an error instead of lasting the server's default
    // of a day: a table lock and an InnoDB row lock alike.
    connection->execute(QStringLiteral("SET SESSION lock_wait_timeout = %1, "
                                       "innodb_lock_wait_timeout = %1")
                            .arg(limits.lockWait.count()));
    return connection;
}

DatabaseConnection::DatabaseConnection(MYSQL* mysql, const DatabaseTimeLimits& limits)
    : m_mysql(mysql)
    , m_limits(limits)
{
    if (const char* cipher = mysql_get_ssl_cipher(mysql))
        m_tlsCipher = QString::fromLatin1(cipher);
    m_connectionId = mysql_thread_id(mysql);
}

DatabaseConnection::~DatabaseConnection()
{
    close();
}

bool DatabaseConnection::isClosed() const
{
    if (!m_mysql)
        return true;
    const my_socket socket = mysql_get_socket(m_mysql);
    if (socket == MARIADB_INVALID_SOCKET)
        return true;
    // A peer close shows as POLLRDHUP at once. Readable data alone proves
    // nothing (TLS 1.3 session tickets wait there unread).
    pollfd descriptor{socket, POLLIN | POLLRDHUP, 0};
    int ready = 0;
    do {
        ready = ::poll(&descriptor, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return true;
    return (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void DatabaseConnection::close()
{
    for (MYSQL_STMT* statement : std::as_const(m_statements))
        mysql_stmt_close(statement);
    m_statements.clear();
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

void DatabaseConnection::announceStatement() const
{
    DatabaseCalls::watchConnection(int(mysql_get_socket(m_mysql)), m_connectionId);
}

void DatabaseConnection::throwFailure(unsigned int code, const char* text,
                                      Clock::time_point started) const
{
    if (code == ER_LOCK_WAIT_TIMEOUT)
        throw UploadError::lockWaitTimedOut(m_limits.lockWait.count());
    if (ranOutOfTime(code, started, m_limits.answer))
        throw UploadError::noAnswer(m_limits.answer.count());
    // The client's words for a server that went away mid-statement do not
    // say which; with several servers (a cluster) that is what counts.
    if (code == CR_SERVER_LOST || code == CR_SERVER_GONE_ERROR)
        throw PlatformError(PlatformError::Kind::database,
                            QStringLiteral("Lost the connection to the database server at %1 (%2)")
                                .arg(m_server, QString::fromUtf8(text)),
                            int(code));
    throw PlatformError(PlatformError::Kind::database, QString::fromUtf8(text), int(code));
}

void DatabaseConnection::throwClientError(Clock::time_point started) const
{
    throwFailure(mysql_errno(m_mysql), mysql_error(m_mysql), started);
}

void DatabaseConnection::throwStatementError(MYSQL_STMT* statement, Clock::time_point started) const
{
    throwFailure(mysql_stmt_errno(statement), mysql_stmt_error(statement), started);
}

void DatabaseConnection::execute(const QString& statement)
{
    const Clock::time_point started = sendQuery(statement);
    // Nothing is read from a result, but it has to leave the connection.
    if (MYSQL_RES* result = mysql_store_result(m_mysql))
        mysql_free_result(result);
    else if (mysql_field_count(m_mysql) != 0)
        throwClientError(started);
}

Clock::time_point DatabaseConnection::sendQuery(const QString& statement)
{
    if (!m_mysql)
        throw closedError();
    announceStatement();
    const Clock::time_point started = Clock::now();
    const QByteArray text = statement.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        throwClientError(started);
    return started;
}

std::optional<QString> DatabaseConnection::queryValue(const QString& statement)
{
    const Clock::time_point started = sendQuery(statement);
    MYSQL_RES* result = mysql_store_result(m_mysql);
    if (!result) {
        if (mysql_field_count(m_mysql) != 0)
            throwClientError(started);
        return std::nullopt;
    }
    std::optional<QString> value;
    if (MYSQL_ROW row = mysql_fetch_row(result); row && mysql_num_fields(result) > 0 && row[0])
        value = QString::fromUtf8(row[0]);
    mysql_free_result(result);
    return value;
}

void DatabaseConnection::streamRows(const QString& statement,
                                    const std::function<bool(const RowView&)>& visit)
{
    const Clock::time_point started = sendQuery(statement);
    MYSQL_RES* result = mysql_use_result(m_mysql);
    if (!result) {
        if (mysql_field_count(m_mysql) != 0)
            throwClientError(started);
        return;
    }
    const int columns = int(mysql_num_fields(result));
    std::vector<char> binary(size_t(columns), 0);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    // Character set 63 is "binary": BLOBs and vector columns.
    for (int column = 0; column < columns; ++column)
        binary[size_t(column)] = fields[column].charsetnr == 63;
    static_assert(sizeof(bool) == sizeof(char));
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const RowView view(row, mysql_fetch_lengths(result),
                           reinterpret_cast<const bool*>(binary.data()), columns);
        if (!visit(view)) {
            // Freeing a result read row by row reads all that is left; with
            // the socket shut down that ends at once, and so does the connection.
            ::shutdown(int(mysql_get_socket(m_mysql)), SHUT_RDWR);
            mysql_free_result(result);
            close();
            return;
        }
    }
    const unsigned int code = mysql_errno(m_mysql);
    if (code != 0) {
        const QByteArray message = mysql_error(m_mysql);
        mysql_free_result(result);
        throwFailure(code, message.constData(), started);
    }
    mysql_free_result(result);
}

MYSQL_STMT* DatabaseConnection::preparedStatement(const QByteArray& text, Clock::time_point started)
{
    // Each insert statement is prepared once per connection, so a record
    // costs one round trip.
    if (MYSQL_STMT* statement = m_statements.value(text))
        return statement;
    MYSQL_STMT* statement = mysql_stmt_init(m_mysql);
    if (!statement)
        throwClientError(started);
    if (mysql_stmt_prepare(statement, text.constData(), static_cast<unsigned long>(text.size()))
        != 0) {
        const unsigned int code = mysql_stmt_errno(statement);
        const QByteArray message = mysql_stmt_error(statement);
        mysql_stmt_close(statement);
        throwFailure(code, message.constData(), started);
    }
    m_statements.insert(text, statement);
    return statement;
}

void DatabaseConnection::executePrepared(const QString& statementText, const QList<Value>& values)
{
    if (!m_mysql)
        throw closedError();
    announceStatement();
    const Clock::time_point started = Clock::now();
    MYSQL_STMT* statement = preparedStatement(statementText.toUtf8(), started);
    const auto count = static_cast<qsizetype>(mysql_stmt_param_count(statement));
    if (count != values.size())
        throw PlatformError(PlatformError::Kind::database,
                            QStringLiteral("The statement takes %1 values, %2 were given")
                                .arg(count)
                                .arg(values.size()),
                            0);

    // Everything a bind points at stays in place until the statement ran.
    std::vector<MYSQL_BIND> binds(static_cast<size_t>(count));
    std::vector<QByteArray> bytes(static_cast<size_t>(count));
    std::vector<long long> integers(static_cast<size_t>(count));
    std::vector<unsigned long> lengths(static_cast<size_t>(count));
    static char emptyBuffer[1] = {0};
    for (size_t i = 0; i < binds.size(); ++i) {
        MYSQL_BIND& bind = binds[i];
        bind = MYSQL_BIND{};
        const Value& value = values[static_cast<qsizetype>(i)];
        if (const auto* integer = std::get_if<qint64>(&value)) {
            integers[i] = *integer;
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &integers[i];
            continue;
        }
        if (const auto* text = std::get_if<QString>(&value)) {
            bytes[i] = text->toUtf8();
            bind.buffer_type = MYSQL_TYPE_STRING;
        } else {
            bytes[i] = std::get<QByteArray>(value);
            bind.buffer_type = MYSQL_TYPE_BLOB;
        }
        lengths[i] = static_cast<unsigned long>(bytes[i].size());
        bind.buffer = bytes[i].isEmpty() ? emptyBuffer : bytes[i].data();
        bind.buffer_length = lengths[i];
        bind.length = &lengths[i];
    }
    if (mysql_stmt_bind_param(statement, binds.data()) != 0)
        throwStatementError(statement, started);
    if (mysql_stmt_execute(statement) != 0)
        throwStatementError(statement, started);
    if (mysql_stmt_field_count(statement) != 0) {
        mysql_stmt_store_result(statement);
        mysql_stmt_free_result(statement);
    }
}

} // namespace talvessa
