/*
 * Runs whole searches against a real table: the query is embedded through the local server, the
 * stored vectors are read and scored, and the tests look at the ranked matches, the refusals or
 * the map. Each data row gets a fresh fixture and fills its database as it needs. Drawing the map
 * is a second step, which takes the input that the search left in its outcome.
 */
#include "search/TableSearch.h"

#include "SearchFixture.h"
#include "search/SearchError.h"
#include "search/SearchLayout.h"
#include "search/VectorMapSvg.h"
#include "support/TaskHelpers.h"

#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

class TableSearchTest : public QObject {
    Q_OBJECT

private:
    // Owned by this class: made in init() and deleted in cleanup(), which Qt Test calls around
    // each data row, so no row sees another's tables.
    SearchFixture* m_fixture = nullptr;

    // Waits for the search and captures its error in the outcome, so that a refusal can be
    // examined like a result. The braces fill the request in the order type, query, k, mapPoints.
    TaskOutcome<SearchOutcome> search(DemoType type, const QString& query, int k = 5,
                                      int mapPoints = 0)
    {
        return runTask(captureOutcome(searchTable(m_fixture->uploader, m_fixture->embeddings(),
                                                  {type, query, k, mapPoints})));
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = new SearchFixture;
        const QString problem = m_fixture->setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanup()
    {
        // The check macros return from a test at the first failure, so the fixture is deleted here
        // and not at the end of each test.
        delete m_fixture;
        m_fixture = nullptr;
    }

    void aStoredQuestionFindsItselfFirst_data()
    {
        QTest::addColumn<int>("index");
        for (int index = 0; index < sampleQuestions.size(); ++index)
            QTest::newRow(qPrintable(sampleQuestions.at(index))) << index;
    }
    void aStoredQuestionFindsItselfFirst()
    {
        QFETCH(int, index);
        QVERIFY2(m_fixture->fillQuora(sampleQuestions),
                 qPrintable(m_fixture->database->lastError()));
        const auto outcome = search(DemoType::quora, sampleQuestions.at(index), 3);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        const SearchOutcome& found = *outcome.value;
        QCOMPARE(found.rowsRead, sampleQuestions.size());
        QCOMPARE(found.matches.size(), size_t(3));
        QCOMPARE(found.matches.front().values.value(0), sampleQuestions.at(index));
        // Comparing the text with four decimals hides the rounding error of a cosine that should
        // be exactly 1.
        QCOMPARE(similarityText(found.matches.front().similarity), QStringLiteral("1.0000"));
        // Rows are numbered from 0, in the order fillQuora inserted them.
        QCOMPARE(found.matches.front().row, qint64(index));
        // Best first, and the scores read as cosine similarities.
        for (size_t i = 1; i < found.matches.size(); ++i) {
            QVERIFY(found.matches[i - 1].similarity >= found.matches[i].similarity);
            // The other questions must stay clear of 1, or the first place would not prove an
            // exact match.
            QVERIFY(found.matches[i].similarity < 0.9999);
            QVERIFY(found.matches[i].similarity >= -1.0);
        }
        QCOMPARE(found.unscoredVectors, 0);
    }

    void kLargerThanTheTableGivesEveryRow()
    {
        QVERIFY(m_fixture->fillQuora(sampleQuestions));
        // The query is no stored text, but question 0 holds both of its words, while question 4
        // shares only "learn".
        const auto outcome = search(DemoType::quora, QStringLiteral("learn guitar"), 50);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->matches.size(), size_t(sampleQuestions.size()));
        QCOMPARE(outcome.value->matches.front().values.value(0), sampleQuestions.at(0));
    }

