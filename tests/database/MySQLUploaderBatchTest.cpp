/*
 * Stores lists of records through insertRows and compares the tables with what the single-row
 * operations leave behind, byte for byte. It also covers a batch larger than one server packet, a
 * row the server refuses in the middle of a list, and a server that cannot be reached. Results are
 * read back through the test database's own connection, not the uploader's, so they show what was
 * really committed. Each test starts with a new database and uploader and creates the tables it
 * needs.
 */
#include "database/BatchInsertError.h"
#include "database/MySQLUploader.h"
#include "database/UploadError.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"
#include "workflow/DataSetTable.h"

#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace talvessa;
using test::outcomeOf;

namespace {

using Rows = QList<QList<QByteArray>>;

// Quotes, a backslash, a semicolon, a comment mark and a line break would change the statement if
// escaping failed; the emoji takes four bytes in UTF-8 and would suffer from a narrower character
// set.
const QString tricky =
    QStringLiteral("It's a \"quoted\" back\\slash; DROP TABLE quora; -- 🙂 ñ\nline two");

// The number goes into the name, the mail address, the letter, the JSON and the vector, so swapped
// or repeated rows show up in a comparison. For n = 2 the vector is {2, 0.5}, which a float holds
// exactly.
ExtendedCurriculaRecord curriculum(int n, QByteArray pdf)
{
    CurriculaRecord record;
    record.name = QStringLiteral("Name %1").arg(n);
    record.profession = QStringLiteral("Profession");
    record.email = QStringLiteral("n%1@example.org").arg(n);
    record.summarizedText = tricky;
    record.invitationMail = QStringLiteral("Dear %1,\n\tcome by.").arg(n);
    record.jsonCVData = QStringLiteral("{\"n\": %1}").arg(n);
    return {record, {float(n), 0.5f}, std::move(pdf)};
}

ExtendedRAGRecord ragRow(int n)
{
    RAGRecord record;
    record.chapter = n;
    record.chunk = 10 + n;
    record.schunk = 1;
    record.language = 7;
    record.chunkText = tricky + QString::number(n);
    record.schunkText = QStringLiteral("Sub %1").arg(n);
    return {record, {0.25f, float(n)}, {100.0f}};
}

} // namespace

// Rows stored in one transaction with multi-row statements, on the test
// database with the json vector dialect.
class MySQLUploaderBatchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDatabase> m_db;
    std::shared_ptr<MySQLUploader> m_uploader;

    // A failed query yields one row with one cell holding the server's message, so it cannot be
    // mistaken for an empty table.
    Rows rows(const QString& query)
    {
        const auto result = m_db->rows(query);
        if (!result)
            return {{"query failed: " + m_db->lastError().toUtf8()}};
        return *result;
    }

    // Returns a bool instead of checking here, because QVERIFY leaves only the function it stands
    // in; the caller's QVERIFY then ends the test.
    bool create(DemoType type)
    {
        const DataSetTable table = dataSetTable(type);
        const auto outcome = outcomeOf(m_uploader->createTable(table.tableName, table.columns));
        if (!outcome.succeeded())
            qWarning("%s", qPrintable(outcome.errorText()));
        return outcome.succeeded();
    }

    // The table's rows after storing `records` in one go, and after storing
    // them one by one through the single-row operations.
    template <typename Record, typename InsertOne>
    std::pair<Rows, Rows> bothWays(DemoType type, const QList<Record>& records, InsertOne insertOne)
    {
        // The batch goes first and its rows are read before the table is cleared, so both results
        // come from the same table definition.
        const QString table = dataSetTable(type).tableName;
        const auto batch = outcomeOf(m_uploader->insertRows(records));
        // The error text takes the place of the rows, which makes the caller's comparison fail.
        if (!batch.succeeded())
            return {{{batch.errorText().toUtf8()}}, {}};
        const Rows inOneGo = rows(QStringLiteral("SELECT * FROM ") + table);
        // Two empty results would compare equal; the callers' check of the row count is what
        // catches this case.
        if (!outcomeOf(m_uploader->clearTable(table)).succeeded())
            return {{}, {}};
        for (const Record& record : records) {
            const auto one = outcomeOf(insertOne(record));
            if (!one.succeeded())
                return {inOneGo, {{one.errorText().toUtf8()}}};
        }
        return {inOneGo, rows(QStringLiteral("SELECT * FROM ") + table)};
    }

