/*
 * Checks that the text colour of each tone keeps a contrast of at least 4.5 against the fill a
 * group box really paints, on two light window colours and a dark one. A data row builds its own
 * page with a palette made from the window colour, shows it, and grabs the box as an image. The
 * label's WindowText colour is then compared with a pixel of that image, not with a palette entry.
 */
#include "ui/ToneLabel.h"

#include "ui/ContrastColor.h"

#include <QApplication>
#include <QGroupBox>
#include <QTest>
#include <QVBoxLayout>

using namespace talvessa;

// A coloured note reads at 4.5:1 on what is painted behind it, which inside
// a group box is the box's own fill, not the window's colour.
class ToneLabelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readableInsideAGroupBox_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<int>("tone");
        for (const QColor& window :
             {QColor(0xef, 0xef, 0xef), QColor(0x35, 0x35, 0x35), QColor(0xfa, 0xfa, 0xfa)}) {
            for (ToneLabel::Tone tone :
                 {ToneLabel::Tone::error, ToneLabel::Tone::warning, ToneLabel::Tone::success})
                QTest::addRow("%s, tone %d", qPrintable(window.name()), int(tone))
                    << window << int(tone);
        }
    }

    void readableInsideAGroupBox()
    {
        QFETCH(QColor, window);
        QFETCH(int, tone);
        QWidget page;
        QPalette theme = page.palette();
        theme.setColor(QPalette::Window, window);
        // QColor lightness runs from 0 to 255, so #353535 at 53 gets white text, while #efefef at
        // 239 gets black.
        theme.setColor(QPalette::WindowText, window.lightness() < 128 ? Qt::white : Qt::black);
        page.setPalette(theme);
        auto* column = new QVBoxLayout(&page);
        auto* box = new QGroupBox(QStringLiteral("Section"), &page);
        column->addWidget(box);
        auto* inside = new QVBoxLayout(box);
        auto* label = new ToneLabel(ToneLabel::Tone(tone), box);
        label->setText(QStringLiteral("A note"));
        inside->addWidget(label);
        inside->addSpacing(40);
        page.resize(240, 160);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // The fill under the spacing, below the label, as the box is drawn.
        const QImage drawn = box->grab().toImage();
        // The sample sits in the middle of the width, away from the side borders, and 20 pixels
        // above the lower edge.
        const QColor fill = drawn.pixelColor(box->width() / 2, box->height() - 20);
        const QColor text = label->palette().color(QPalette::WindowText);
        QVERIFY2(contrastRatio(text, fill) >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3")
                                                                  .arg(text.name(), fill.name())
                                                                  .arg(contrastRatio(text, fill))));
    }
};

QTEST_MAIN(ToneLabelTest)
#include "ToneLabelTest.moc"
