/*
 * Specifies two separate text steps character by character: cleaning extracted text, and spelling
 * out Latin ligatures. Cleaning first turns runs of white space into one space, then trims the
 * ends, and last drops characters that are not letters, marks, numbers, punctuation or spaces.
 * This order shows in the results, because spaces left by dropped characters stay. Neither step
 * does the other's work: cleaning keeps a ligature as it is, and expanding touches nothing else.
 */
#include "records/ExtractedText.h"

#include <QTest>

using namespace talvessa;

class ExtractedTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleaning_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // White space
        QTest::newRow("tabs and line breaks") << "one\ttwo\nthree\r\nfour\ffive"
                                              << "one two three four five";
        QTest::newRow("no-break and wide spaces")
            << u"a\u00A0\u00A0b\u2003c\u202Fd"_qs << "a b c d";
        QTest::newRow("line and paragraph separators") << u"a\u2028b\u2029c"_qs << "a b c";
        QTest::newRow("mixed run becomes one space") << u"a \t\n\u00A0 b"_qs << "a b";
        QTest::newRow("trimmed at both ends") << "\n\t  text  \r\n"
                                              << "text";
        QTest::newRow("only white space") << u" \t\n\u00A0\u3000 "_qs << "";
        QTest::newRow("empty") << ""
                               << "";
        // Vertical tab and U+0085 are special: inside the text they are neither turned into a
        // space nor dropped like other control characters, yet at the ends they are trimmed as
        // white space.
        QTest::newRow("vertical tab inside survives") << "a\vb"
                                                      << "a\vb";
        QTest::newRow("next line inside survives") << u"a\u0085b"_qs << u"a\u0085b"_qs;
        QTest::newRow("vertical tab and next line trimmed at ends")
            << u"\v\u0085ab\u0085\v"_qs << "ab";

        // Letters and numbers
        QTest::newRow("accented letters")
            << u"Crème brûlée à Łódź, São João"_qs << u"Crème brûlée à Łódź, São João"_qs;
        QTest::newRow("non-Latin letters")
            << u"Ελλάδα Москва 東京 مرحبا हिन्दी"_qs << u"Ελλάδα Москва 東京 مرحبا हिन्दी"_qs;
        // The accent is a separate code point. It has to be kept and must not be merged with its
        // letter into one character.
        QTest::newRow("combining accent stays with its letter")
            << u"cafe\u0301 no\u0303o"_qs << u"cafe\u0301 no\u0303o"_qs;
        // Numbers are more than decimal digits here: fractions and Roman numeral characters stay
        // too.
        QTest::newRow("digits and other numbers") << u"2024 ٣ ½ Ⅻ"_qs << u"2024 ٣ ½ Ⅻ"_qs;
        // The two characters after the digit are combining marks, so they stay where an emoji
        // would be dropped.
        QTest::newRow("keycap kept whole by its digit")
            << u"press 1\uFE0F\u20E3"_qs << u"press 1\uFE0F\u20E3"_qs;
        QTest::newRow("ligature character is a letter, left as it is")
            << u"\uFB01ne"_qs << u"\uFB01ne"_qs;

        // Punctuation
        QTest::newRow("hyphen-minus, apostrophe, quotation mark") << "it's a \"well-known\" fact"
                                                                  << "it's a \"well-known\" fact";
        QTest::newRow("other punctuation")
            << u"(a) [b] {c} ¿d? «e» _f_ g… h—i § ¶"_qs << u"(a) [b] {c} ¿d? «e» _f_ g… h—i § ¶"_qs;

        // Dropped characters
        QTest::newRow("currency signs") << u"5$ 10€ £3 ¥7"_qs << "5 10 3 7";
        QTest::newRow("ASCII symbols") << "a+b=c<d>e^f`g|h~i"
                                       << "abcdefghi";
        // The final space stood before the dropped infinity sign. It was not at the end when the
        // text was trimmed, so it remains.
        QTest::newRow("mathematical symbols") << u"x≤y ∑n √2 ∞"_qs << "xy n 2 ";
        // These characters take two UTF-16 units each, so they have to be judged as whole code
        // points. The skin tone and the flag letters go as well.
        QTest::newRow("emoji") << u"great👍🏽 work 🎉🇵🇹"_qs << "great work ";
        // Runs of spaces were already collapsed when the plus sign is dropped, so the spaces on
        // either side of it both stay.
        QTest::newRow("symbol between two spaces leaves two") << "a + b"
                                                              << "a  b";
        // Dropped characters leave no space behind, so the letters around them close up.
        QTest::newRow("controls and format characters")
            << QString(u"a"_qs + QChar(0) + u"b\u0007c\u200Bd\u00ADe\u200Ef"_qs) << "abcdef";
        // At the time of trimming both ends are currency signs, so nothing is cut. Dropping them
        // afterwards exposes the two inner spaces.
        QTest::newRow("trim happens before dropping") << u"€ price €"_qs << " price ";
    }

    void cleaning()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(cleanExtractedText(text), expected);
    }

    void ligatures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ff") << u"o\uFB00er"_qs << "offer";
        QTest::newRow("fi") << u"\uFB01rst"_qs << "first";
        QTest::newRow("fl") << u"\uFB02ow"_qs << "flow";
        QTest::newRow("ffi") << u"o\uFB03ce"_qs << "office";
        QTest::newRow("ffl") << u"ba\uFB04e"_qs << "baffle";
        // U+FB05 holds a long s, but it is spelled out with a plain "s".
        QTest::newRow("long s t") << u"fa\uFB05"_qs << "fast";
        QTest::newRow("st") << u"be\uFB06"_qs << "best";
        QTest::newRow("several in one text")
            << u"e\uFB03cient \uFB02ow, \uFB01ne"_qs << "efficient flow, fine";
        // Nothing outside the seven Latin ligatures is touched.
        QTest::newRow("Armenian ligature") << u"\uFB13"_qs << u"\uFB13"_qs;
        // Full Unicode compatibility normalisation would change these: it would compose the first
        // pair and turn the wide letter and the circled digit into plain ones. Only the ligatures
        // may be replaced.
        QTest::newRow("no other normalisation")
            << u"A\u030A \u00C5 \uFF21 \u2460"_qs << u"A\u030A \u00C5 \uFF21 \u2460"_qs;
    }

    void ligatures()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(expandLigatures(text), expected);
    }
};

QTEST_GUILESS_MAIN(ExtractedTextTest)
#include "ExtractedTextTest.moc"
