/*
 * Feeds stored vectors to the reader as text and as raw floats, then asks vectorFault about some
 * of those that read. The two steps divide the work: malformed text is refused by the reader,
 * while NaN, infinities and all zeros do read and are told apart afterwards.
 */
#include "search/StoredVector.h"

#include <QTest>

#include <cmath>
#include <cstring>

using namespace talvessa;

// A column of test data needs a type known to Qt's meta-type system.
Q_DECLARE_METATYPE(std::vector<float>)

class StoredVectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsJsonArrays_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<std::vector<float>>("values");
        // No float is exactly -2.5e-3 and the vectors are compared with ==, so the reader must
        // round to the same float as the compiler.
        QTest::newRow("as the uploader writes")
            << QByteArray("[1.0, -2.5e-3, 3]") << true << std::vector<float>{1.0f, -2.5e-3f, 3.0f};
        QTest::newRow("as a server returns JSON")
            << QByteArray(" [0.5,\n0.25 ] ") << true << std::vector<float>{0.5f, 0.25f};
        QTest::newRow("empty") << QByteArray("[]") << true << std::vector<float>{};
        QTest::newRow("trailing comma") << QByteArray("[1.0,]") << false << std::vector<float>{};
        QTest::newRow("no comma") << QByteArray("[1.0 2.0]") << false << std::vector<float>{};
        QTest::newRow("no brackets") << QByteArray("1.0, 2.0") << false << std::vector<float>{};
        QTest::newRow("not closed") << QByteArray("[1.0, 2.0") << false << std::vector<float>{};
        QTest::newRow("text after") << QByteArray("[1.0] x") << false << std::vector<float>{};
        QTest::newRow("a string") << QByteArray("[\"1.0\"]") << false << std::vector<float>{};
        QTest::newRow("an object") << QByteArray("{\"a\": 1}") << false << std::vector<float>{};
        // The largest float is about 3.4e38. A number beyond it is refused rather than turned into
        // infinity.
        QTest::newRow("beyond a float") << QByteArray("[1e99]") << false << std::vector<float>{};
        QTest::newRow("a leading plus") << QByteArray("[+1]") << false << std::vector<float>{};
    }
    void readsJsonArrays()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, readable);
        QFETCH(std::vector<float>, values);
        // The old value shows that reading replaces the contents: if it only appended, the row []
        // would leave 9 behind.
        std::vector<float> read{9.0f};
        QCOMPARE(readStoredVector(text, false, read), readable);
        if (readable)
            QCOMPARE(read, values);
    }

    void readsWhatIsNotFiniteAndTellsItApart()
    {
        std::vector<float> read;
        QVERIFY(readStoredVector("[NaN, 1.0]", false, read));
        QVERIFY(std::isnan(read[0]));
        QCOMPARE(vectorFault(read), VectorFault::nonFinite);
        QVERIFY(readStoredVector("[0.0, -Infinity]", false, read));
        QCOMPARE(vectorFault(read), VectorFault::nonFinite);
        QVERIFY(readStoredVector("[0.0, -0.0]", false, read));
        QCOMPARE(vectorFault(read), VectorFault::allZeros);
        // 1e-30 is tiny but not zero. Its square, 1e-60, is below the range of a float, so a check
        // on the squared length in float would see all zeros.
        QVERIFY(readStoredVector("[0.0, 1e-30]", false, read));
        QCOMPARE(vectorFault(read), VectorFault::none);
    }

    void readsBinaryFloats()
    {
        // Three floats make 12 bytes, copied in this machine's byte order. The 5 bytes tried last
        // are one float and a quarter of another.
        const float values[] = {1.5f, -2.0f, 0.125f};
        QByteArray bytes(sizeof values, '\0');
        std::memcpy(bytes.data(), values, sizeof values);
        std::vector<float> read;
        QVERIFY(readStoredVector(bytes, true, read));
        QCOMPARE(read, (std::vector<float>{1.5f, -2.0f, 0.125f}));
        // A length that is no whole number of floats is no vector.
        QVERIFY(!readStoredVector(bytes.left(5), true, read));
    }
};

QTEST_GUILESS_MAIN(StoredVectorTest)
#include "StoredVectorTest.moc"
