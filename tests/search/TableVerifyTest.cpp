/*
 * Runs verifyTable() on database tables filled with known rows and checks the report it gives. A
 * test fills a table through the fixture, writes a data-set file with a chosen number of records,
 * may damage a row with plain SQL, and then looks up the report's checks by name. The fixture and
 * the resource folder are shared through members, which init() makes anew before each test row and
 * cleanup() deletes. The table must be filled before verify() runs, and the data-set file must lie
 * in the same folder that verify() hands over as the resource bundle.
 */
#include "search/TableVerify.h"

#include "SearchFixture.h"
#include "records/CurriculumPDF.h"
#include "support/PdfFixtures.h"
#include "support/TaskHelpers.h"
#include "support/TestFolder.h"

#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

class TableVerifyTest : public QObject {
    Q_OBJECT

private:
    // Qt Test runs all test functions on one object, so these owning pointers are replaced for
    // each data row; they are valid only between init() and cleanup().
    SearchFixture* m_fixture = nullptr;
    TestFolder* m_resources = nullptr;

    // A data-set file of `records` lines; verify only counts them.
    void writeDataSet(DemoType type, int records)
    {
        // For records = 2 the file holds {"n": 0} and {"n": 1}, each on its own line with a
        // closing newline.
        QByteArray lines;
        for (int i = 0; i < records; ++i)
            lines += "{\"n\": " + QByteArray::number(i) + "}\n";
        m_resources->write(dataSetResourceName(type) + QStringLiteral(".json"), lines);
    }

    // Runs the task to its end and keeps a failure as an outcome, so callers test succeeded()
    // before they read value. A table with faults still counts as success here: the faults are in
    // the report's checks.
    TaskOutcome<VerifyReport> verify(DemoType type, int sample = 20)
    {
        return runTask(
            captureOutcome(verifyTable(m_fixture->uploader, m_fixture->embeddings(),
                                       {type, sample, ResourceBundle(m_resources->path())})));
    }

    // Returns a pointer into report.checks, so the report has to outlive it. The result is null
    // when no check has that name.
    static const VerifyCheck* check(const VerifyReport& report, const QString& name)
    {
        for (const VerifyCheck& check : report.checks)
            if (check.name == name)
                return &check;
        return nullptr;
    }

    static QString describe(const VerifyReport& report)
    {
        QStringList lines;
        // The four texts go into one arg() call, which fills the places in a single pass. A
        // percent sign inside a summary or failure is then not taken for another place.
        for (const VerifyCheck& check : report.checks)
            lines << QStringLiteral("%1 %2: %3 %4")
                         .arg(check.passed ? "PASS" : "FAIL", check.name, check.summary,
                              check.failures.join(QStringLiteral(" | ")));
        return lines.join(u'\n');
    }