    // chunk is the number of the chunk that should win, and vector tells which of its texts should
    // match: 0 for chunkText, 1 for schunkText.
    void ragMatchesOnEitherText_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("vector");
        QTest::newRow("chunk text")
            << QStringLiteral("The harbour froze in the winter of 1709.") << 2 << 0;
        QTest::newRow("sub-chunk text")
            << QStringLiteral("Wolves crossed the ice to the island.") << 2 << 1;
        QTest::newRow("another row's sub-chunk")
            << QStringLiteral("Bread prices doubled in May.") << 1 << 1;
    }
    void ragMatchesOnEitherText()
    {
        QFETCH(QString, query);
        QFETCH(int, chunk);
        QFETCH(int, vector);
        QVERIFY(m_fixture->fillRAG({
            {1, 1, 1, QStringLiteral("Grain was scarce after the long rains."),
             QStringLiteral("Bread prices doubled in May.")},
            {1, 2, 1, QStringLiteral("The harbour froze in the winter of 1709."),
             QStringLiteral("Wolves crossed the ice to the island.")},
        }));
        const auto outcome = search(DemoType::rag, query, 2);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        const Match& best = outcome.value->matches.front();
        // Both rows have chapter 1 and schunk 1, so only the chunk number, second in values, tells
        // them apart.
        QCOMPARE(best.values.value(1), QString::number(chunk));
        QCOMPARE(best.vector, vector);
        QCOMPARE(similarityText(best.similarity), QStringLiteral("1.0000"));
        const QString identity = searchLayout(DemoType::rag).identify(best.values, best.vector);
        QVERIFY2(identity.contains(vector == 0 ? QStringLiteral("matching its chunk: ")
                                               : QStringLiteral("matching its sub-chunk: ")),
                 qPrintable(identity));
        QVERIFY2(identity.contains(query), qPrintable(identity));
    }

    // setup picks the state of the quora table, and text is a fragment of the expected message.
    // The kind is stored and compared as an int.
    void refusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The table is filled here, so that only the blank query can cause the refusal.
        QTest::newRow("empty query") << "filled"
                                     << "  " << int(SearchError::Kind::emptyQuery) << "Type a text";
        QTest::newRow("missing table")
            << "none"
            << "rice" << int(SearchError::Kind::missingTable) << "does not exist";
        QTest::newRow("empty table")
            << "empty"
            << "rice" << int(SearchError::Kind::emptyTable) << "holds no rows";
        // No stored vector has the query's 768 values, so the search fails. Beside good rows such
        // a vector is only counted, as vectorsThatCannotBeScoredAreCountedAndNamed shows.
        QTest::newRow("another model's vectors")
            << "short vectors"
            << "rice" << int(SearchError::Kind::lengthMismatch)
            << "have 3 values, but the model \"talvessa-lexical\" gives the query 768";
        QTest::newRow("no vector reads")
            << "unreadable"
            << "rice" << int(SearchError::Kind::noUsableVector) << "does not read as a vector";
    }
    void refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, query);
        QFETCH(int, kind);
        QFETCH(QString, text);
        TestDatabase& db = *m_fixture->database;
        // The setup "none" matches no branch and leaves the database without the table.
        if (setup == u"filled")
            QVERIFY(m_fixture->fillQuora(sampleQuestions));
        if (setup == u"empty")
            QVERIFY(m_fixture->createTable(DemoType::quora));
        if (setup == u"short vectors") {
            QVERIFY(m_fixture->createTable(DemoType::quora));
            QVERIFY(db.execute("INSERT INTO quora VALUES ('a', '[1.0, 2.0, 3.0]'), ('b', '[1.0, "
                               "0.5, 3.0]')"));
        }
        if (setup == u"unreadable") {
            QVERIFY(m_fixture->createTable(DemoType::quora));
            // A json column in MariaDB takes only valid JSON, so the unreadable value is a
            // well-formed object and not an array of numbers.
            QVERIFY(db.execute("INSERT INTO quora VALUES ('a', '{\"not\": \"a vector\"}')"));
        }
        const auto outcome = search(DemoType::quora, query);
        const auto error = outcome.errorAs<SearchError>();
        // The error is checked before kind() is read, because the search may have succeeded or
        // failed with another type of error.
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(int(error->kind()), kind);
        QVERIFY2(error->errorDescription().contains(text), qPrintable(error->errorDescription()));
    }

    void vectorsThatCannotBeScoredAreCountedAndNamed()
    {
        QVERIFY(m_fixture->fillQuora(sampleQuestions));
        TestDatabase& db = *m_fixture->database;
        // These two rows fail in different ways: the first holds a string and does not read as
        // numbers, the second reads but has 2 values instead of 768.
        QVERIFY(db.execute("INSERT INTO quora VALUES ('Broken row', '[\"x\"]')"));
        QVERIFY(db.execute("INSERT INTO quora VALUES ('Short row', '[1.0, 2.0]')"));
        const auto outcome = search(DemoType::quora, sampleQuestions.at(1));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        // A row that cannot be scored still counts as read: 5 good rows and 2 bad ones make 7.
        QCOMPARE(outcome.value->rowsRead, sampleQuestions.size() + 2);
        QCOMPARE(outcome.value->unscoredVectors, 2);
        QCOMPARE(outcome.value->problems.size(), size_t(2));
        QCOMPARE(outcome.value->problems[0].identity, QStringLiteral("Broken row"));
        QCOMPARE(outcome.value->problems[1].problem, QStringLiteral("its question vector has 2 "
                                                                    "values, not 768"));
        QVERIFY(outcome.value->unscoredSummary().startsWith(
            QStringLiteral("2 stored vectors could not be scored, first: Broken row")));
        QCOMPARE(outcome.value->matches.front().values.value(0), sampleQuestions.at(1));
    }

    void theMapShowsTheTableTheQueryAndItsResults_data()
    {
        QTest::addColumn<int>("mapPoints");
        QTest::addColumn<int>("expectedPoints");
        // mapPoints is an upper limit: 100 leaves all 5 rows, while 3 takes a sample of that size.
        QTest::newRow("every row") << 100 << 5;
        QTest::newRow("taken evenly") << 3 << 3;
    }
    void theMapShowsTheTableTheQueryAndItsResults()
    {
        QFETCH(int, mapPoints);
        QFETCH(int, expectedPoints);
        QVERIFY(m_fixture->fillQuora(sampleQuestions));
        const auto outcome = search(DemoType::quora, sampleQuestions.at(2), 2, mapPoints);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        QVERIFY(outcome.value->mapInput);
        const VectorMap map = runTask(drawVectorMap(outcome.value->mapInput));
        QCOMPARE(map.points.size(), expectedPoints);
        // The number of results follows k and not the sample: 2 with 3 points, as with 5.
        QCOMPARE(map.results.size(), 2);
        QCOMPARE(map.results.front().rank, 1);
        QCOMPARE(map.results.front().text, sampleQuestions.at(2));
        // The query is the first result's own text: the same place.
        QVERIFY(qAbs(map.results.front().at.x() - map.query.x()) < 1e-6);
        QVERIFY(qAbs(map.results.front().at.y() - map.query.y()) < 1e-6);
        // Distinct texts do not all fall on one spot.
        QVERIFY(map.bounds().width() > 0.01 && map.bounds().height() > 0.01);

        // The title holds characters that have a meaning in XML, to show that they are escaped.
        const QString svg = vectorMapSvg(map, QStringLiteral("quora: <sky> & \"blue\""));
        QVERIFY(svg.startsWith(QStringLiteral("<?xml")));
        QVERIFY(svg.contains(QStringLiteral("quora: &lt;sky&gt; &amp; &quot;blue&quot;")));
        // Results get circles in addition to the table's points: 5 + 2 = 7 or 3 + 2 = 5. That
        // leaves none for the query, which is found by its title instead.
        QCOMPARE(svg.count(QStringLiteral("<circle")), expectedPoints + 2);
        QVERIFY(svg.contains(QStringLiteral("<title>Query: ") + sampleQuestions.at(2)));
    }
};

QTEST_GUILESS_MAIN(TableSearchTest)
#include "TableSearchTest.moc"
