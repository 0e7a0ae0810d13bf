/*
 * Creates a throwaway MySQL database through the C client library and runs a test's statements in
 * it. create() connects, creates and selects the database, and hands the open connection to the
 * object only when all of that worked; the destructor drops the database and closes the
 * connection. execute() and rows() use this one connection and leave the reason for a failure in
 * m_lastError, while textRows() builds on rows(). The library takes a new statement only after the
 * previous result has been fetched, so both methods store a result in full and free it before they
 * return.
 */
#include "support/TestDatabase.h"

#include <QUuid>
#include <mysql.h>

namespace talvessa::test {

std::unique_ptr<TestDatabase> TestDatabase::create(QString& problem)
{
    std::optional<TestServers> servers = TestServers::fromEnvironment(problem);
    if (!servers)
        return nullptr;

    // This function owns the handle until the constructor takes it over, so the failure paths
    // below close it themselves.
    MYSQL* mysql = mysql_init(nullptr);
    // Without this, the client library on Unix connects to "localhost" through a local socket and
    // ignores the port.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(mysql, servers->host.toUtf8().constData(),
                            servers->username.toUtf8().constData(),
                            servers->password.toUtf8().constData(), nullptr,
                            static_cast<unsigned int>(servers->port), nullptr, 0)) {
        // The message is built before mysql_close, because mysql_error reads its text from the
        // handle.
        problem = QStringLiteral("Cannot reach the test database server at %1:%2: %3")
                      .arg(servers->host)
                      .arg(servers->port)
                      .arg(QString::fromUtf8(mysql_error(mysql)));
        mysql_close(mysql);
        return nullptr;
    }

    // Id128 gives 32 hex digits without braces or hyphens, so the name can stand unquoted in SQL.
    // With the 14-character prefix it has 46 characters, within MySQL's limit of 64.
    const QString name =
        QStringLiteral("talvessa_test_") + QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray create = QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8();
    const QByteArray use = QStringLiteral("USE %1").arg(name).toUtf8();
    if (mysql_real_query(mysql, create.constData(), static_cast<unsigned long>(create.size())) != 0
        || mysql_real_query(mysql, use.constData(), static_cast<unsigned long>(use.size())) != 0) {
        problem = QStringLiteral("Cannot create the test database %1: %2")
                      .arg(name, QString::fromUtf8(mysql_error(mysql)));
        mysql_close(mysql);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<TestDatabase>(new TestDatabase(std::move(*servers), mysql, name));
}

TestDatabase::TestDatabase(TestServers servers, MYSQL* mysql, QString name)
    : m_servers(std::move(servers))
    , m_mysql(mysql)
    , m_name(std::move(name))
{}

TestDatabase::~TestDatabase()
{
    // IF EXISTS covers a test that has already dropped its own database. The drop needs the open
    // connection, so it comes before mysql_close.
    execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_name));
    mysql_close(m_mysql);
}

MySQLConnectionSettings TestDatabase::connectionSettings(VectorDialect dialect) const
{
    return {m_servers.host,     m_servers.port,     m_name,
            m_servers.username, m_servers.password, dialect};
}

void TestDatabase::recordError()
{
    m_lastError = QStringLiteral("%1 (%2)")
                      .arg(QString::fromUtf8(mysql_error(m_mysql)))
                      .arg(mysql_errno(m_mysql));
}

bool TestDatabase::execute(const QString& statement)
{
    const QByteArray text = statement.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        recordError();
        return false;
    }
    // A statement that returns rows leaves a result behind even if nobody wants it; left
    // unfetched, it would make the next statement fail as out of sync.
    if (MYSQL_RES* result = mysql_store_result(m_mysql))
        mysql_free_result(result);
    return true;
}

std::optional<QList<QList<QByteArray>>> TestDatabase::rows(const QString& query)
{
    const QByteArray text = query.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        recordError();
        return std::nullopt;
    }
    MYSQL_RES* result = mysql_store_result(m_mysql);
    if (!result) {
        // A null result has two meanings. A non-zero field count says that columns were due and
        // reading them failed; zero means a statement without a result set, such as INSERT, which
        // gives an empty list.
        if (mysql_field_count(m_mysql) != 0) {
            recordError();
            return std::nullopt;
        }
        return QList<QList<QByteArray>>();
    }
    QList<QList<QByteArray>> rows;
    const unsigned int columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths belong to the current row only and are fetched anew for each one. They are
        // needed because a binary cell may contain zero bytes.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        QList<QByteArray> cells;
        for (unsigned int i = 0; i < columns; ++i) {
            // A null pointer is SQL NULL. An empty value becomes QByteArray(""), which is empty
            // but not null, so isNull() tells the two apart.
            if (row[i])
                cells.append(lengths[i] == 0
                                 ? QByteArray("")
                                 : QByteArray(row[i], static_cast<qsizetype>(lengths[i])));
            else
                cells.append(QByteArray());
        }
        rows.append(cells);
    }
    mysql_free_result(result);
    return rows;
}

std::optional<QList<QStringList>> TestDatabase::textRows(const QString& query)
{
    const auto raw = rows(query);
    if (!raw)
        return std::nullopt;
    QList<QStringList> rows;
    for (const QList<QByteArray>& row : *raw) {
        QStringList cells;
        for (const QByteArray& cell : row)
            cells.append(cell.isNull() ? QString() : QString::fromUtf8(cell));
        rows.append(cells);
    }
    return rows;
}

} // namespace talvessa::test