    // Inserts one row per text and stops at the first insert that fails, leaving earlier rows in
    // the table. The part of a text before its first comma becomes the name.
    bool fillCurricula(const QStringList& cvTexts)
    {
        if (!m_fixture->createTable(DemoType::curricula))
            return false;
        for (const QString& text : cvTexts) {
            const QByteArray pdf = pdfBytes({text});
            const QString name = text.section(u',', 0, 0);
            // The vector is made from the text read back out of the PDF, not from the text passed
            // in, because extraction may change spacing or line ends. The PDF bytes themselves go
            // in as a hexadecimal literal.
            if (!m_fixture->database->execute(
                    QStringLiteral(
                        "INSERT INTO curriculums2 VALUES (%1, 'Chemist', 'x@example.org', "
                        "%2, 'Hello', '{}', %3, X'%4')")
                        .arg(
                            SearchFixture::quoted(name), SearchFixture::quoted(text),
                            SearchFixture::quoted(m_fixture->vectorOf(extractTextFromPDFData(pdf))),
                            QString::fromLatin1(pdf.toHex()))))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = new SearchFixture;
        m_resources = new TestFolder;
        // setUp() returns an empty string on success and otherwise the text shown as the reason of
        // the failure.
        const QString problem = m_fixture->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanup()
    {
        delete m_fixture;
        delete m_resources;
    }

    void aSoundTablePasses_data()
    {
        QTest::addColumn<int>("type");
        // The enum travels through the data table as an int and is cast back in the test.
        QTest::newRow("Quora") << int(DemoType::quora);
        QTest::newRow("RAG, chunks shared by their sub-chunks") << int(DemoType::rag);
        QTest::newRow("Curricula, texts from the stored PDFs") << int(DemoType::curricula);
    }
    void aSoundTablePasses()
    {
        QFETCH(int, type);
        const DemoType demoType = DemoType(type);
        int rows = 0;
        switch (demoType) {
        case DemoType::quora:
            QVERIFY(m_fixture->fillQuora(sampleQuestions));
            rows = int(sampleQuestions.size());
            break;
        case DemoType::rag: {
            const QString chunk =
                QStringLiteral("The salt road began at the lagoon. Carters came.");
            // The first two rows repeat one chunk text with different sub-chunks. Rows are counted
            // per sub-chunk, so three records are expected and not two.
            QVERIFY(m_fixture->fillRAG({{1, 1, 0, chunk, QStringLiteral("The salt road began.")},
                                        {1, 1, 1, chunk, QStringLiteral("Carters came.")},
                                        {2, 1, 0, QStringLiteral("Winter closed the pass early."),
                                         QStringLiteral("Winter closed the pass early.")}}));
            rows = 3;
            break;
        }
        case DemoType::curricula:
            QVERIFY(fillCurricula({QStringLiteral("Ana Sousa, analytical chemist in Porto"),
                                   QStringLiteral("Ben Okafor, bridge engineer in Lagos")}));
            rows = 2;
            break;
        }
        writeDataSet(demoType, rows);
        const auto outcome = verify(demoType);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        const VerifyReport& report = *outcome.value;
        QVERIFY2(report.passed(), qPrintable(describe(report)));
        QCOMPARE(report.checks.size(), 4);
        // Both places named %1 take the same number. With 3 rows the summary starts with "3 of 3
        // stored vectors", or with "6 of 6" when type is 2, where a row counts for two vectors.
        QVERIFY2(check(report, "vectors")
                     ->summary.startsWith(
                         QStringLiteral("%1 of %1 stored vectors").arg(rows * (type == 2 ? 2 : 1))),
                 qPrintable(check(report, "vectors")->summary));
    }

    // Each row gives the SQL that does the damage, the record count of the data-set file, the
    // check that must fail and a text it must mention. The count stays 5, the number of sample
    // questions, so only the deleted row upsets the row count.
    void aFaultFailsItsCheckNamingTheRow_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("failedCheck");
        QTest::addColumn<QString>("named");
        const QString second = sampleQuestions.at(1);
        QTest::newRow("a vector of the wrong length")
            << QStringList{QStringLiteral("UPDATE quora SET vector = '[1.0, 2.0]' WHERE question "
                                          "= %1")
                               .arg(SearchFixture::quoted(second))}
            << 5 << "vectors" << second + ": its question vector has 2 values, not 768";
        // NaN and 767 further values make 768, the right length, so the vector can only be refused
        // for the value itself.
        QString nonFinite = QStringLiteral("[NaN");
        for (int i = 1; i < 768; ++i)
            nonFinite += QStringLiteral(", 0.5");
        nonFinite += u']';
        // A JSON column refuses NaN; a text column, as another client may
        // have made, takes it.
        QTest::newRow("a value that is not finite")
            << QStringList{QStringLiteral("ALTER TABLE quora MODIFY vector LONGTEXT"),
                           QStringLiteral("UPDATE quora SET vector = '%1' WHERE question = %2")
                               .arg(nonFinite, SearchFixture::quoted(second))}
            << 5 << "vectors" << second + ": its question vector holds a value that is not finite";
        // The stored vector still belongs to the old question, so embedding the new text gives a
        // different one. The failure names the row by its changed text.
        const QString changed = QStringLiteral("Where can I buy a second-hand piano?");
        QTest::newRow("a text changed after the upload")
            << QStringList{QStringLiteral("UPDATE quora SET question = %1 WHERE question = %2")
                               .arg(SearchFixture::quoted(changed), SearchFixture::quoted(second))}
            << 5 << "model" << changed + ": its question text embedded now has similarity";
        QTest::newRow("a row missing")
            << QStringList{QStringLiteral("DELETE FROM quora WHERE question = %1")
                               .arg(SearchFixture::quoted(second))}
            << 5 << "rows"
            << "the table holds 4 rows for the 5 records";
    }
    void aFaultFailsItsCheckNamingTheRow()
    {
        QFETCH(QStringList, statements);
        QFETCH(int, records);
        QFETCH(QString, failedCheck);
        QFETCH(QString, named);
        QVERIFY(m_fixture->fillQuora(sampleQuestions));
        // The order counts: the column type must be changed before the NaN value can be stored.
        for (const QString& statement : statements)
            QVERIFY2(m_fixture->database->execute(statement),
                     qPrintable(m_fixture->database->lastError()));
        writeDataSet(DemoType::quora, records);
        const auto outcome = verify(DemoType::quora);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        const VerifyReport& report = *outcome.value;
        QVERIFY(!report.passed());
        const VerifyCheck* failed = check(report, failedCheck);
        QVERIFY(failed);
        QVERIFY2(!failed->passed, qPrintable(describe(report)));
        // A check may name the fault in its summary, as the row count does, or in its failures, so
        // both are searched.
        const QString where = failed->summary + u'\n' + failed->failures.join(u'\n');
        QVERIFY2(where.contains(named), qPrintable(describe(report)));
        // Verify changes nothing.
        const auto count = m_fixture->database->textRows("SELECT COUNT(*) FROM quora");
        QCOMPARE(count->at(0).at(0).toInt(), statements.first().startsWith("DELETE") ? 4 : 5);
    }

    void aVectorOfZerosIsNamedAsSuch()
    {
        QVERIFY(m_fixture->fillQuora(sampleQuestions));
        QString zeros = QStringLiteral("[0.0");
        for (int i = 1; i < 768; ++i)
            zeros += QStringLiteral(", 0.0");
        zeros += u']';
        // The damaged row is the last of five and lies outside the two sampled ones. The vector
        // check therefore has to read the whole table, whatever the sample size.
        QVERIFY(m_fixture->database->execute(
            QStringLiteral("UPDATE quora SET vector = '%1' WHERE question = %2")
                .arg(zeros, SearchFixture::quoted(sampleQuestions.at(4)))));
        writeDataSet(DemoType::quora, 5);
        const auto outcome = verify(DemoType::quora, 2);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        QVERIFY(check(*outcome.value, "vectors")
                    ->failures.contains(sampleQuestions.at(4)
                                        + QStringLiteral(": its question vector is all zeros")));
        // Two rows sampled: rows 0 and 2.
        QVERIFY2(check(*outcome.value, "model")->summary.startsWith(QStringLiteral("2 of 2")),
                 qPrintable(describe(*outcome.value)));
    }

    // No data-set file is written here. The task itself still succeeds, and the absence shows up
    // as a failed "rows" check that names the file.
    void aMissingDataSetFileFailsTheRowCount()
    {
        QVERIFY(m_fixture->fillQuora(sampleQuestions));
        const auto outcome = verify(DemoType::quora);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        const VerifyCheck* rows = check(*outcome.value, "rows");
        QVERIFY(!rows->passed);
        QVERIFY2(rows->summary.contains(QStringLiteral("QuoraData.json is not in")),
                 qPrintable(rows->summary));
    }
};

// Drawing the PDFs needs fonts, so a GUI application.
QTEST_MAIN(TableVerifyTest)
#include "TableVerifyTest.moc"
