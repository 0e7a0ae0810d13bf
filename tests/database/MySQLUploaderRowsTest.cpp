/*
 * Sends tables and rows through the uploader and reads them back over the test database's own
 * session, so the checks see what the server holds. init() gives each test a new database and an
 * uploader whose progress lines land in m_lines. Tests that store rows create their table first,
 * as an insert into a missing table fails. insertQuestion() finds its connection itself, while
 * insertCurricula() and insertRAG() are handed one, which connection() fetches from the same
 * uploader.
 */
#include "database/DatabaseConnection.h"
#include "database/MySQLUploader.h"
#include "database/UploadError.h"
#include "database/VectorText.h"
#include "platform/PlatformError.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"
#include "workflow/DataSetTable.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>

using namespace talvessa;
using test::outcomeOf;

namespace {

// The column texts the upload workflow passes.
const QString quoraColumns = dataSetTable(DemoType::quora).columns;
const QString curriculaColumns = dataSetTable(DemoType::curricula).columns;
const QString ragColumns = dataSetTable(DemoType::rag).columns;

// Holds what would break a statement pasted together as text: both kinds of quote, a backslash, a
// semicolon with a second statement, a comment start and a line break. The emoji and the accented
// letter show a wrong character set. Sent as a bound value, it must come back unchanged.
const QString tricky =
    QStringLiteral("It's a \"quoted\" back\\slash; DROP TABLE quora; -- 🙂 ñ\nline two");

using Rows = QList<QStringList>;

} // namespace

// Tables and rows with the json dialect, the vector form the test server
// (MariaDB 10.11, no vector type) can hold.
class MySQLUploaderRowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDatabase> m_db;
    std::shared_ptr<MySQLUploader> m_uploader;
    // Filled by the sink that init() installs. It gathers the lines of every call in a test, so a
    // test that compares the whole list empties it first.
    QStringList m_lines;

    // A failed query becomes one row with the error text, so the caller's comparison fails instead
    // of reading an empty result. The warning puts the server's message in the test log.
    Rows rows(const QString& query)
    {
        const auto result = m_db->textRows(query);
        if (!result)
            qWarning("%s", qPrintable(m_db->lastError()));
        return result.value_or(Rows{{QStringLiteral("query failed: ") + m_db->lastError()}});
    }

    // Gives one "name type" string for each column, such as "question text". The schema condition
    // keeps out tables of the same name in other databases, and the ordering makes the list
    // comparable. A missing table gives an empty list, not an error.
    QStringList columnsOf(const QString& table)
    {
        QStringList columns;
        for (const QStringList& row :
             rows(QStringLiteral(
                      "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS "
                      "WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME = '%2' ORDER BY ORDINAL_POSITION")
                      .arg(m_db->name(), table)))
            columns.append(row.join(QLatin1Char(' ')));
        return columns;
    }

    // Null when connecting fails, with the reason in the log. insertRAG() answers a null with an
    // error, so a test that passes the result straight on fails at its check.
    std::shared_ptr<DatabaseConnection> connection()
    {
        auto outcome = outcomeOf(m_uploader->getConnection());
        if (!outcome.succeeded())
            qWarning("%s", qPrintable(outcome.errorText()));
        return outcome.value.value_or(nullptr);
    }

    // The other texts are fixed, so a test varies only the JSON, which the server checks for
    // validity. The summary carries the awkward characters of `tricky`.
    static CurriculaRecord cv(const QString& json)
    {
        CurriculaRecord record;
        record.name = QStringLiteral("Ana Müller");
        record.profession = QStringLiteral("Engineer");
        record.email = QStringLiteral("ana@example.com");
        record.summarizedText = tricky;
        record.invitationMail = QStringLiteral("Dear Ana,\n\tcome by.");
        record.jsonCVData = json;
        record.filename = QStringLiteral("ana.pdf");
        return record;
    }

