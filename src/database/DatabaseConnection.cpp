#include "database/DatabaseConnection.h"

#include "platform/PlatformError.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <mysql.h>

#include <errmsg.h>
#include <openssl/x509.h>
#include <poll.h>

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

PlatformError clientError(MYSQL* mysql)
{
    return PlatformError(PlatformError::Kind::database, QString::fromUtf8(mysql_error(mysql)),
                         static_cast<int>(mysql_errno(mysql)));
}

PlatformError statementError(MYSQL_STMT* statement)
{
    return PlatformError(PlatformError::Kind::database,
                         QString::fromUtf8(mysql_stmt_error(statement)),
                         static_cast<int>(mysql_stmt_errno(statement)));
}

PlatformError closedError()
{
    return PlatformError(PlatformError::Kind::database,
                         QStringLiteral("The database connection is closed"), CR_SERVER_GONE_ERROR);
}

// A handle with the options every connection shares; verify == true asks
// for TLS with the certificate checked against the system trust store and
// the host name.
// Where OpenSSL finds the system trust store, honouring its environment
// variables as OpenSSL itself does.
QString defaultTrustLocation(const char* environmentName, const char* fallback)
{
    const QByteArray fromEnvironment = qgetenv(environmentName);
    return QFile::decodeName(fromEnvironment.isEmpty() ? QByteArray(fallback) : fromEnvironment);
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
    QFile user(caFile);
    if (!user.open(QIODevice::ReadOnly))
        throw refuse(user.errorString());
    const QByteArray certificates = user.readAll();
    if (!certificates.contains("-----BEGIN CERTIFICATE-----"))
        throw refuse(QStringLiteral("it holds no PEM certificate"));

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

MYSQL* newHandle(bool verify, const QTemporaryFile* bundle = nullptr)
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

} // namespace

std::shared_ptr<DatabaseConnection> DatabaseConnection::open(const QString& host, quint16 port,
                                                             const QString& username,
                                                             const QString& database,
                                                             const QString& password,
                                                             const TlsPolicy& tls)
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

    const std::unique_ptr<QTemporaryFile> bundle = trustBundle(tls.caFile);
    MYSQL* mysql = newHandle(true, bundle.get());
    if (!connect(mysql)) {
        // The client cannot ask for "TLS when offered": with verification on
        // it refuses a server without TLS. Only then, and only when the
        // server's handshake really lacked TLS, try again in plain text.
        unsigned long capabilities = 0;
        const bool tlsRefused =
            mysql_errno(mysql) == CR_SSL_CONNECTION_ERROR
            && mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) == 0
            && (capabilities & CLIENT_SSL) == 0;
        if (!tlsRefused) {
            const PlatformError error = clientError(mysql);
            mysql_close(mysql);
            throw error;
        }
        mysql_close(mysql);
        // Someone between here and the server can hide the offer; a user who
        // requires TLS does not accept plain text then.
        if (tls.mode == TlsMode::required)
            throw PlatformError(PlatformError::Kind::database,
                                QStringLiteral("The server does not offer TLS connections"),
                                CR_SSL_CONNECTION_ERROR);
        qCDebug(lcConnection) << "server" << host << "offers no TLS, connecting in plain text";
        mysql = newHandle(false);
        if (!connect(mysql)) {
            const PlatformError error = clientError(mysql);
            mysql_close(mysql);
            throw error;
        }
    }
    return std::shared_ptr<DatabaseConnection>(new DatabaseConnection(mysql));
}

DatabaseConnection::DatabaseConnection(MYSQL* mysql)
    : m_mysql(mysql)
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

void DatabaseConnection::throwClientError() const
{
    throw clientError(m_mysql);
}

void DatabaseConnection::execute(const QString& statement)
{
    if (!m_mysql)
        throw closedError();
    const QByteArray text = statement.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        throwClientError();
    // Nothing is read from a result, but it has to leave the connection.
    if (MYSQL_RES* result = mysql_store_result(m_mysql))
        mysql_free_result(result);
    else if (mysql_field_count(m_mysql) != 0)
        throwClientError();
}

MYSQL_STMT* DatabaseConnection::preparedStatement(const QByteArray& text)
{
    // Each insert statement is prepared once per connection, so a record
    // costs one round trip.
    if (MYSQL_STMT* statement = m_statements.value(text))
        return statement;
    MYSQL_STMT* statement = mysql_stmt_init(m_mysql);
    if (!statement)
        throwClientError();
    if (mysql_stmt_prepare(statement, text.constData(), static_cast<unsigned long>(text.size()))
        != 0) {
        const PlatformError error = statementError(statement);
        mysql_stmt_close(statement);
        throw error;
    }
    m_statements.insert(text, statement);
    return statement;
}

void DatabaseConnection::executePrepared(const QString& statementText, const QList<Value>& values)
{
    if (!m_mysql)
        throw closedError();
    MYSQL_STMT* statement = preparedStatement(statementText.toUtf8());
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
        throw statementError(statement);
    if (mysql_stmt_execute(statement) != 0)
        throw statementError(statement);
    if (mysql_stmt_field_count(statement) != 0) {
        mysql_stmt_store_result(statement);
        mysql_stmt_free_result(statement);
    }
}

} // namespace talvessa
