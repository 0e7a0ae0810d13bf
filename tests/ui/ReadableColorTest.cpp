/*
 * Checks the contrast calculation against known ratios, then uses it to judge the shades chosen
 * for a wanted colour on a given background. A shade must reach the minimum contrast, must equal
 * the wanted colour where that is readable already, and must otherwise move no further than needed
 * while keeping its hue. The second part measures with the function that the first part tests, so
 * a failure in contrastRatio() should be looked at first.
 */
#include "ui/ReadableColor.h"

#include <QTest>

using namespace talvessa;

// Contrast of text colours against light and dark backgrounds.
class ReadableColorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<double>("ratio");
        // The relative luminances are 0 and 1, and (1 + 0.05) / (0 + 0.05) gives 21, the largest
        // ratio there is. The swapped row below shows that the order of the colours does not
        // matter.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("same colour") << QColor(0x33, 0x66, 0x99) << QColor(0x33, 0x66, 0x99) << 1.0;
        // Known values: #767676 is the lightest grey that passes on white.
        QTest::newRow("grey 76 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        // One step lighter than the row above, and already under the 4.5 commonly asked of text.
        QTest::newRow("grey 77 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        QTest::newRow("orange on white") << QColor(0xff, 0xa5, 0x00) << QColor(Qt::white) << 1.97;
    }

    void contrastRatio()
    {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(double, ratio);
        const double measured = ReadableColor::contrastRatio(first, second);
        // The table gives two decimals, so a difference below 0.01 counts as equal.
        QVERIFY2(qAbs(measured - ratio) < 0.01, qPrintable(QString::number(measured)));
    }

    void readableShade_data()
    {
        QTest::addColumn<QColor>("wanted");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("unchanged");

        const QColor light(0xef, 0xef, 0xef); // Fusion's light window
        const QColor dark(0x35, 0x35, 0x35);  // a dark window
        const QColor red(0xd6, 0x45, 0x45);
        const QColor green(0x2e, 0x9d, 0x5b);
        const QColor orange(0xff, 0x8c, 0x00);
        QTest::newRow("red on light") << red << light << false;
        QTest::newRow("red on dark") << red << dark << false;
        QTest::newRow("green on light") << green << light << false;
        QTest::newRow("green on dark") << green << dark << false;
        QTest::newRow("orange on light") << orange << light << false;
        // Bright orange stands out on the dark window as it is, while on the light one it has to
        // be darkened.
        QTest::newRow("orange on dark") << orange << dark << true;
        QTest::newRow("black on light") << QColor(Qt::black) << light << true;
        // A grey has no hue and hsvHue() returns -1 for it, so readableShade() leaves out the hue
        // comparison for this row.
        QTest::newRow("dark grey on dark") << QColor(0x50, 0x50, 0x50) << dark << false;
        QTest::newRow("yellow on white") << QColor(Qt::yellow) << QColor(Qt::white) << false;
        // On this grey white reaches just under 4 and black about 5.3, so the darker side offers
        // more contrast than the lighter one.
        QTest::newRow("blue on mid grey") << QColor(Qt::blue) << QColor(0x80, 0x80, 0x80) << false;
    }

    void readableShade()
    {
        QFETCH(QColor, wanted);
        QFETCH(QColor, background);
        QFETCH(bool, unchanged);

        const QColor shade = ReadableColor::on(wanted, background);
        const double ratio = ReadableColor::contrastRatio(shade, background);
        QVERIFY2(ratio >= ReadableColor::textContrast,
                 qPrintable(shade.name() + QStringLiteral(" ") + QString::number(ratio)));
        // Compares both ways: a readable colour that gets changed fails just like an unreadable
        // one that is returned as it was.
        QCOMPARE(shade == wanted, unchanged);
        if (unchanged)
            return;
        // Close to the minimum, not black or white when a shade will do.
        QVERIFY2(ratio < ReadableColor::textContrast + 0.2, qPrintable(QString::number(ratio)));
        // The hue stays, so red still reads as red.
        if (wanted.hsvHue() >= 0 && shade.hsvSaturation() > 40)
            QVERIFY2(qAbs(shade.hsvHue() - wanted.hsvHue()) <= 6,
                     qPrintable(shade.name() + QStringLiteral(" from ") + wanted.name()));
    }

    void noShadeIsEnough()
    {
        // On mid grey even black reaches only about 5.3: black it is.
        const QColor grey(0x80, 0x80, 0x80);
        // The third argument asks for more contrast than the default. White stays under 4 on this
        // grey, so neither end reaches 7 and the better of the two is expected.
        QCOMPARE(ReadableColor::on(QColor(Qt::red), grey, 7.0), QColor(Qt::black));
    }
};

QTEST_MAIN(ReadableColorTest)
#include "ReadableColorTest.moc"