private Q_SLOTS:
    void init()
    {
        QString problem;
        m_db = test::TestDatabase::create(problem);
        // A failure here ends init() before the uploader is made, and Qt Test then leaves out the
        // test function.
        QVERIFY2(m_db, qPrintable(problem));
        m_uploader = MySQLUploader::create(m_db->connectionSettings(VectorDialect::json));
        m_lines.clear();
        m_uploader->setLineSink([this](const QString& line) { m_lines.append(line); });
    }

    void cleanup()
    {
        // The uploader is let go before the database its connection points to.
        m_uploader.reset();
        m_db.reset();
    }

    void createTablesOfTheDataSets()
    {
        for (const auto& [table, columns] :
             {std::pair{QStringLiteral("quora"), quoraColumns},
              std::pair{QStringLiteral("curriculums2"), curriculaColumns},
              std::pair{QStringLiteral("rag2"), ragColumns}}) {
            const auto created = outcomeOf(m_uploader->createTable(table, columns));
            QVERIFY2(created.succeeded(), qPrintable(created.errorText()));
            // Missing only the first time; a second call changes nothing.
            const auto again = outcomeOf(m_uploader->createTable(table, columns));
            QVERIFY2(again.succeeded(), qPrintable(again.errorText()));
        }
        // MariaDB keeps JSON as longtext.
        QCOMPARE(columnsOf(QStringLiteral("quora")),
                 (QStringList{"question text", "vector longtext"}));
        QCOMPARE(columnsOf(QStringLiteral("curriculums2")),
                 (QStringList{"name text", "profession text", "email text", "summarizedText text",
                              "invitationMail text", "jsonCVData longtext", "vector longtext",
                              "file mediumblob"}));
        // The json dialect has to reach both vector and vector2: a vector type left in either
        // would make this server refuse the whole statement.
        QCOMPARE(
            columnsOf(QStringLiteral("rag2")),
            (QStringList{"chapter int", "chunk int", "schunk int", "language int", "chunkText text",
                         "vector longtext", "schunkText text", "vector2 longtext"}));
    }

    void serverErrorsPassUnchanged()
    {
        // VECTOR(768,F32) is unknown to MariaDB 10.11.
        const auto uploader = MySQLUploader::create(m_db->connectionSettings(VectorDialect::f32));
        const auto outcome =
            outcomeOf(uploader->createTable(QStringLiteral("quora"), quoraColumns));
        const auto error = outcome.errorAs<PlatformError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(error->kind(), PlatformError::Kind::database);
        // 1064 is the server's number for a syntax error. Only the start of the text is compared,
        // as the rest depends on the server and quotes part of the statement.
        QCOMPARE(error->code(), 1064);
        QVERIFY2(error->errorDescription().startsWith(
                     QLatin1String("You have an error in your SQL syntax")),
                 qPrintable(error->errorDescription()));
    }

    void existingTableIsLeftAsItIs()
    {
        QVERIFY(m_db->execute(QStringLiteral("CREATE TABLE quora (question TEXT, other INT)")));
        QVERIFY(m_db->execute(QStringLiteral("INSERT INTO quora VALUES ('kept', 7)")));
        // Succeeds although the columns differ: an existing name is enough, and the definition is
        // not compared.
        const auto created =
            outcomeOf(m_uploader->createTable(QStringLiteral("quora"), quoraColumns));
        QVERIFY2(created.succeeded(), qPrintable(created.errorText()));
        QCOMPARE(columnsOf(QStringLiteral("quora")), (QStringList{"question text", "other int"}));
        QCOMPARE(rows(QStringLiteral("SELECT question, other FROM quora")), (Rows{{"kept", "7"}}));

        // Later inserts fail at the server, with its own text.
        const auto inserted = outcomeOf(m_uploader->insertQuestion({QStringLiteral("q"), {1.0f}}));
        const auto error = inserted.errorAs<PlatformError>();
        QVERIFY2(error, qPrintable(inserted.errorText()));
        // 1054 is the server's number for an unknown column. The table has `other` where the
        // insert names `vector`, so the mismatch surfaces here and not in createTable().
        QCOMPARE(error->code(), 1054);
        QCOMPARE(error->errorDescription(),
                 QStringLiteral("Unknown column 'vector' in 'INSERT INTO'"));
    }

    void clearTableDeletesEveryRow()
    {
        QVERIFY(
            outcomeOf(m_uploader->createTable(QStringLiteral("quora"), quoraColumns)).succeeded());
        // Clearing a table without rows is a success too.
        const auto clearedEmpty = outcomeOf(m_uploader->clearTable(QStringLiteral("quora")));
        QVERIFY2(clearedEmpty.succeeded(), qPrintable(clearedEmpty.errorText()));
        for (int i = 0; i < 3; ++i)
            QVERIFY(outcomeOf(m_uploader->insertQuestion({QString::number(i), {float(i)}}))
                        .succeeded());
        QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM quora")), (Rows{{"3"}}));
        const auto cleared = outcomeOf(m_uploader->clearTable(QStringLiteral("quora")));
        QVERIFY2(cleared.succeeded(), qPrintable(cleared.errorText()));
        QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM quora")), (Rows{{"0"}}));
        // Both columns are still there: the rows go, the table stays.
        QCOMPARE(columnsOf(QStringLiteral("quora")).size(), 2);
    }

    void countRowsAsksTheServer()
    {
        QVERIFY(
            outcomeOf(m_uploader->createTable(QStringLiteral("quora"), quoraColumns)).succeeded());
        // The value is optional and stays empty when the call fails. An empty optional does not
        // equal 0, so an error cannot pass for an empty table.
        QCOMPARE(outcomeOf(m_uploader->countRows(QStringLiteral("quora"))).value, qint64(0));
        // Rows another session stored count as well: the number is the table's.
        for (int i = 0; i < 4; ++i)
            QVERIFY(m_db->execute(
                QStringLiteral("INSERT INTO quora (question) VALUES ('q%1')").arg(i)));
        QCOMPARE(outcomeOf(m_uploader->countRows(QStringLiteral("quora"))).value, qint64(4));
        // This database has no rag2 table. That must be an error naming the table, not a count of
        // zero.
        const auto missing = outcomeOf(m_uploader->countRows(QStringLiteral("rag2")));
        QVERIFY(!missing.succeeded());
        QVERIFY2(missing.errorText().contains(QStringLiteral("rag2")),
                 qPrintable(missing.errorText()));
    }

    void questionIsStoredExactly()
    {
        QVERIFY(
            outcomeOf(m_uploader->createTable(QStringLiteral("quora"), quoraColumns)).succeeded());
        // Each value tests the text form: a fraction, a negative, a whole number that keeps its
        // ".0", and 1e-10f, which would show more digits if it were printed as a double.
        const Embedding embedding{0.5f, -0.25f, 1.0f, 1e-10f};
        const auto inserted = outcomeOf(m_uploader->insertQuestion({tricky, embedding}));
        QVERIFY2(inserted.succeeded(), qPrintable(inserted.errorText()));
        QCOMPARE(rows(QStringLiteral("SELECT question, vector FROM quora")),
                 (Rows{{tricky, QStringLiteral("[0.5, -0.25, 1.0, 1e-10]")}}));
        // The bytes are UTF-8 in a utf8mb4 column (the emoji takes four).
        QCOMPARE(rows(QStringLiteral("SELECT HEX(question) = HEX(CONVERT(question USING utf8mb4)), "
                                     "LENGTH(question) FROM quora")),
                 (Rows{{"1", QString::number(tricky.toUtf8().size())}}));
    }

    void emptyAndNonFiniteEmbeddings()
    {
        QVERIFY(
            outcomeOf(m_uploader->createTable(QStringLiteral("quora"), quoraColumns)).succeeded());
        // "[]" is sent unchanged; a JSON column takes it.
        QVERIFY(outcomeOf(m_uploader->insertQuestion({QStringLiteral("empty"), {}})).succeeded());
        QCOMPARE(rows(QStringLiteral("SELECT vector FROM quora")), (Rows{{"[]"}}));

        // Not-a-number has no JSON form: the server refuses the row itself.
        const auto nan = outcomeOf(m_uploader->insertQuestion(
            {QStringLiteral("nan"), {1.0f, std::numeric_limits<float>::quiet_NaN()}}));
        const auto error = nan.errorAs<PlatformError>();
        QVERIFY2(error, qPrintable(nan.errorText()));
        QCOMPARE(error->code(), 4025); // CHECK constraint of the JSON column
        QVERIFY2(error->errorDescription().contains(QLatin1String("quora.vector")),
                 qPrintable(error->errorDescription()));
        // Only the row with the empty vector is left; the refused one added nothing.
        QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM quora")), (Rows{{"1"}}));
    }

    void curriculaRow()
    {
        QVERIFY(outcomeOf(m_uploader->createTable(QStringLiteral("curriculums2"), curriculaColumns))
                    .succeeded());
        // The file has 271 bytes: a 9-byte header line, each byte value once, then three zeros and
        // three 0xff. A value cut at the first zero byte or converted as text would not compare
        // equal.
        QByteArray pdf("%PDF-1.4\n");
        for (int byte = 0; byte < 256; ++byte)
            pdf.append(char(byte));
        pdf.append(QByteArray(3, '\0')).append(QByteArray(3, '\xff'));
        const QString json = QStringLiteral(
            "{\"name\": \"Ana\", \"skills\": [\"C++\", \"SQL\"], \"note\": \"a \\\"b\\\"\"}");
        const auto conn = connection();
        QVERIFY(conn);

        const auto inserted =
            outcomeOf(m_uploader->insertCurricula({cv(json), {0.5f, 2.0f}, pdf}, conn));
        QVERIFY2(inserted.succeeded(), qPrintable(inserted.errorText()));
        const CurriculaRecord expected = cv(json);
        QCOMPARE(
            rows(QStringLiteral("SELECT name, profession, email, summarizedText, invitationMail, "
                                "jsonCVData, vector FROM curriculums2")),
            (Rows{{expected.name, expected.profession, expected.email, expected.summarizedText,
                   expected.invitationMail, json, QStringLiteral("[0.5, 2.0]")}}));
        // Read as bytes, not through the rows() helper, whose strings could not hold arbitrary
        // binary data unchanged.
        const auto file = m_db->rows(QStringLiteral("SELECT file FROM curriculums2"));
        QVERIFY2(file, qPrintable(m_db->lastError()));
        QCOMPARE(file->value(0).value(0), pdf);
        // The uploader's cached connection is the one the caller used.
        QCOMPARE(connection().get(), conn.get());
    }

    void emptyPdfAndTexts()
    {
        QVERIFY(outcomeOf(m_uploader->createTable(QStringLiteral("curriculums2"), curriculaColumns))
                    .succeeded());
        CurriculaRecord record;
        // The one text that needs a value: an empty string is not valid JSON, and the column's
        // check would refuse the row.
        record.jsonCVData = QStringLiteral("{}");
        // QByteArray() is null as well as empty, the case in which a NULL could slip into the file
        // column.
        const auto inserted =
            outcomeOf(m_uploader->insertCurricula({record, {}, QByteArray()}, connection()));
        QVERIFY2(inserted.succeeded(), qPrintable(inserted.errorText()));
        const auto stored = m_db->rows(QStringLiteral("SELECT name, file FROM curriculums2"));
        QVERIFY2(stored, qPrintable(m_db->lastError()));
        QCOMPARE(stored->size(), 1);
        // Empty values, not NULL.
        QVERIFY(!stored->at(0).at(0).isNull() && stored->at(0).at(0).isEmpty());
        QVERIFY(!stored->at(0).at(1).isNull() && stored->at(0).at(1).isEmpty());
    }

    void invalidJsonIsRefusedByTheServer()
    {
        QVERIFY(outcomeOf(m_uploader->createTable(QStringLiteral("curriculums2"), curriculaColumns))
                    .succeeded());
        // The JSON breaks off after the colon, so the column's validity check fails while the
        // other values are acceptable.
        const auto outcome = outcomeOf(m_uploader->insertCurricula(
            {cv(QStringLiteral("{\"name\": ")), {1.0f}, QByteArray("pdf")}, connection()));
        const auto error = outcome.errorAs<PlatformError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(error->kind(), PlatformError::Kind::database);
        QCOMPARE(error->code(), 4025);
        QCOMPARE(
            error->errorDescription(),
            QStringLiteral("CONSTRAINT `curriculums2.jsonCVData` failed for `%1`.`curriculums2`")
                .arg(m_db->name()));
        // Nothing of the refused row remains. The next one carries "[]", which passes because the
        // check asks for valid JSON, not for an object.
        QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM curriculums2")), (Rows{{"0"}}));
        // The connection stays usable after a refused row.
        QVERIFY(outcomeOf(m_uploader->insertCurricula(
                              {cv(QStringLiteral("[]")), {1.0f}, QByteArray("pdf")}, connection()))
                    .succeeded());
    }

    void ragRow()
    {
        QVERIFY(outcomeOf(m_uploader->createTable(QStringLiteral("rag2"), ragColumns)).succeeded());
        // The four numbers differ from one another, as do the two texts and the two vectors, so
        // values bound in the wrong order would show in the comparison.
        RAGRecord record;
        record.chapter = 3;
        record.chunk = 12;
        record.schunk = 1;
        record.language = 7;
        record.chunkText = tricky;
        record.schunkText = QStringLiteral("Sub chunk");
        const auto inserted =
            outcomeOf(m_uploader->insertRAG({record, {0.25f, -1.5f}, {100.0f}}, connection()));
        QVERIFY2(inserted.succeeded(), qPrintable(inserted.errorText()));
        QCOMPARE(rows(QStringLiteral("SELECT chapter, chunk, schunk, language, chunkText, vector, "
                                     "schunkText, vector2 FROM rag2")),
                 (Rows{{"3", "12", "1", "7", tricky, "[0.25, -1.5]", "Sub chunk", "[100.0]"}}));
    }

    void missingConnectionIsAnError()
    {
        // The null stands for the connection. It has to come back as an error the caller can read,
        // even with an empty record.
        const auto outcome = outcomeOf(m_uploader->insertRAG({}, nullptr));
        QVERIFY(outcome.errorAs<PlatformError>());
    }

    void consoleLines_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("shown");
        const QString ten = QStringLiteral("What is AI");
        const QString eighty = QStringLiteral("0123456789").repeated(8);
        // A family is one visible character made of 11 UTF-16 units: four emoji of two units and
        // three joiners. Sixty take 660 units, and the first 50 take 660 / 60 * 50 = 550. A cut
        // after 50 units would split the fifth family.
        QString family;
        for (int i = 0; i < 60; ++i)
            family += QStringLiteral("👨‍👩‍👧‍👦");
        QTest::newRow("10 characters") << ten << ten;
        QTest::newRow("80 characters") << eighty << eighty.left(50);
        QTest::newRow("exactly 50") << eighty.left(50) << eighty.left(50);
        QTest::newRow("60 emoji families") << family << family.left(family.size() / 60 * 50);
        QTest::newRow("empty") << QString() << QString();
    }

    void consoleLines()
    {
        QFETCH(QString, question);
        QFETCH(QString, shown);
        QVERIFY(
            outcomeOf(m_uploader->createTable(QStringLiteral("quora"), quoraColumns)).succeeded());
        // Drops whatever was gathered while the table was created, so the list holds the insert's
        // lines alone.
        m_lines.clear();
        // Written as "[0.5, -0.25, 1.0]", this is the 17 characters the fourth line reports.
        const Embedding embedding{0.5f, -0.25f, 1.0f};
        const auto inserted = outcomeOf(m_uploader->insertQuestion({question, embedding}));
        QVERIFY2(inserted.succeeded(), qPrintable(inserted.errorText()));
        // The dots after the question are added even when nothing was cut, so an empty question
        // leaves just "...". The statement has 50 characters and is therefore shown whole under
        // the limit of 200.
        const QStringList expected{
            QStringLiteral("🔗 [MySQLUploader] Getting connection..."),
            QStringLiteral("✅ [MySQLUploader] Connection established, inserting record..."),
            QStringLiteral("🔄 [MySQLUploader] Preparing query for: ") + shown
                + QStringLiteral("..."),
            QStringLiteral("📊 [MySQLUploader] Vector JSON length: 17 chars"),
            QStringLiteral("📝 [MySQLUploader] Executing query (first 200 chars): INSERT INTO quora "
                           "(question, vector) VALUES (?, ?)..."),
            QStringLiteral("✅ [MySQLUploader] Query executed successfully"),
            QStringLiteral("✅ [MySQLUploader] Record inserted successfully"),
        };
        QCOMPARE(m_lines, expected);
    }

    void consoleLinesOfAFailedInsert()
    {
        // No table: the statement fails after the first five lines.
        const auto failed = outcomeOf(m_uploader->insertQuestion({QStringLiteral("q"), {}}));
        QVERIFY(failed.errorAs<PlatformError>());
        // The fifth line announces the query before the server answers it; the two success lines
        // are absent.
        QCOMPARE(m_lines.size(), 5);
        QCOMPARE(m_lines.at(3), QStringLiteral("📊 [MySQLUploader] Vector JSON length: 2 chars"));

        // No connection: only the first line.
        MySQLConnectionSettings settings = m_db->connectionSettings();
        settings.password += QStringLiteral("-wrong");
        const auto refused = MySQLUploader::create(settings);
        QStringList lines;
        refused->setLineSink([&](const QString& line) { lines.append(line); });
        const auto outcome = outcomeOf(refused->insertQuestion({QStringLiteral("q"), {}}));
        const auto error = outcome.errorAs<UploadError>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        // A failed connection is told apart by type: an UploadError here, a PlatformError for the
        // statement the server refused above.
        QCOMPARE(error->kind(), UploadError::Kind::connectionFailed);
        QCOMPARE(lines, QStringList{QStringLiteral("🔗 [MySQLUploader] Getting connection...")});
    }

    void consoleLinesGoToStandardOutput()
    {
        QVERIFY(
            outcomeOf(m_uploader->createTable(QStringLiteral("quora"), quoraColumns)).succeeded());
        // A second uploader without a sink, since the one from init() sends its lines to m_lines.
        const auto uploader = MySQLUploader::create(m_db->connectionSettings(VectorDialect::json));
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Text still buffered has to leave before the descriptor is switched, or it would end up
        // in the capture file.
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        QVERIFY(saved >= 0);
        ::dup2(capture.handle(), STDOUT_FILENO);
        // The result is checked only after standard output is restored. A failing QVERIFY returns
        // at once and would leave the output of later tests going to the file.
        const auto inserted =
            outcomeOf(uploader->insertQuestion({QStringLiteral("Ünïcode?"), {2.0f}}));
        // Pushes the buffered lines out while the descriptor still points to the file.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        QVERIFY2(inserted.succeeded(), qPrintable(inserted.errorText()));

        // Opened anew by name to read from the start, as the capturing handle's position has moved
        // with the writes.
        QFile written(capture.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        // The same seven lines as in consoleLines(), each ended by a line break.
        QCOMPARE(text.count(QLatin1Char('\n')), 7);
        QVERIFY(text.startsWith(QStringLiteral("🔗 [MySQLUploader] Getting connection...\n")));
        QVERIFY(text.contains(
            QStringLiteral("\n🔄 [MySQLUploader] Preparing query for: Ünïcode?...\n")));
        QVERIFY(
            text.endsWith(QStringLiteral("\n✅ [MySQLUploader] Record inserted successfully\n")));
    }
};

QTEST_GUILESS_MAIN(MySQLUploaderRowsTest)
#include "MySQLUploaderRowsTest.moc"
