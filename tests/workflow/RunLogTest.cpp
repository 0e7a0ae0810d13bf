/*
 * Adds lines to a RunLog whose clock is a lambda, so the expected time stamps are exact, and
 * checks them as a list, as one text and as the part a reader has not yet seen. Two of the tests
 * limit the log to three lines and add five, which makes dropped lines part of the result.
 */
#include "workflow/RunLog.h"

#include <QTest>

using namespace talvessa;

// The run's log on a clock of the test's own.
class RunLogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesCarryTheirTime()
    {
        QDateTime now(QDate(2026, 1, 2), QTime(9, 5, 7, 42));
        // The clock captures now by reference, so changing the variable moves the log's time.
        RunLog log([&now] { return now; });
        log.add(QStringLiteral("Uploading 1 of 2..."));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("09:05:07.042  Uploading 1 of 2...")});
        // 7.042 s plus 1.5 s gives 8.542 s; the first line keeps the stamp it got when it was
        // added.
        now = now.addMSecs(1500);
        log.add(QStringLiteral("Error: broken"));
        QCOMPARE(log.lines(), (QStringList{QStringLiteral("09:05:07.042  Uploading 1 of 2..."),
                                           QStringLiteral("09:05:08.542  Error: broken")}));
        // Every line ends with a line break, the last one too.
        QCOMPARE(log.text(), QStringLiteral("09:05:07.042  Uploading 1 of 2...\n"
                                            "09:05:08.542  Error: broken\n"));
        log.clear();
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(log.text(), QString());
    }

    void onlyTheNewestLinesAreKept()
    {
        const QDateTime noon(QDate(2026, 1, 2), QTime(12, 0));
        // The second argument is the number of lines kept. Five added lines leave 3, 4 and 5, with
        // two counted as dropped.
        RunLog log([noon] { return noon; }, 3);
        for (int n = 1; n <= 5; ++n)
            log.add(QString::number(n));
        QCOMPARE(log.droppedLines(), 2);
        QCOMPARE(log.text(), QStringLiteral("(2 earlier lines not kept)\n"
                                            "12:00:00.000  3\n12:00:00.000  4\n12:00:00.000  5\n"));
        // Clearing also resets the dropped count, so the note about earlier lines does not outlive
        // it.
        log.clear();
        QCOMPARE(log.droppedLines(), 0);
    }

    // A reader that has seen some lines gets the kept ones it has not seen.
    void linesAfterWhatWasSeen_data()
    {
        // The column type must be the one QFETCH names, hence the explicit qsizetype in the rows.
        QTest::addColumn<qsizetype>("seen");
        QTest::addColumn<QStringList>("expected");
        // Five added, three kept (3, 4, 5).
        QTest::newRow("nothing seen") << qsizetype(0) << QStringList{"3", "4", "5"};
        QTest::newRow("seen lines that were dropped since")
            << qsizetype(2) << QStringList{"3", "4", "5"};
        QTest::newRow("seen some kept lines") << qsizetype(3) << QStringList{"4", "5"};
        QTest::newRow("seen everything") << qsizetype(5) << QStringList{};
    }

    void linesAfterWhatWasSeen()
    {
        QFETCH(qsizetype, seen);
        QFETCH(QStringList, expected);
        const QDateTime noon(QDate(2026, 1, 2), QTime(12, 0));
        RunLog log([noon] { return noon; }, 3);
        for (int n = 1; n <= 5; ++n)
            log.add(QString::number(n));
        // Dropped lines stay in this count, which is why a reader can use it as its position.
        QCOMPARE(log.addedLines(), 5);
        QStringList texts;
        // seen counts from the first line ever added. With 2 dropped, seen = 3 skips 3 - 2 = 1
        // kept line and gives 4 and 5; seen = 0 skips none. The two spaces after the stamp
        // separate it from the text.
        for (const QString& line : log.linesAfter(seen))
            texts << line.section(QStringLiteral("  "), 1);
        QCOMPARE(texts, expected);
    }
};

QTEST_GUILESS_MAIN(RunLogTest)
#include "RunLogTest.moc"
