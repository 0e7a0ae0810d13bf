/*
 * Checks that reading a data set piece by piece gives exactly the lines that come from handling
 * the whole text at once. The expected lines are computed in memory by decoding, optionally
 * repairing and then splitting, and are compared with what the reader yields from a file on disk.
 * Constructing the reader already validates the file and makes the line count available; only then
 * are lines fetched one at a time until nothing is left.
 */
#include "records/DataSetLineReader.h"

#include "platform/PlatformError.h"
#include "records/DataSetReader.h"
#include "records/JSONReadError.h"
#include "support/TestFolder.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

using namespace talvessa;

namespace {

// Drains the reader: next() gives an empty optional at the end, so afterwards the reader has no
// lines left.
QStringList readAll(DataSetLineReader& reader)
{
    QStringList lines;
    while (std::optional<QString> line = reader.next())
        lines.append(*line);
    return lines;
}

// The lines of `bytes` worked out on the whole text at once.
QStringList wholeTextLines(const QByteArray& bytes, bool repair)
{
    // The decoder drops a leading byte-order mark by default, so the expected text starts with the
    // first real character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // The repair must come before the split, because it can join two lines: a colon, a line end
    // and "007" become a colon, a space and "7".
    return splitDataSetLines(repair ? repairLeadingZeros(text) : text);
}

} // namespace

class DataSetLineReaderTest : public QObject {
    Q_OBJECT

private:
    test::TestFolder m_dir;

    QString write(const QByteArray& bytes)
    {
        return m_dir.write(QStringLiteral("data.json"), bytes);
    }

private Q_SLOTS:
    // Files of several read pieces, so that lines, CR LF pairs, multi-byte
    // characters and repairs meet the edges of the pieces.
    void largeFilesGiveTheLinesOfTheWholeText_data()
    {
        QTest::addColumn<bool>("repair");
        QTest::newRow("plain") << false;
        QTest::newRow("repaired") << true;
    }

    void largeFilesGiveTheLinesOfTheWholeText()
    {
        QFETCH(bool, repair);
        // Neighbouring parts form the hard cases: "00" followed by "12}" makes a number to repair
        // right after a line end, and the fifth part holds characters of two, three and four
        // bytes.
        const QList<QByteArray> parts{"{\"chapter\": 007, \"t\": \"a:05\"}",
                                      "\r\n",
                                      "\n",
                                      " \t",
                                      "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
                                      "\xC2\xA0",
                                      "{\"n\":\n00",
                                      "12}",
                                      "\v",
                                      "\"q\":0"};
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator random(7);
        QByteArray bytes = "\xEF\xBB\xBF";
        while (bytes.size() < 900 * 1024)
            bytes += parts.at(random.bounded(parts.size()));
        // One line longer than a piece, and a file ending without a line end.
        bytes += "\n{\"long\": \"" + QByteArray(300 * 1024, 'x') + "\"}\n{\"last\": 0001}";

        const QStringList expected = wholeTextLines(bytes, repair);
        // Guards the comparison itself: a mix that produced hardly any lines would prove little.
        QVERIFY(expected.size() > 1000);
        DataSetLineReader reader(write(bytes), repair);
        // Read before the first next(), so the count must already be complete after construction.
        QCOMPARE(reader.count(), expected.size());
        QCOMPARE(readAll(reader), expected);
        // readAll has met the end once; asking again must still give nothing.
        QCOMPARE(reader.next(), std::nullopt);
    }

    void invalidUtf8LateInTheFileFailsBeforeTheFirstLine()
    {
        QByteArray bytes;
        while (bytes.size() < 600 * 1024)
            bytes += "{\"question\": \"fine\"}\n";
        bytes += "{\"question\": \"\xC3\x28\"}\n";
        try {
            DataSetLineReader reader(write(bytes), false);
            QFAIL("invalid UTF-8 was accepted");
        } catch (const JSONReadError& error) {
            QCOMPARE(error.kind(), JSONReadError::Kind::invalidEncoding);
            // Counted across the pieces the file is read in.
            QCOMPARE(error.line(), bytes.count('\n'));
        }
    }

    void byteOrderMarkOnlyAtTheStartIsDropped()
    {
        DataSetLineReader reader(write("\xEF\xBB\xBF{}\n\xEF\xBB\xBF{}"), false);
        // The second mark is ordinary content of line two and stays there as U+FEFF.
        QCOMPARE(reader.count(), 2);
        QCOMPARE(readAll(reader), (QStringList{"{}", QChar(0xFEFF) + QStringLiteral("{}")}));
    }

    void missingFileGivesThePlatformError()
    {
        try {
            DataSetLineReader reader(m_dir.filePath(QStringLiteral("absent.json")), false);
            QFAIL("a missing file was read");
        } catch (const PlatformError& error) {
            QCOMPARE(error.kind(), PlatformError::Kind::file);
            QVERIFY(!error.errorDescription().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(DataSetLineReaderTest)
#include "DataSetLineReaderTest.moc"
