/*
 * Checks the vectors of LexicalEmbedder by their properties instead of stored numbers: size,
 * length, bit equality and relative similarity. Most tests take the returned Embedding; two use
 * the overload that fills a caller's Vector and returns the number of words. Tests of equality
 * compare bits, while tests of similarity compare cosines with a margin.
 */
#include "embedder/LexicalEmbedder.h"

#include <QTest>

#include <cmath>
#include <cstring>

using namespace talvessa;

namespace {

// Sums in double to keep rounding small. The loop runs over a and indexes b with the same i, so b
// must be at least as long. A vector of zeros gives 0/0, which is NaN, so pass only texts that
// have words. Example: (1, 0) and (1, 1) give 1 / sqrt(1 * 2), about 0.71.
double cosine(const Embedding& a, const Embedding& b)
{
    double dot = 0, normA = 0, normB = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * b[i];
        normA += double(a[i]) * a[i];
        normB += double(b[i]) * b[i];
    }
    return dot / std::sqrt(normA * normB);
}

double length(const Embedding& vector)
{
    double sum = 0;
    for (const float value : vector)
        sum += double(value) * value;
    return std::sqrt(sum);
}

// Stricter than comparing values: 0.0f and -0.0f count as different. The sizes are compared first,
// so memcmp never reads past the shorter vector.
bool sameBits(const Embedding& a, const Embedding& b)
{
    return a.size() == b.size()
           && std::memcmp(a.constData(), b.constData(), sizeof(float) * a.size()) == 0;
}

} // namespace

class LexicalEmbedderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unitLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("question") << "How do I learn Python quickly?";
        QTest::newRow("one letter") << "a";
        QTest::newRow("accents") << QString::fromUtf8("Größe und Café, naïve façade");
        QTest::newRow("Japanese") << QString::fromUtf8("東京で日本語を勉強したいです");
        QTest::newRow("outside the BMP") << QString::fromUtf8("𝐁𝐨𝐥𝐝 text and 𠀋𠀍 characters");
        // Half of a surrogate pair is not valid UTF-16. The words after it make sure that there is
        // something to scale to length 1.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("abc def");
        QTest::newRow("long") << QStringLiteral("words and more words ").repeated(500);
        QTest::newRow("numbers") << "3.14159 2024 42";
    }

    void unitLength()
    {
        QFETCH(QString, text);
        LexicalEmbedder embedder;
        const Embedding vector = embedder.embed(text);
        QCOMPARE(vector.size(), 768);
        // Checked on its own so that a NaN or infinity is reported as such and not as a wrong
        // length.
        for (const float value : vector)
            QVERIFY(std::isfinite(value));
        QVERIFY2(std::abs(length(vector) - 1.0) < 1e-5,
                 qPrintable(QString::number(length(vector))));
    }

    void textsWithoutWordsGiveZeros_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << " \t\n  ";
        QTest::newRow("punctuation") << "?!... -- ;:";
        // Soft hyphen and zero width joiner are invisible; alone they must not make a word.
        QTest::newRow("ignorables only") << QString::fromUtf8("\u00AD\u200D");
    }

    // The exception to unit length: with no words there is nothing to scale, so the result is all
    // zeros and the count is 0.
    void textsWithoutWordsGiveZeros()
    {
        QFETCH(QString, text);
        LexicalEmbedder embedder;
        LexicalEmbedder::Vector vector;
        vector.fill(1.0f); // stale values must not survive
        QCOMPARE(embedder.embed(text, vector), 0);
        for (const float value : vector)
            QCOMPARE(value, 0.0f);
    }

    void countsWords()
    {
        LexicalEmbedder embedder;
        LexicalEmbedder::Vector vector;
        QCOMPARE(embedder.embed(u"How do I learn Python quickly?", vector), 6);
        // The words are "it's", "3.5" and "km". Splitting at the apostrophe and the decimal point
        // would give 5.
        QCOMPARE(embedder.embed(u"it's 3.5 km", vector), 3);
    }

    // The same text gives the same bits, also after other texts went through
    // the same instance and from a second instance.
    void deterministic()
    {
        const QStringList texts{QStringLiteral("How do I learn Python quickly?"),
                                QStringLiteral("Ein kurzer Satz über Straßen."),
                                QStringLiteral("x"), QString()};
        LexicalEmbedder first;
        QList<Embedding> vectors;
        for (const QString& text : texts)
            vectors.append(first.embed(text));

        LexicalEmbedder second;
        // Runs backwards, so each text but one meets a different history than in the first
        // instance; state carried over between calls would change the bits.
        for (qsizetype i = texts.size() - 1; i >= 0; --i)
            QVERIFY2(sameBits(second.embed(texts[i]), vectors[i]), qPrintable(texts[i]));
        for (qsizetype i = 0; i < texts.size(); ++i)
            QVERIFY2(sameBits(first.embed(texts[i]), vectors[i]), qPrintable(texts[i]));
    }

    // Texts that the model must not tell apart.
    void equivalentTexts_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("case") << "Learn PYTHON"
                              << "learn python";
        QTest::newRow("full width") << QString::fromUtf8("ｐｙｔｈｏｎ　ＡＢＣ") << "python abc";
        // Case folding turns the sharp s into "ss", so both sides become "strasse". Plain lower
        // case would leave it as it is and the texts would differ.
        QTest::newRow("sharp s folds")
            << QString::fromUtf8("STRASSE") << QString::fromUtf8("straße");
        QTest::newRow("composed and decomposed")
            << QString::fromUtf8("caf\u00E9") << QString::fromUtf8("cafe\u0301");
        QTest::newRow("ligature") << QString::fromUtf8("\uFB01nance") << "finance";
        QTest::newRow("punctuation and spacing") << "learn, python!"
                                                 << "  learn   python ";
        // Adding the same floats in another order can round differently, so equal bits also demand
        // a sum that does not depend on word order.
        QTest::newRow("word order") << "python learn"
                                    << "learn python";
    }

    void equivalentTexts()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        LexicalEmbedder embedder;
        QVERIFY(sameBits(embedder.embed(a), embedder.embed(b)));
    }

    void similarityFollowsSharedWords_data()
    {
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("near");
        QTest::addColumn<QString>("far");
        // Both candidates share two whole words with the anchor: "learn" and "Python" here, "How"
        // and "I" there. Plain word counts would even favour the far text, 2/6 = 0.33 against
        // 2/sqrt(6 * 8) = 0.29, so the words cannot all weigh the same.
        QTest::newRow("python") << "How do I learn Python quickly?"
                                << "What is the best way to learn Python?"
                                << "How long should I cook rice?";
        // Only "Python" matches as a whole word, which alone would give 1/sqrt(5 * 3) = 0.26,
        // below the limit of 0.3. Related forms such as "learning" and "learn" have to add to the
        // similarity.
        QTest::newRow("word forms") << "learning to program in Python"
                                    << "Python programmers learn"
                                    << "baking bread at home";
        QTest::newRow("rice") << "How long should I cook rice?"
                              << "Cooking rice: how long does it take?"
                              << "How do I learn Python quickly?";
    }

    void similarityFollowsSharedWords()
    {
        QFETCH(QString, anchor);
        QFETCH(QString, near);
        QFETCH(QString, far);
        LexicalEmbedder embedder;
        const Embedding a = embedder.embed(anchor);
        const double nearSimilarity = cosine(a, embedder.embed(near));
        const double farSimilarity = cosine(a, embedder.embed(far));
        const QByteArray detail =
            QByteArray::number(nearSimilarity) + " vs " + QByteArray::number(farSimilarity);
        QVERIFY2(nearSimilarity > 0.3, detail);
        // The gap matters as well as the floor: 0.40 against 0.30 would pass the first check and
        // fail this one.
        QVERIFY2(nearSimilarity > farSimilarity + 0.15, detail);
    }

    // Features land on both signs; without signed hashing every component of
    // a long text would be positive.
    void signedComponents()
    {
        LexicalEmbedder embedder;
        const Embedding vector = embedder.embed(
            QStringLiteral("the quick brown fox jumps over the lazy dog near the river bank"));
        const auto negative =
            std::count_if(vector.begin(), vector.end(), [](float v) { return v < 0; });
        const auto positive =
            std::count_if(vector.begin(), vector.end(), [](float v) { return v > 0; });
        // Components that are exactly zero count on neither side.
        QVERIFY2(
            negative > 10 && positive > 10,
            qPrintable(QStringLiteral("%1 negative, %2 positive").arg(negative).arg(positive)));
    }
};

QTEST_GUILESS_MAIN(LexicalEmbedderTest)
#include "LexicalEmbedderTest.moc"