private Q_SLOTS:
    void init()
    {
        QString problem;
        m_db = test::TestDatabase::create(problem);
        QVERIFY2(m_db, qPrintable(problem));
        m_uploader = MySQLUploader::create(m_db->connectionSettings(VectorDialect::json));
        m_uploader->setLineSink([](const QString&) {});
    }

    void cleanup()
    {
        // The uploader goes before the database it is connected to.
        m_uploader.reset();
        m_db.reset();
    }

    void sameRowsAsOneByOne()
    {
        QVERIFY(create(DemoType::quora));
        QVERIFY(create(DemoType::curricula));
        QVERIFY(create(DemoType::rag));

        // The edge cases are a very small float, whose text form must keep its value, an empty
        // vector and a null string.
        const QList<ExtendedQuestionRecord> questions{
            {tricky, {0.5f, -0.25f, 1e-10f}}, {QStringLiteral("second"), {}}, {QString(), {1.0f}}};
        const auto [quoraBatch, quoraSingle] =
            bothWays(DemoType::quora, questions, [this](const ExtendedQuestionRecord& record) {
                return m_uploader->insertQuestion(record);
            });
        QCOMPARE(quoraBatch.size(), 3);
        QCOMPARE(quoraBatch, quoraSingle);
        QCOMPARE(quoraBatch.at(0).at(0), tricky.toUtf8());

        // The 9 header bytes are followed by all 256 byte values, among them zero, quotes, the
        // backslash and sequences that are not valid UTF-8.
        QByteArray pdf("%PDF-1.4\n");
        for (int byte = 0; byte < 256; ++byte)
            pdf.append(char(byte));
        const QList<ExtendedCurriculaRecord> cvs{curriculum(1, pdf), curriculum(2, QByteArray())};
        const auto [cvBatch, cvSingle] =
            bothWays(DemoType::curricula, cvs, [this](const ExtendedCurriculaRecord& record) {
                return insertOneCurriculum(record);
            });
        QCOMPARE(cvBatch.size(), 2);
        QCOMPARE(cvBatch, cvSingle);
        // Column 7 is the eighth, the PDF. Comparing the two ways with each other would not notice
        // if both changed the bytes alike, so one is held against the original.
        QCOMPARE(cvBatch.at(0).at(7), pdf);

        const QList<ExtendedRAGRecord> chunks{ragRow(1), ragRow(2)};
        const auto [ragBatch, ragSingle] =
            bothWays(DemoType::rag, chunks,
                     [this](const ExtendedRAGRecord& record) { return insertOneRAG(record); });
        QCOMPARE(ragBatch.size(), 2);
        QCOMPARE(ragBatch, ragSingle);
    }

    void rowsBeyondOnePacketAreAllStored()
    {
        QVERIFY(create(DemoType::curricula));
        // Twenty rows of 1 MB: more than the server's 16 MB packet limit in all.
        QList<ExtendedCurriculaRecord> cvs;
        for (int n = 0; n < 20; ++n)
            cvs.append(curriculum(n, QByteArray(1024 * 1024, char('a' + n))));

        // The files alone come to 20 x 1048576 = 20971520 bytes, so the rows cannot travel in one
        // statement and insertRows has to split them.
        const auto outcome = outcomeOf(m_uploader->insertRows(cvs));

        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        // Length and first byte identify each file without fetching 20 MB back: row 0 holds only
        // 'a', row 19 only 't'.
        const Rows stored = rows(QStringLiteral("SELECT name, LENGTH(file), LEFT(file, 1) "
                                                "FROM curriculums2"));
        QCOMPARE(stored.size(), 20);
        for (int n = 0; n < 20; ++n)
            QCOMPARE(stored.at(n), (QList<QByteArray>{"Name " + QByteArray::number(n), "1048576",
                                                      QByteArray(1, char('a' + n))}));
    }

    void refusedRowIsNamedAndTheRowsBeforeItStay()
    {
        // Made by hand instead of through create(), since the test needs a narrow column: the
        // fourth question has 27 characters where 12 fit.
        QVERIFY(m_db->execute("CREATE TABLE quora (question VARCHAR(12), vector JSON)"));
        const QList<ExtendedQuestionRecord> questions{
            {QStringLiteral("one"), {1.0f}},
            {QStringLiteral("two"), {2.0f}},
            {QStringLiteral("three"), {3.0f}},
            {QStringLiteral("far too long for the column"), {4.0f}},
            {QStringLiteral("five"), {5.0f}}};

        const auto outcome = outcomeOf(m_uploader->insertRows(questions));

        const auto error = outcome.errorAs<BatchInsertError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        // The row is the index in the list passed in, counted from 0, so it also equals the number
        // of rows stored before it.
        QCOMPARE(error->row(), 3);
        // The server counts from 1 within its own statement, so its "row 1" is not the list index;
        // callers have to use row() to find the record.
        QCOMPARE(error->errorDescription(),
                 QStringLiteral("Data too long for column 'question' at row 1"));
        // "five" is absent: nothing after the refused row is stored, although it would fit.
        QCOMPARE(rows(QStringLiteral("SELECT question FROM quora")),
                 (Rows{{"one"}, {"two"}, {"three"}}));
        // No transaction is left open: the next rows go in on their own.
        QVERIFY(outcomeOf(m_uploader->insertRows(questions.mid(4))).succeeded());
        // mid(4) holds just "five", which makes 3 + 1 = 4 rows.
        QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM quora")), (Rows{{"4"}}));
    }

    void unreachableServerIsAConnectionFailure()
    {
        MySQLConnectionSettings settings = m_db->connectionSettings(VectorDialect::json);
        // Listening on port 0 lets the system pick a free port; once closed, that port has no
        // listener and the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        settings.port = closed.serverPort();
        closed.close();
        const auto uploader = MySQLUploader::create(settings);

        // No connection is passed in: insertRows gets its own, so a failure to connect surfaces
        // here and must be told apart from a refused row.
        const auto outcome = outcomeOf(uploader->insertRows(QList<ExtendedRAGRecord>{ragRow(1)}));

        const auto error = outcome.errorAs<UploadError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(error->kind(), UploadError::Kind::connectionFailed);
    }

private:
    // The record is taken by value because the coroutine suspends while it waits for the
    // connection; its frame has to own the data until the insert runs. insertCurricula, unlike
    // insertQuestion, expects the caller to supply the connection.
    QCoro::Task<void> insertOneCurriculum(ExtendedCurriculaRecord record)
    {
        auto connection = co_await m_uploader->getConnection();
        co_await m_uploader->insertCurricula(std::move(record), std::move(connection));
    }

    QCoro::Task<void> insertOneRAG(ExtendedRAGRecord record)
    {
        auto connection = co_await m_uploader->getConnection();
        co_await m_uploader->insertRAG(std::move(record), std::move(connection));
    }
};

QTEST_GUILESS_MAIN(MySQLUploaderBatchTest)
#include "MySQLUploaderBatchTest.moc"
