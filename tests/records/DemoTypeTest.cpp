/*
 * Pins the raw names of the demo types, the order in which they are listed, and the way back from
 * a raw name to a type. That way back accepts exact matches only, so a different case, an extra
 * blank or a longer name gives no value.
 */
#include "records/DemoType.h"

#include <QTest>

using namespace talvessa;

class DemoTypeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allCasesInOfferOrder()
    {
        // The checks below index the list directly, so its size is checked first.
        QCOMPARE(allDemoTypes.size(), 3u);
        QCOMPARE(rawValue(allDemoTypes[0]), QStringLiteral("Quora"));
        QCOMPARE(rawValue(allDemoTypes[1]), QStringLiteral("Curricula"));
        QCOMPARE(rawValue(allDemoTypes[2]), QStringLiteral("RAG"));
        QCOMPARE(dataSetResourceName(DemoType::curricula), QStringLiteral("CurriculaData"));
    }

    void fromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: no value
        QTest::newRow("Quora") << "Quora" << int(DemoType::quora);
        QTest::newRow("Curricula") << "Curricula" << int(DemoType::curricula);
        QTest::newRow("RAG") << "RAG" << int(DemoType::rag);
        QTest::newRow("lower case rag") << "rag" << -1;
        QTest::newRow("upper case QUORA") << "QUORA" << -1;
        QTest::newRow("trailing blank") << "RAG " << -1;
        QTest::newRow("empty") << "" << -1;
        // A resource name such as "CurriculaData" is the raw name with an ending, and must not
        // pass for the raw name itself.
        QTest::newRow("file name") << "RAGData" << -1;
    }

    void fromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const std::optional<DemoType> type = demoTypeFromRawValue(raw);
        // Relies on the enum values not being negative, since -1 marks the rows without a value.
        // The type is read only when there is one.
        QCOMPARE(type.has_value(), expected >= 0);
        if (type)
            QCOMPARE(int(*type), expected);
    }
};

QTEST_GUILESS_MAIN(DemoTypeTest)
#include "DemoTypeTest.moc"
