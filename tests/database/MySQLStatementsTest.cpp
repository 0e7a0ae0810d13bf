/*
 * Compares the SQL texts for the upload tables with exact expected strings, so no database server
 * is needed. The dialect decides two things: the type of a vector column in CREATE TABLE, and
 * whether the vector's placeholder in INSERT is wrapped in a conversion function. The other
 * columns and the number of bound values stay the same. The multi-row tests take the single-row
 * statements as their input, so a change to those shows up in both places. Dialect names and the
 * error texts of the upload are checked as well.
 */
#include "database/MySQLStatements.h"

#include "database/UploadError.h"
#include "database/VectorDialect.h"
#include "workflow/DataSetTable.h"

#include <QTest>

using namespace talvessa;

// Needed for the typed dialect columns of the data tables, which hold their values by meta type.
Q_DECLARE_METATYPE(talvessa::VectorDialect)

namespace {

// The column texts the upload workflow passes.
const QString quoraColumns = dataSetTable(DemoType::quora).columns;
// Taken from the workflow's own table description and not copied here, so a changed column there
// makes the expected statements below fail.
const QString curriculaColumns = dataSetTable(DemoType::curricula).columns;
const QString ragColumns = dataSetTable(DemoType::rag).columns;

} // namespace

class MySQLStatementsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is checked in both directions, from dialect to name and back. The names are also
    // what the settings store, so a renamed one would no longer be understood in an existing
    // preference file.
    void dialectNames_data()
    {
        QTest::addColumn<VectorDialect>("dialect");
        QTest::addColumn<QString>("name");
        QTest::newRow("f32") << VectorDialect::f32 << "f32";
        QTest::newRow("mariadb") << VectorDialect::mariadb << "mariadb";
        QTest::newRow("mysql") << VectorDialect::mysql << "mysql";
        QTest::newRow("json") << VectorDialect::json << "json";
        QTest::newRow("auto") << VectorDialect::automatic << "auto";
    }

    void dialectNames()
    {
        QFETCH(VectorDialect, dialect);
        QFETCH(QString, name);
        QCOMPARE(vectorDialectName(dialect), name);
        QCOMPARE(vectorDialectFromName(name), std::optional<VectorDialect>(dialect));
    }

    // Names have to match exactly: neither case nor surrounding blanks are forgiven. The answer is
    // an empty optional and not a default, which leaves the choice of a fallback to the caller.
    void unknownDialectNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("upper case") << "JSON";
        QTest::newRow("blank around") << " json";
        QTest::newRow("other") << "postgres";
    }

    void unknownDialectNames()
    {
        QFETCH(QString, name);
        QCOMPARE(vectorDialectFromName(name), std::nullopt);
    }

    // The vector column becomes VECTOR(768,F32) for f32, VECTOR(768) for mariadb and mysql, and
    // JSON for json. The line breaks inside the column texts are kept, so they appear in the
    // expected strings too.
    void createTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<VectorDialect>("dialect");
        QTest::addColumn<QString>("expected");

        QTest::newRow("quora f32")
            << "quora" << quoraColumns << VectorDialect::f32
            << "CREATE TABLE IF NOT EXISTS quora (question TEXT, vector VECTOR(768,F32));";
        QTest::newRow("quora mariadb")
            << "quora" << quoraColumns << VectorDialect::mariadb
            << "CREATE TABLE IF NOT EXISTS quora (question TEXT, vector VECTOR(768));";
        QTest::newRow("quora mysql")
            << "quora" << quoraColumns << VectorDialect::mysql
            << "CREATE TABLE IF NOT EXISTS quora (question TEXT, vector VECTOR(768));";
        QTest::newRow("quora json")
            << "quora" << quoraColumns << VectorDialect::json
            << "CREATE TABLE IF NOT EXISTS quora (question TEXT, vector JSON);";

        // Only the type of the vector column may change with the dialect. The jsonCVData column is
        // JSON in this row as well and must not be mistaken for a vector.
        QTest::newRow("curricula f32")
            << "curriculums2" << curriculaColumns << VectorDialect::f32
            << "CREATE TABLE IF NOT EXISTS curriculums2 (name TEXT,\nprofession TEXT,\nemail "
               "TEXT,\n"
               "summarizedText TEXT,\ninvitationMail TEXT,\njsonCVData JSON,\n"
               "vector VECTOR(768,F32),\nfile MEDIUMBLOB);";
        QTest::newRow("curricula json")
            << "curriculums2" << curriculaColumns << VectorDialect::json
            << "CREATE TABLE IF NOT EXISTS curriculums2 (name TEXT,\nprofession TEXT,\nemail "
               "TEXT,\n"
               "summarizedText TEXT,\ninvitationMail TEXT,\njsonCVData JSON,\n"
               "vector JSON,\nfile MEDIUMBLOB);";

        // This table has two vector columns, vector and vector2. Both must get the type of the
        // dialect; replacing only the first would leave a statement that mixes two dialects.
        QTest::newRow("rag f32") << "rag2" << ragColumns << VectorDialect::f32
                                 << "CREATE TABLE IF NOT EXISTS rag2 (chapter INT,\nchunk "
                                    "INT,\nschunk INT,\nlanguage INT,\n"
                                    "chunkText TEXT,\nvector VECTOR(768,F32),\nschunkText "
                                    "TEXT,\nvector2 VECTOR(768,F32));";
        QTest::newRow("rag mariadb")
            << "rag2" << ragColumns << VectorDialect::mariadb
            << "CREATE TABLE IF NOT EXISTS rag2 (chapter INT,\nchunk INT,\nschunk INT,\nlanguage "
               "INT,\n"
               "chunkText TEXT,\nvector VECTOR(768),\nschunkText TEXT,\nvector2 VECTOR(768));";
        QTest::newRow("rag json")
            << "rag2" << ragColumns << VectorDialect::json
            << "CREATE TABLE IF NOT EXISTS rag2 (chapter INT,\nchunk INT,\nschunk INT,\nlanguage "
               "INT,\n"
               "chunkText TEXT,\nvector JSON,\nschunkText TEXT,\nvector2 JSON);";
    }

    void createTable()
    {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QFETCH(VectorDialect, dialect);
        QFETCH(QString, expected);
        QCOMPARE(createTableStatement(table, columns, dialect), expected);
    }

    // Pins the exact length of the texts, line breaks included, so that even a changed blank is
    // noticed. 138 and 130 are also the lengths of the column lists between the outer brackets in
    // the expected f32 statements for curriculums2 and rag2.
    void columnTextsOfTheWorkflow()
    {
        QCOMPARE(curriculaColumns.size(), 138);
        QCOMPARE(ragColumns.size(), 130);
    }

    // Removes the rows but keeps the table and its columns. There is no WHERE clause, so every row
    // goes.
    void clearTable()
    {
        QCOMPARE(clearTableStatement(QStringLiteral("rag2")), QStringLiteral("DELETE FROM rag2"));
    }

    void inserts_data()
    {
        QTest::addColumn<VectorDialect>("dialect");
        QTest::addColumn<QString>("quora");
        QTest::addColumn<QString>("curricula");
        QTest::addColumn<QString>("rag");

        // The part that does not depend on the dialect. It ends after six placeholders, and each
        // row below adds the last two, for the vector and the file: 6 + 2 = 8.
        const QString curriculaHead = QStringLiteral(
            "INSERT INTO curriculums2 (name, profession, email, summarizedText, invitationMail, "
            "jsonCVData, vector, file) VALUES (?, ?, ?, ?, ?, ?, ");
        // Ends after five placeholders. Three more follow, for vector, schunkText and vector2, and
        // the first and last of them depend on the dialect.
        const QString ragHead = QStringLiteral(
            "INSERT INTO rag2 (chapter, chunk, schunk, language, chunkText, vector, schunkText, "
            "vector2) VALUES (?, ?, ?, ?, ?, ");

        // With f32 and json the vector is bound like any other value, so the two dialects share
        // the same INSERT texts and differ only in the table's column type.
        QTest::newRow("f32") << VectorDialect::f32
                             << "INSERT INTO quora (question, vector) VALUES (?, ?)"
                             << curriculaHead + "?, ?)" << ragHead + "?, ?, ?)";
        QTest::newRow("json") << VectorDialect::json
                              << "INSERT INTO quora (question, vector) VALUES (?, ?)"
                              << curriculaHead + "?, ?)" << ragHead + "?, ?, ?)";
        // MariaDB and MySQL get the vector as text and convert it on the server, each with a
        // function of its own. schunkText lies between the two vectors and stays a plain
        // placeholder.
        QTest::newRow("mariadb")
            << VectorDialect::mariadb
            << "INSERT INTO quora (question, vector) VALUES (?, VEC_FromText(?))"
            << curriculaHead + "VEC_FromText(?), ?)"
            << ragHead + "VEC_FromText(?), ?, VEC_FromText(?))";
        QTest::newRow("mysql")
            << VectorDialect::mysql
            << "INSERT INTO quora (question, vector) VALUES (?, STRING_TO_VECTOR(?))"
            << curriculaHead + "STRING_TO_VECTOR(?), ?)"
            << ragHead + "STRING_TO_VECTOR(?), ?, STRING_TO_VECTOR(?))";
    }

    void inserts()
    {
        QFETCH(VectorDialect, dialect);
        QFETCH(QString, quora);
        QFETCH(QString, curricula);
        QFETCH(QString, rag);
        QCOMPARE(quoraInsertStatement(dialect), quora);
        QCOMPARE(curriculaInsertStatement(dialect), curricula);
        QCOMPARE(ragInsertStatement(dialect), rag);
        // Only placeholders: 2, 8 and 8 values are bound.
        QCOMPARE(quoraInsertStatement(dialect).count(QLatin1Char('?')), 2);
        // The conversion functions wrap a placeholder without adding one, so the number of values
        // to bind is the same in each of the four dialects.
        QCOMPARE(curriculaInsertStatement(dialect).count(QLatin1Char('?')), 8);
        QCOMPARE(ragInsertStatement(dialect).count(QLatin1Char('?')), 8);
    }

    void multiRowInserts_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<qsizetype>("rows");
        QTest::addColumn<QString>("expected");
        // One row must give back the statement unchanged. The cast is needed because a value has
        // to match its column's type exactly, and a bare 1 would be an int.
        QTest::newRow("one row") << quoraInsertStatement(VectorDialect::json) << qsizetype(1)
                                 << "INSERT INTO quora (question, vector) VALUES (?, ?)";
        // The group after VALUES is repeated, joined by a comma and a blank. With this dialect the
        // group has brackets of its own, so ending it at the first closing bracket would cut the
        // row short.
        QTest::newRow("three rows")
            << quoraInsertStatement(VectorDialect::mariadb) << qsizetype(3)
            << "INSERT INTO quora (question, vector) VALUES (?, VEC_FromText(?)), "
               "(?, VEC_FromText(?)), (?, VEC_FromText(?))";
        QTest::newRow("two rag rows")
            << ragInsertStatement(VectorDialect::mysql) << qsizetype(2)
            << "INSERT INTO rag2 (chapter, chunk, schunk, language, chunkText, vector, "
               "schunkText, vector2) VALUES (?, ?, ?, ?, ?, STRING_TO_VECTOR(?), ?, "
               "STRING_TO_VECTOR(?)), (?, ?, ?, ?, ?, STRING_TO_VECTOR(?), ?, STRING_TO_VECTOR(?))";
    }

    void multiRowInserts()
    {
        QFETCH(QString, statement);
        QFETCH(qsizetype, rows);
        QFETCH(QString, expected);
        QCOMPARE(multiRowInsertStatement(statement, rows), expected);
        // Only the row count is taken from the data here; the statement is the curricula one. With
        // 8 placeholders in a row, the counts for 1, 3 and 2 rows are 8, 24 and 16.
        QCOMPARE(multiRowInsertStatement(curriculaInsertStatement(VectorDialect::f32), rows)
                     .count(QLatin1Char('?')),
                 8 * rows);
    }

    // The given reason is appended to a fixed opening, and describeError() must return the same
    // text as the error's own description. The second error takes no reason and has a fixed
    // sentence.
    void uploadErrorTexts()
    {
        const UploadError connection =
            UploadError::connectionFailed(QStringLiteral("Host cannot be empty"));
        QCOMPARE(connection.kind(), UploadError::Kind::connectionFailed);
        QCOMPARE(connection.errorDescription(),
                 QStringLiteral("Failed to connect to MySQL: Host cannot be empty"));
        QCOMPARE(describeError(connection), connection.errorDescription());

        const UploadError noRecords = UploadError::noRecordsFound();
        QCOMPARE(noRecords.kind(), UploadError::Kind::noRecordsFound);
        QCOMPARE(noRecords.errorDescription(),
                 QStringLiteral("No records found in the JSON file."));
    }
};

// The tests only build and compare strings, so a main function without a GUI is enough.
QTEST_GUILESS_MAIN(MySQLStatementsTest)
#include "MySQLStatementsTest.moc"
