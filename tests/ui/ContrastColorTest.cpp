/*
 * Checks the colour arithmetic on tables of colours: the contrast ratio of a pair against known
 * numbers, and the shade into which a wanted colour is changed until it stands out from its
 * background. Each test function takes its rows from the _data function of the same name. A
 * changed shade is not compared with a fixed colour but judged by its contrast, its hue and how
 * close it stays to the limit.
 */
#include "ui/ContrastColor.h"

#include <QTest>

using namespace talvessa;

// The contrast ratio and the readable shade of a colour on a background.
class ContrastColorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<double>("expected");
        // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21. The
        // next row swaps the two, as the order must not matter.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("equal") << QColor(0x33, 0x66, 0x99) << QColor(0x33, 0x66, 0x99) << 1.0;
        // Known reference values of the WCAG formula.
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("#777777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.00;
        QTest::newRow("green on dark grey")
            << QColor(0x00, 0x80, 0x00) << QColor(0x35, 0x35, 0x35) << 2.38;
        QTest::newRow("blue on black") << QColor(Qt::blue) << QColor(Qt::black) << 2.44;
        QTest::newRow("alpha is ignored")
            << QColor(0, 0, 0, 10) << QColor(255, 255, 255, 10) << 21.0;
    }

    void contrastRatio()
    {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(double, expected);
        // The expected values are rounded to two decimals, hence the tolerance. The namespace is
        // spelled out because this slot has the same name and hides the function.
        QVERIFY2(std::abs(talvessa::contrastRatio(first, second) - expected) < 0.01,
                 qPrintable(QString::number(talvessa::contrastRatio(first, second))));
    }

    void readableOn_data()
    {
        QTest::addColumn<QColor>("wanted");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("minRatio");
        QTest::addColumn<QString>("expected"); // "same", "lighter", "darker", "white", "black"
        const QColor light(0xef, 0xef, 0xef);
        const QColor dark(0x2a, 0x2a, 0x2a);
        QTest::newRow("black on light") << QColor(Qt::black) << light << 4.5 << "same";
        QTest::newRow("green on white")
            << QColor(0x00, 0x80, 0x00) << QColor(Qt::white) << 4.5 << "same";
        QTest::newRow("red on light") << QColor(0xe0, 0x1b, 0x24) << light << 4.5 << "darker";
        QTest::newRow("orange on light") << QColor(0xff, 0x8c, 0x00) << light << 4.5 << "darker";
        QTest::newRow("green on dark") << QColor(0x00, 0x80, 0x00) << dark << 4.5 << "lighter";
        QTest::newRow("red on dark") << QColor(0xe0, 0x1b, 0x24) << dark << 4.5 << "lighter";
        QTest::newRow("navy on black")
            << QColor(0x00, 0x00, 0x80) << QColor(Qt::black) << 4.5 << "lighter";
        QTest::newRow("yellow on white")
            << QColor(Qt::yellow) << QColor(Qt::white) << 4.5 << "darker";
        // Both directions could reach 3 here: black gives about 5.3 on this grey and white about
        // 3.9. The row settles that the darker one is taken.
        QTest::newRow("grey on same grey")
            << QColor(0x80, 0x80, 0x80) << QColor(0x80, 0x80, 0x80) << 3.0 << "darker";
        QTest::newRow("white on white")
            << QColor(Qt::white) << QColor(Qt::white) << 4.5 << "darker";
        // Neither end reaches 21 on grey, so the result is black, the better of the two.
        QTest::newRow("nothing reaches 21 on grey")
            << QColor(Qt::red) << QColor(0x80, 0x80, 0x80) << 21.0 << "black";
        // The red has a ratio of about 2.97 on this background, just short of 3, so even the lower
        // limit asks for a change.
        QTest::newRow("frames need only 3") << QColor(0xe0, 0x1b, 0x24) << dark << 3.0 << "lighter";
    }

    void readableOn()
    {
        QFETCH(QColor, wanted);
        QFETCH(QColor, background);
        QFETCH(double, minRatio);
        QFETCH(QString, expected);
        const QColor found = talvessa::readableOn(wanted, background, minRatio);
        const double ratio = talvessa::contrastRatio(found, background);
        const QString shown = found.name() + QStringLiteral(" at ") + QString::number(ratio);

        // A colour that already reaches the ratio must come back unchanged, not merely similar.
        if (expected == u"same") {
            QCOMPARE(found, wanted);
            return;
        }
        // The ratio is not checked here, because such a row may ask for more than any colour can
        // give.
        if (expected == u"white" || expected == u"black") {
            QCOMPARE(found, QColor(expected));
            return;
        }
        QVERIFY2(ratio >= minRatio, qPrintable(shown));
        // The same hue, only lighter or darker ...
        QVERIFY2(std::abs(found.toHsl().hslHue() - wanted.toHsl().hslHue()) <= 2,
                 qPrintable(shown));
        const bool lighter = found.lightnessF() > wanted.lightnessF();
        QCOMPARE(lighter, expected == u"lighter");
        // ... and no further than needed: a few steps back falls short.
        const float back = lighter ? -4.0f / 255 : 4.0f / 255;
        const QColor hsl = found.toHsl();
        // A grey has no hue and reports -1, which fromHslF() does not accept, so it is raised to
        // 0.
        const QColor nearer = QColor::fromHslF(std::max(0.0f, hsl.hslHueF()), hsl.hslSaturationF(),
                                               hsl.lightnessF() + back);
        QVERIFY2(talvessa::contrastRatio(nearer, background) < minRatio, qPrintable(shown));
    }
};

// Colours need no window system, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(ContrastColorTest)
#include "ContrastColorTest.moc"
