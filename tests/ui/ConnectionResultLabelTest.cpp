/*
 * Checks that a connection result stays readable when the application palette changes under it.
 * Six data rows pair three kinds of result with both theme orders. Each row shows a label under
 * the first palette, switches to the second, then clears the label and gives it a new result. The
 * palette belongs to the whole application, so it is put back after each row.
 */
#include "ui/ConnectionResultLabel.h"

#include "TextColours.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

namespace {

// Fixed colours keep the checks independent of the desktop's own theme.
QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

// Much like a dark desktop theme.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    return palette;
}

} // namespace

// Needed before the type can be a test data column or be fetched from one, so it stands ahead of
// the class.
Q_DECLARE_METATYPE(ConnectionTestResult)

// Every result text reads well in its colour, in light and dark themes and
// when the theme changes while it is shown.
class ConnectionResultLabelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row, also a failed one, so no row leaves its dark palette behind.
    void cleanup() { QApplication::setPalette(lightPalette()); }

    void readableInEveryTheme_data()
    {
        QTest::addColumn<ConnectionTestResult>("result");
        // The Hue travels as an int and is cast back in the test.
        QTest::addColumn<int>("hue");
        QTest::addColumn<bool>("darkFirst");
        const std::pair<const char*, ConnectionTestResult> results[] = {
            {"success", ConnectionTestResult::success()},
            {"warning",
             ConnectionTestResult::warning(QStringLiteral("Table quora lacks a column"))},
            {"failure", ConnectionTestResult::failure(QStringLiteral("Failed to connect"))},
        };
        // Matched to the results by index, so both arrays must keep the same order.
        const Hue hues[] = {Hue::green, Hue::orange, Hue::red};
        for (int i = 0; i < 3; ++i) {
            for (const bool darkFirst : {false, true}) {
                // For i = 1 and darkFirst true the row is named "warning, dark then light".
                QTest::addRow("%s, %s then %s", results[i].first, darkFirst ? "dark" : "light",
                              darkFirst ? "light" : "dark")
                    << results[i].second << int(hues[i]) << darkFirst;
            }
        }
    }

    void readableInEveryTheme()
    {
        QFETCH(ConnectionTestResult, result);
        QFETCH(int, hue);
        QFETCH(bool, darkFirst);
        QApplication::setPalette(darkFirst ? darkPalette() : lightPalette());
        QWidget window;
        auto* label = new ConnectionResultLabel(&window);
        label->setResult(result);
        window.show();
        auto* text = label->findChild<QLabel*>(QStringLiteral("connectionResultText"));
        // Ends the row here if the label has no child of that name, before the pointer is used.
        QVERIFY(text);
        QCOMPARE(text->text(), result.text());
        QVERIFY2(readsIn(text, Hue(hue)), qPrintable(textColour(text).name()));

        // The theme changes under the shown text.
        const QColor before = textColour(text);
        QApplication::setPalette(darkFirst ? lightPalette() : darkPalette());
        // Retries while events are processed, since the new palette may not have reached the label
        // yet; checking at once could read the old colours.
        QTRY_VERIFY(backgroundColour(text) == QApplication::palette().color(QPalette::Window));
        // One colour that happened to be readable on both backgrounds would not pass.
        QVERIFY(textColour(text) != before);
        QVERIFY2(readsIn(text, Hue(hue)), qPrintable(textColour(text).name()));

        // No result: hidden, and the next one in its own colour.
        label->setResult(std::nullopt);
        QVERIFY(!label->isVisible());
        // In the success and warning rows this shows that the earlier hue is not kept. The pointer
        // found at the start is used again, so the label has to keep the same text widget between
        // results.
        label->setResult(ConnectionTestResult::failure(QStringLiteral("x")));
        QVERIFY(readsIn(text, Hue::red));
    }
};

QTEST_MAIN(ConnectionResultLabelTest)
#include "ConnectionResultLabelTest.moc"
