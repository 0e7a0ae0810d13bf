/*
 * Checks that vectorText turns an embedding into bracketed text whose numbers read back bit for
 * bit, are no longer than printf could make them and parse as JSON. Fixed cases pin the exact
 * spelling, while random floats test those properties with strtof, snprintf and Qt's JSON parser
 * as judges. NaN and the infinities occur only in the fixed cases, because JSON has no numbers for
 * them.
 */
#include "database/VectorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace talvessa;

namespace {

float parseFloat(const QString& text)
{
    return std::strtof(text.toLatin1().constData(), nullptr);
}

bool sameBits(float a, float b)
{
    // Compares bytes because == takes 0.0f and -0.0f for equal, so a lost minus sign would go
    // unnoticed.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Length of the shortest printf form (%g or %e at any precision) that reads
// back as the same float: an oracle independent of std::to_chars.
qsizetype shortestPrintfLength(float value)
{
    qsizetype shortest = 100;
    // Neither format is shortest for every value: 0.0001f is "0.0001" with %g but "1e-04" with %e,
    // while 100.0f is "100" with %g at precision 3 but "1e+02" with %e.
    for (const char* format : {"%.*g", "%.*e"}) {
        // Nine significant digits tell any two floats apart, and %e writes nine at precision 8, so
        // a finite value finds at least one match and the starting 100 is replaced.
        for (int precision = 0; precision <= 9; ++precision) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, format, precision, static_cast<double>(value));
            if (sameBits(std::strtof(buffer, nullptr), value))
                shortest = std::min(shortest, qsizetype(std::strlen(buffer)));
        }
    }
    return shortest;
}

// The element without the ".0" that marks a whole number.
QString withoutPointZero(const QString& element)
{
    // printf's %g drops a trailing ".0", so it is taken off before lengths are compared: "100.0"
    // counts as the three characters of "100".
    if (element.endsWith(QLatin1String(".0")) && element.count(QLatin1Char('.')) == 1)
        return element.chopped(2);
    return element;
}

} // namespace

class VectorTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void knownTexts_data()
    {
        QTest::addColumn<Embedding>("embedding");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << Embedding{} << "[]";
        QTest::newRow("three elements") << Embedding{0.5f, -0.25f, 1.0f} << "[0.5, -0.25, 1.0]";
        QTest::newRow("one element") << Embedding{-1.5f} << "[-1.5]";
        QTest::newRow("zero and negative zero") << Embedding{0.0f, -0.0f} << "[0.0, -0.0]";
        QTest::newRow("whole numbers") << Embedding{100.0f, 16777216.0f} << "[100.0, 16777216.0]";
        QTest::newRow("shortest, not float noise") << Embedding{0.1f, 0.3f} << "[0.1, 0.3]";
        QTest::newRow("very small") << Embedding{1e-10f, -2.5e-7f} << "[1e-10, -2.5e-07]";
        QTest::newRow("very large") << Embedding{1e20f, 3.4028235e38f} << "[1e+20, 3.4028235e+38]";
        // The value is about 1.4e-45, yet one digit is enough: its neighbours are 0 and about
        // 2.8e-45, so "1e-45" still reads back as this float.
        QTest::newRow("smallest subnormal")
            << Embedding{std::numeric_limits<float>::denorm_min()} << "[1e-45]";
        QTest::newRow("not a number, infinities")
            << Embedding{std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()}
            << "[NaN, Infinity, -Infinity]";
    }

    void knownTexts()
    {
        QFETCH(Embedding, embedding);
        QFETCH(QString, expected);
        QCOMPARE(vectorText(embedding), expected);
    }

    // Random bit patterns over the whole float range: each element reads back
    // as the same float, uses no more digits than needed, and the whole text
    // is a JSON array of numbers.
    void randomFloatsRoundTrip()
    {
        // The fixed seed makes a failure repeat with the same floats.
        QRandomGenerator random(20240611);
        Embedding embedding;
        while (embedding.size() < 5000) {
            const quint32 bits = random.generate();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            // Patterns with all exponent bits set are infinities or NaN and are drawn again;
            // subnormal and huge values stay in.
            if (std::isfinite(value))
                embedding.append(value);
        }
        const QString text = vectorText(embedding);
        QVERIFY(text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')));
        QVERIFY(!text.contains(QLatin1Char('\n')));
        const QStringList elements = text.mid(1, text.size() - 2).split(QStringLiteral(", "));
        QCOMPARE(elements.size(), embedding.size());

        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toLatin1(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonArray array = document.array();
        QCOMPARE(array.size(), embedding.size());

        for (qsizetype i = 0; i < embedding.size(); ++i) {
            const QString& element = elements.at(i);
            const float value = embedding.at(i);
            QVERIFY2(sameBits(parseFloat(element), value), qPrintable(element));
            QVERIFY2(element.contains(QLatin1Char('.')) || element.contains(QLatin1Char('e')),
                     qPrintable(element));
            QVERIFY2(array.at(i).isDouble(), qPrintable(element));
            // The parser yields a double, so this also checks that narrowing it gives the original
            // float.
            QVERIFY2(sameBits(static_cast<float>(array.at(i).toDouble()), value),
                     qPrintable(element));
            QVERIFY2(withoutPointZero(element).size() <= shortestPrintfLength(value),
                     qPrintable(QStringLiteral("%1 is longer than needed (%2 characters)")
                                    .arg(element)
                                    .arg(shortestPrintfLength(value))));
        }
    }

    void lengthOfTypicalEmbedding()
    {
        // 768 elements make some kilobytes and no line breaks.
        Embedding embedding;
        for (int i = 0; i < 768; ++i)
            embedding.append(static_cast<float>(std::sin(i)) / 7.0f);
        const QString text = vectorText(embedding);
        QVERIFY(text.size() > 768 * 3);
        // Separators stand only between elements, so 768 elements have 767 of them.
        QCOMPARE(text.count(QStringLiteral(", ")), 767);
        QVERIFY(!text.contains(QLatin1Char('\n')));
    }
};

QTEST_GUILESS_MAIN(VectorTextTest)
#include "VectorTextTest.moc"
