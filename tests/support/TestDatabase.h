#pragma once

#include "database/MySQLConnectionSettings.h"
#include "support/TestServers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct st_mysql;

namespace talvessa::test {

// A database of its own on the plain test server, so that tests running in
// parallel never see each other's tables. It is created with a unique name
// and dropped again by the destructor. Its own connection (utf8mb4) serves
// the test's checks; it is used on the test's thread only.
//
//   QString problem;
//   auto db = TestDatabase::create(problem);
//   QVERIFY2(db, qPrintable(problem));
//   auto uploader = MySQLUploader::create(db->connectionSettings());
//   ...
//   const auto rows = db->textRows("SELECT question FROM quora");
//   QVERIFY2(rows, qPrintable(db->lastError()));
class TestDatabase {
public:
    // Nothing, with `problem` set, when the server is missing or refuses.
    static std::unique_ptr<TestDatabase> create(QString& problem);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const TestServers& servers() const { return m_servers; }
    QString name() const { return m_name; }

    // The settings an uploader needs to reach this database on the plain
    // server with the test account.
    MySQLConnectionSettings connectionSettings(VectorDialect dialect = VectorDialect::json) const;

    // Runs one statement in this database; false with lastError() on failure.
    bool execute(const QString& statement);
    // The rows of a query, each cell as the server's bytes; SQL NULL is a null
    // QByteArray, an empty value an empty one. Nothing on failure.
    std::optional<QList<QList<QByteArray>>> rows(const QString& query);
    // The same with each cell decoded from UTF-8 (NULL gives a null QString).
    std::optional<QList<QStringList>> textRows(const QString& query);

    // The server's text (and error number) of the last failure.
    QString lastError() const { return m_lastError; }

private:
    TestDatabase(TestServers servers, st_mysql* mysql, QString name);
    void recordError();

    TestServers m_servers;
    st_mysql* m_mysql;
    QString m_name;
    QString m_lastError;
};

} // namespace talvessa::test
