/*
 * Feeds a run's embeddings one after another to a single check and compares the error raised by
 * the last one with an expected text. Dialects with a fixed column length demand it from the first
 * embedding on; for json the first embedding sets the length for those after it. The order within
 * a row therefore matters as much as the lengths.
 */
#include "workflow/EmbeddingCheck.h"

#include "database/VectorDialect.h"
#include "platform/Error.h"

#include <QTest>

#include <limits>

using namespace talvessa;

// Qt Test needs the type registered before it can serve as a data column and be fetched by name.
Q_DECLARE_METATYPE(talvessa::VectorDialect)

namespace {

Embedding filled(qsizetype length)
{
    // Parentheses make a list of `length` equal values; braces would make a list of two. The value
    // is finite, so length alone decides the result.
    return Embedding(length, 0.25f);
}

} // namespace

// The check of a run's embeddings, for the vector columns of each dialect.
class EmbeddingCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void check_data()
    {
        QTest::addColumn<VectorDialect>("dialect");
        // The run's embeddings in order; all but the last pass.
        QTest::addColumn<QList<Embedding>>("embeddings");
        // What the last one fails with; empty when it passes.
        QTest::addColumn<QString>("message");
        const float infinity = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();

        QTest::newRow("f32, the column's length")
            << VectorDialect::f32 << QList<Embedding>{filled(768), filled(768)} << QString();
        QTest::newRow("f32, shorter than the column")
            << VectorDialect::f32 << QList<Embedding>{filled(3)}
            << "The embedding has 3 values; expected 768";
        QTest::newRow("mysql, longer than the column")
            << VectorDialect::mysql << QList<Embedding>{filled(768), filled(1024)}
            << "The embedding has 1024 values; expected 768";
        QTest::newRow("mariadb, empty") << VectorDialect::mariadb << QList<Embedding>{Embedding()}
                                        << "The embedding has 0 values; expected 768";
        QTest::newRow("json, any first length")
            << VectorDialect::json << QList<Embedding>{filled(5), filled(5)} << QString();
        QTest::newRow("json, later length differs")
            << VectorDialect::json << QList<Embedding>{filled(5), filled(5), filled(4)}
            << "The embedding has 4 values; expected 5";
        QTest::newRow("json, first empty") << VectorDialect::json << QList<Embedding>{Embedding()}
                                           << "The embedding server returned an empty embedding "
                                              "(0 values)";
        QTest::newRow("json, later empty")
            << VectorDialect::json << QList<Embedding>{filled(2), Embedding()}
            << "The embedding has 0 values; expected 2";
        // Values are counted from 1 in the message: the infinite one is at index 1 and is reported
        // as value 2.
        QTest::newRow("infinite value")
            << VectorDialect::json << QList<Embedding>{{0.5f, -infinity, 1.0f}}
            << "Value 2 of the embedding is not a finite number";
        QTest::newRow("not a number") << VectorDialect::json << QList<Embedding>{{0.5f, 1.0f, nan}}
                                      << "Value 3 of the embedding is not a finite number";
    }

    void check()
    {
        QFETCH(VectorDialect, dialect);
        QFETCH(QList<Embedding>, embeddings);
        QFETCH(QString, message);

        // One object serves the whole row, because it has to remember the length set by the first
        // embedding.
        EmbeddingCheck check(vectorColumnSize(dialect));
        // Stops before the last embedding. These calls stand outside the try block, so an early
        // error fails the test instead of passing for the expected one.
        for (qsizetype index = 0; index + 1 < embeddings.size(); ++index)
            check.check(embeddings.at(index));
        QString failure;
        try {
            check.check(embeddings.last());
        } catch (const Error& error) {
            failure = error.errorDescription();
        }
        // An embedding that passes leaves `failure` empty, which matches the empty text of the
        // accepting rows.
        QCOMPARE(failure, message);
    }
};

QTEST_GUILESS_MAIN(EmbeddingCheckTest)
#include "EmbeddingCheckTest.moc"
