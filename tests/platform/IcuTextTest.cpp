/*
 * Checks text cutting and counting by grapheme cluster, the unit a reader sees as one character,
 * and a small regular expression wrapper. The cluster tests run the same texts through counting,
 * splitting and cutting, so the three have to agree on where a character ends. A second table aims
 * at texts that begin as ASCII, where a shortcut that counts one character per code unit could go
 * wrong at the last one. The regex test covers a bad pattern, replacement and captured groups.
 */
#include "platform/IcuText.h"

#include "platform/IcuRegex.h"

#include <QTest>

using namespace talvessa;

class IcuTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstTwo");
        QTest::newRow("ascii") << "abc" << 3 << "ab";
        QTest::newRow("empty") << "" << 0 << "";
        // The accent U+0301 joins the e before it, so three code units make two characters and the
        // first two are the whole text.
        QTest::newRow("combining accent") << QString::fromUtf8("e\xCC\x81"
                                                               "x")
                                          << 2
                                          << QString::fromUtf8("e\xCC\x81"
                                                               "x");
        // Three emoji of two UTF-16 units each and two joiners are eight units but one character;
        // with ! and ? that makes three.
        QTest::newRow("family emoji is one character")
            << QString::fromUtf8(
                   "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!?")
            << 3
            << QString::fromUtf8(
                   "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!");
        // Two regional indicators form one flag. The literal is split before the a because a hex
        // escape takes every hex digit that follows, and a is one.
        QTest::newRow("flag") << QString::fromUtf8("\xF0\x9F\x87\xB5\xF0\x9F\x87\xB9"
                                                   "a")
                              << 2
                              << QString::fromUtf8("\xF0\x9F\x87\xB5\xF0\x9F\x87\xB9"
                                                   "a");
        QTest::newRow("CR LF is one character") << "\r\nx" << 2 << "\r\nx";
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, firstTwo);
        QCOMPARE(graphemeCount(text), count);
        QCOMPARE(graphemeClusters(text).size(), count);
        // Joined clusters must give back the text, so splitting may neither drop nor change a code
        // unit.
        QCOMPARE(graphemeClusters(text).join(QString()), text);
        QCOMPARE(leftGraphemes(text, 2), firstTwo);
        // Asking for more characters than there are returns the text unchanged.
        QCOMPARE(leftGraphemes(text, 1000), text);
    }

    // Texts that start as ASCII and go on with something that may join the
    // last ASCII character, at and around the counted positions.
    void graphemesAtTheEndOfAsciiText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("take");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<int>("count");
        const QString accent = QString::fromUtf8("\xCC\x81");
        // The third character is c with its accent, so taking 3 returns four code units. Cutting
        // after three units would strip the accent.
        QTest::newRow("accent right after the taken part")
            << "abc" + accent + "d" << 3 << "abc" + accent << 4;
        QTest::newRow("accent one further") << "abcd" + accent << 3 << "abc" << 4;
        QTest::newRow("CR LF inside the taken part") << "a\r\nbc" << 2 << "a\r\n" << 4;
        // The cut falls between CR and LF; as the pair is one character, the LF has to come along.
        QTest::newRow("CR at the cut, LF after") << "ab\r\nc" << 3 << "ab\r\n" << 4;
        // In this order the two don't pair up, so they count as two.
        QTest::newRow("lone CR and LF") << "\n\r" << 1 << "\n" << 2;
        QTest::newRow("ASCII shorter than taken") << "ab" << 5 << "ab" << 2;
        QTest::newRow("vector text") << "[0.5, -0.25, 1.0]" << 200 << "[0.5, -0.25, 1.0]" << 17;
    }

    void graphemesAtTheEndOfAsciiText()
    {
        QFETCH(QString, text);
        QFETCH(int, take);
        QFETCH(QString, taken);
        QFETCH(int, count);
        QCOMPARE(leftGraphemes(text, take), taken);
        QCOMPARE(graphemeCount(text), count);
        QCOMPARE(graphemeClusters(text).size(), count);
    }

    void regex()
    {
        // A pattern that doesn't compile gives an empty optional, so callers have to check before
        // use.
        QVERIFY(!IcuRegex::compile(QStringLiteral("(unclosed")).has_value());
        // ICU's own \s also takes U+000B and U+0085; the documented class does not.
        const std::optional<IcuRegex> spaces =
            IcuRegex::compile(IcuRegex::whiteSpaceClass + QStringLiteral("+"));
        QVERIFY(spaces.has_value());
        // Tab, line feed, no-break space, U+2028 and blank form one run and become a single space.
        QCOMPARE(spaces->replaceAll(QString::fromUtf8("a\t\n\xC2\xA0\xE2\x80\xA8 b\vc\xC2\x85"
                                                      "d"),
                                    QStringLiteral(" ")),
                 QString::fromUtf8("a b\vc\xC2\x85"
                                   "d"));
        const std::optional<IcuRegex> digits = IcuRegex::compile(QStringLiteral("x(\\d+)"));
        const QList<IcuRegex::Match> matches = digits->findAll(QStringLiteral("x1 yx22"));
        QCOMPARE(matches.size(), 2);
        // In "x1 yx22" the second match begins at index 4 and spans x22, three units. Its groups
        // hold only the captured 22, without the whole match in front.
        QCOMPARE(matches[1].start, 4);
        QCOMPARE(matches[1].length, 3);
        QCOMPARE(matches[1].groups, QStringList{"22"});
    }
};

QTEST_GUILESS_MAIN(IcuTextTest)
#include "IcuTextTest.moc"
