/*
 * Feeds progress reports to an UploadRate whose clock the tests move by hand, then compares
 * percent, rate and time left with worked figures. A second pair of slots turns ready-made
 * estimates into text, so the wording is checked apart from the arithmetic. Qt Test runs a slot
 * once for each row that the slot of the same name with _data adds. An empty optional in a row
 * means that no figure may be given, which differs from zero.
 */
#include "workflow/UploadRate.h"

#include <QTest>

using namespace talvessa;
using namespace std::chrono_literals;

// QTest stores column values by meta type. The macro specialises a Qt template, so it stands at
// global scope, ahead of the first column that uses the type.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

// Rate and time left from progress reports on a clock of the test's own.
class UploadRateTest : public QObject {
    Q_OBJECT

private:
    using Reports = QList<QPair<int, qint64>>; // (milliseconds since start, current)

private Q_SLOTS:
    // In the last row the clock ends at 90 s, so the window opens at 60 s and still takes in the
    // report made exactly then: (302 - 2) / 30 s = 10 per second, and 698 left gives 69.8, rounded
    // up to 70.
    void estimateFromReports_data()
    {
        QTest::addColumn<Reports>("reports");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::addColumn<std::optional<double>>("rate");
        QTest::addColumn<std::optional<qint64>>("secondsLeft");

        // Row values must have exactly the column's type, so the empty cases are typed optionals
        // instead of std::nullopt.
        const std::optional<double> noRate;
        const std::optional<qint64> noTime;
        QTest::newRow("nothing yet") << Reports{} << qint64(10) << 0 << noRate << noTime;
        QTest::newRow("one report") << Reports{{0, 1}} << qint64(10) << 10 << noRate << noTime;
        // The rate counts from the first report, not from zero: (3 - 1) records in 1 s.
        QTest::newRow("steady, 2 per second")
            << Reports{{0, 1}, {500, 2}, {1000, 3}} << qint64(10) << 30
            << std::optional<double>(2.0) << std::optional<qint64>(4); // 7 left at 2/s: 3.5 -> 4
        QTest::newRow("percent rounds down")
            << Reports{{0, 1}, {1000, 2}} << qint64(3) << 66 << std::optional<double>(1.0)
            << std::optional<qint64>(1);
        // One record in 0.25 s gives 4 per second. With nothing left the time is a known 0, not an
        // empty value.
        QTest::newRow("done") << Reports{{0, 9}, {250, 10}} << qint64(10) << 100
                              << std::optional<double>(4.0) << std::optional<qint64>(0);
        // Counting the repeat at 3 s would lower the rate to 1/3 per second; the expected 1.0 ends
        // at the last report that advanced.
        QTest::newRow("same record again is no progress")
            << Reports{{0, 1}, {1000, 2}, {3000, 2}} << qint64(4) << 50
            << std::optional<double>(1.0) << std::optional<qint64>(2);
        // Two reports at one instant would mean dividing by zero seconds, yet the percent still
        // follows the newer one.
        QTest::newRow("no time passed")
            << Reports{{0, 1}, {0, 2}} << qint64(4) << 50 << noRate << noTime;
        QTest::newRow("total 0") << Reports{{0, 0}, {1000, 0}} << qint64(0) << 0 << noRate
                                 << noTime;
        // 12 of 10 is capped at 100 percent and the time left at 0, while the rate keeps the real
        // gain of 2.
        QTest::newRow("beyond total") << Reports{{0, 10}, {1000, 12}} << qint64(10) << 100
                                      << std::optional<double>(2.0) << std::optional<qint64>(0);
        // Only the last 30 s count: a slow start is forgotten.
        QTest::newRow("old reports leave the window")
            << Reports{{0, 1}, {60000, 2}, {61000, 12}, {90000, 302}} << qint64(1000) << 30
            << std::optional<double>(10.0) << std::optional<qint64>(70);
    }

    void estimateFromReports()
    {
        QFETCH(Reports, reports);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QFETCH(std::optional<double>, rate);
        QFETCH(std::optional<qint64>, secondsLeft);

        const auto start = std::chrono::steady_clock::time_point(1h);
        auto now = start;
        // The clock reads now by reference, so it has to be moved before each report is made.
        UploadRate estimator([&now] { return now; });
        for (const auto& [milliseconds, current] : reports) {
            now = start + std::chrono::milliseconds(milliseconds);
            estimator.report(current, total);
        }
        const UploadRate::Estimate estimate = estimator.estimate();
        QCOMPARE(estimate.percent, percent);
        // A failed comparison leaves the function, so the values below are dereferenced only when
        // both sides have one.
        QCOMPARE(estimate.recordsPerSecond.has_value(), rate.has_value());
        if (rate)
            QVERIFY2(qAbs(*estimate.recordsPerSecond - *rate) < 1e-9,
                     qPrintable(QString::number(*estimate.recordsPerSecond)));
        QCOMPARE(estimate.timeLeft.has_value(), secondsLeft.has_value());
        if (secondsLeft)
            QCOMPARE(estimate.timeLeft->count(), *secondsLeft);
    }

    void restartForgetsTheLastRun()
    {
        auto now = std::chrono::steady_clock::time_point(1h);
        UploadRate estimator([&now] { return now; });
        estimator.report(1, 10);
        now += 1s;
        estimator.report(5, 10);
        // Proves there is a rate to forget, 4 records in 1 s; otherwise the checks after restart()
        // would show nothing.
        QVERIFY(estimator.estimate().recordsPerSecond);
        estimator.restart();
        const UploadRate::Estimate fresh = estimator.estimate();
        QCOMPARE(fresh.percent, 0);
        QVERIFY(!fresh.recordsPerSecond);
        QVERIFY(!fresh.timeLeft);
    }

    void describe_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<std::optional<double>>("rate");
        QTest::addColumn<std::optional<qint64>>("secondsLeft");
        QTest::addColumn<QString>("text");

        QTest::newRow("rate unknown")
            << 0 << std::optional<double>() << std::optional<qint64>() << "0%";
        // Slow rates keep one decimal (2.26 becomes 2.3), while the fast row's 123.6 becomes 124.
        QTest::newRow("slow") << 42 << std::optional<double>(2.26) << std::optional<qint64>(80)
                              << "42% \u00b7 2.3 records/s \u00b7 1 min 20 s left";
        QTest::newRow("fast") << 7 << std::optional<double>(123.6) << std::optional<qint64>(45)
                              << "7% \u00b7 124 records/s \u00b7 45 s left";
        // 7530 s is 2 h, 5 min and 30 s; once hours are shown the seconds are dropped.
        QTest::newRow("hours") << 1 << std::optional<double>(0.5) << std::optional<qint64>(7530)
                               << "1% \u00b7 0.5 records/s \u00b7 2 h 5 min left";
        QTest::newRow("no total") << 0 << std::optional<double>(3.0) << std::optional<qint64>()
                                  << "0% \u00b7 3.0 records/s";
    }

    void describe()
    {
        QFETCH(int, percent);
        QFETCH(std::optional<double>, rate);
        QFETCH(std::optional<qint64>, secondsLeft);
        QFETCH(QString, text);
        UploadRate::Estimate estimate;
        estimate.percent = percent;
        estimate.recordsPerSecond = rate;
        if (secondsLeft)
            estimate.timeLeft = std::chrono::seconds(*secondsLeft);
        QCOMPARE(UploadRate::describe(estimate), text);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// after it.
QTEST_GUILESS_MAIN(UploadRateTest)
#include "UploadRateTest.moc"
