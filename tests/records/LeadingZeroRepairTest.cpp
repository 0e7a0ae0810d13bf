/*
 * Checks the streaming repair against a slow model that applies the ICU expression to the whole
 * text at once. Fixed rows pin the repaired text itself, then 3000 random texts compare the two
 * results. Each random text is streamed whole and in pieces, because a match may straddle a cut
 * and the output must not depend on where the cuts fall. The stream takes its append calls in text
 * order, then one finish.
 */
#include "records/LeadingZeroRepair.h"

#include "platform/IcuRegex.h"

#include <QRandomGenerator>
#include <QTest>

using namespace talvessa;

namespace {

// The repair as the pattern says it, over a whole text at once: every
// match of the ICU expression, unless its colon lies in a JSON string
// (string state restarting at each line end).
QString repairedByTheExpression(const QString& text)
{
    // In ICU, \d takes any Unicode decimal digit, while the zeros dropped are only the ASCII ones.
    // 0+ is greedy but must leave a digit for the group: :000 gives the group 0, and :0 does not
    // match at all.
    static const std::optional<IcuRegex> pattern = IcuRegex::compile(
        QStringLiteral(":") + IcuRegex::whiteSpaceClass + QStringLiteral("*0+(\\d+)"));
    QList<bool> insideString(text.size(), false);
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // LF, VT, FF and CR end a line. U+0085 and U+2028 do not, so a string open before them
        // stays open.
        if (c.unicode() >= 0x0A && c.unicode() <= 0x0D) {
            inString = false;
            escaped = false;
        } else if (inString) {
            insideString[i] = true;
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
            insideString[i] = true;
        }
    }
    QString repaired;
    qsizetype copied = 0;
    for (const IcuRegex::Match& match : pattern->findAll(text)) {
        // The colon alone decides, even when the digits of the match lie on the next line and so
        // outside the string. A skipped match leaves copied where it was, so the next copy takes
        // its text along unchanged.
        if (insideString.at(match.start))
            continue;
        repaired += QStringView(text).mid(copied, match.start - copied);
        repaired += QStringLiteral(": ") + match.groups.value(0);
        copied = match.start + match.length;
    }
    repaired += QStringView(text).mid(copied);
    return repaired;
}

// Feeds `text` in pieces cut at `cuts` (positions in UTF-16 units).
QString repairedInPieces(const QString& text, QList<qsizetype> cuts)
{
    // The cuts come in random order and may repeat. Sorting keeps the lengths from going negative,
    // and a repeated cut feeds an empty piece.
    std::sort(cuts.begin(), cuts.end());
    LeadingZeroRepair repair;
    QString out;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        repair.append(QStringView(text).mid(from, cut - from), out);
        from = cut;
    }
    repair.append(QStringView(text).mid(from), out);
    repair.finish(out);
    return out;
}

} // namespace

class LeadingZeroRepairTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("repaired");
        QTest::newRow("zeros after blanks and line ends") << ": \n\t 0012"
                                                          << ": 12";
        // Only ASCII zeros are dropped: U+0663 ends them, and the U+0660 after it is kept.
        QTest::newRow("other decimal digits are digits")
            << QString::fromUtf8(":0\xD9\xA3\xD9\xA0") << QString::fromUtf8(": \xD9\xA3\xD9\xA0");
        QTest::newRow("digit beyond the BMP")
            << QString::fromUtf8(":00\xF0\x9D\x9F\x8F") << QString::fromUtf8(": \xF0\x9D\x9F\x8F");
        // The literals are split because a hex escape runs on through any hex digits that follow,
        // and 01 would join it.
        QTest::newRow("line separator is white space, NEL and VT are not")
            << QString::fromUtf8(":\xE2\x80\xA8"
                                 "01 :\xC2\x85"
                                 "01 :\v01")
            << QString::fromUtf8(": 1 :\xC2\x85"
                                 "01 :\v01");
        QTest::newRow("a colon ends a candidate and starts one") << ":0:007"
                                                                 << ":0: 7";
        QTest::newRow("lone zero at the end") << "a:0"
                                              << "a:0";
        QTest::newRow("zeros at the end") << "a:000"
                                          << "a: 0";
        QTest::newRow("match inside a string consumes its text") << "\"a:007\":008"
                                                                 << "\"a:007\": 8";
    }

    void cases()
    {
        QFETCH(QString, text);
        QFETCH(QString, repaired);
        QCOMPARE(repairedInPieces(text, {}), repaired);
        QCOMPARE(repairedByTheExpression(text), repaired);
    }

    // Random texts from the characters that matter, whole and in random
    // pieces, against the expression itself.
    void matchesTheExpression()
    {
        // Zero is listed twice, so it comes up in 2 of 17 draws. The last two entries are
        // surrogate pairs, which a cut may split.
        const QStringList alphabet{QStringLiteral(":"),
                                   QStringLiteral("0"),
                                   QStringLiteral("0"),
                                   QStringLiteral("7"),
                                   QStringLiteral(" "),
                                   QStringLiteral("\n"),
                                   QStringLiteral("\r"),
                                   QStringLiteral("\v"),
                                   QStringLiteral("\""),
                                   QStringLiteral("\\"),
                                   QStringLiteral("x"),
                                   QString(QChar(0x00A0)),
                                   QString(QChar(0x2028)),
                                   QString(QChar(0x0085)),
                                   QString(QChar(0x0663)),
                                   QString::fromUtf8("\xF0\x9D\x9F\x8E"),
                                   QString::fromUtf8("\xF0\x9F\x98\x80")};
        // The fixed seed gives the same texts and cuts in each run, so a failure can be
        // reproduced.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 3000; ++round) {
            QString text;
            const int length = random.bounded(1, 40);
            for (int i = 0; i < length; ++i)
                text += alphabet.at(random.bounded(alphabet.size()));
            QList<qsizetype> cuts;
            const int pieces = random.bounded(4);
            // The + 1 lets a cut fall at the very end, which leaves an empty last piece.
            for (int i = 0; i < pieces; ++i)
                cuts.append(random.bounded(text.size() + 1));
            const QString expected = repairedByTheExpression(text);
            QCOMPARE(repairedInPieces(text, {}), expected);
            QCOMPARE(repairedInPieces(text, cuts), expected);
        }
    }
};

// The class is defined in this .cpp file, so the output of moc for it is included below.
QTEST_GUILESS_MAIN(LeadingZeroRepairTest)
#include "LeadingZeroRepairTest.moc"
