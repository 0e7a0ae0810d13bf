/*
 * Covers loading a data-set file as a list of lines: which lines are kept, how invalid UTF-8 is
 * refused, how numbers with leading zeros are repaired, and what the read errors say. Most tests
 * write bytes to a temporary file and load it, with the repair off unless asked for. The repair
 * rows skip the file and call the text function directly. One bad byte fails the whole load, so no
 * partial list is returned.
 */
#include "records/DataSetReader.h"

#include "platform/PlatformError.h"
#include "records/JSONReadError.h"
#include "support/TestFolder.h"

#include <QTest>

using namespace talvessa;

class DataSetReaderTest : public QObject {
    Q_OBJECT

private:
    test::TestFolder m_dir;

    QStringList load(const QByteArray& bytes, bool repair = false)
    {
        return loadDataSetLines(m_dir.write(QStringLiteral("data.json"), bytes), repair);
    }

private Q_SLOTS:
    // A byte literal is cut after an escape when the next letter is a hex digit: without the cut
    // in "\x85" "b", the compiler would read one longer escape.
    void keptLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("empty file") << QByteArray() << QStringList();
        // Besides spaces and tabs, the no-break space and U+2003 count as blank, while form feed
        // and vertical tab end a line, so nothing is left to keep.
        QTest::newRow("only blanks and line ends")
            << QByteArray(" \t\n\r\n\xC2\xA0\n\xE2\x80\x83\f\v") << QStringList();
        QTest::newRow("blank lines dropped, kept lines untrimmed")
            << QByteArray("\n  {\"a\":1}  \n\t\n{\"b\":2}")
            << QStringList{"  {\"a\":1}  ", "{\"b\":2}"};
        // A CR left at the end of a line would show up here, since kept lines are not trimmed.
        QTest::newRow("CR LF as LF")
            << QByteArray("{\"a\":1}\r\n{\"b\":2}\r\n") << QStringList{"{\"a\":1}", "{\"b\":2}"};
        QTest::newRow("lone CR, VT and FF end lines")
            << QByteArray("a\rb\vc\fd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("byte-order mark dropped")
            << QByteArray("\xEF\xBB\xBF{\"a\":1}\n") << QStringList{"{\"a\":1}"};
        // JSON allows these raw inside strings, so they must not split a record.
        QTest::newRow("NEL, LS and PS stay inside a line")
            << QByteArray("{\"q\":\"a\xC2\x85"
                          "b\xE2\x80\xA8"
                          "c\xE2\x80\xA9"
                          "d\"}\n{\"q\":\"e\"}")
            << QStringList{QString::fromUtf8("{\"q\":\"a\xC2\x85"
                                             "b\xE2\x80\xA8"
                                             "c\xE2\x80\xA9"
                                             "d\"}"),
                           "{\"q\":\"e\"}"};
        QTest::newRow("line of only no-break space is blank")
            << QByteArray("x\n\xC2\xA0\xC2\xA0\ny") << QStringList{"x", "y"};
        // U+200B is a format character and not white space, so a line holding only that is kept.
        QTest::newRow("zero-width space is not blank")
            << QByteArray("\xE2\x80\x8B") << QStringList{QString(QChar(0x200B))};
    }

    void keptLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(load(bytes), lines);
    }

    // Line numbers start at 1 and include the blank lines that the result drops, so that the
    // message leads to the right place in the file.
    void invalidUtf8FailsTheWholeFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line"); // of the file, as an editor counts
        QTest::newRow("0xFF in the last line") << QByteArray("{\"a\":1}\n{\"b\":\"\xFF\"}") << 2;
        // The file ends in the middle of a two-byte character. This must be an error and not a
        // silently shortened last line.
        QTest::newRow("truncated sequence at the end") << QByteArray("{\"a\":1}\n\xC3") << 2;
        // 0xC0 0xAF spells "/" in two bytes where one is enough, which UTF-8 forbids.
        QTest::newRow("overlong slash") << QByteArray("{\"a\":\"\xC0\xAF\"}") << 1;
        // These bytes would decode to U+D800, half of a UTF-16 pair and not a character.
        QTest::newRow("encoded surrogate") << QByteArray("{\"a\":\"\xED\xA0\x80\"}") << 1;
        // These bytes would decode to U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("{\"a\":\"\xF4\x90\x80\x80\"}") << 1;
        // Blank lines are dropped only after decoding, so a stray byte among blanks still fails
        // the file.
        QTest::newRow("in a blank-looking line") << QByteArray("{\"a\":1}\n \x80 \n") << 2;
        QTest::newRow("after blank and CR LF lines")
            << QByteArray("{\"a\":1}\r\n\r\n\n{\"b\":\"\xC3\x28\"}\n") << 4;
    }

    void invalidUtf8FailsTheWholeFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        try {
            load(bytes);
            QFAIL("invalid UTF-8 was accepted");
        } catch (const JSONReadError& error) {
            QCOMPARE(error.kind(), JSONReadError::Kind::invalidEncoding);
            QCOMPARE(error.errorDescription(),
                     QStringLiteral("The file could not be read. Please ensure it's a valid "
                                    "UTF-8 encoded JSON file. Line %1 is not valid UTF-8.")
                         .arg(line));
        }
    }

    void missingFileGivesThePlatformError()
    {
        try {
            loadDataSetLines(m_dir.filePath(QStringLiteral("absent.json")), false);
            QFAIL("a missing file was read");
        } catch (const PlatformError& error) {
            QCOMPARE(error.kind(), PlatformError::Kind::file);
            QVERIFY(!error.errorDescription().isEmpty());
        }
    }

    // Outside strings, the repair drops zeros that stand between a colon and another digit, and
    // leaves one space after the colon. For example, a colon, two spaces and "0070" become a
    // colon, one space and "70".
    void repair_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("repaired");
        QTest::newRow("007") << "{\"chapter\": 007}"
                             << "{\"chapter\": 7}";
        // The last zero has to stay, because a JSON number needs at least one digit.
        QTest::newRow("00 without blank") << "{\"chunk\":00}"
                                          << "{\"chunk\": 0}";
        QTest::newRow("lone zero unchanged") << "{\"chunk\": 0}"
                                             << "{\"chunk\": 0}";
        QTest::newRow("ten unchanged") << "{\"chunk\": 10}"
                                       << "{\"chunk\": 10}";
        QTest::newRow("0070 keeps inner zero") << "{\"c\":  0070}"
                                               << "{\"c\": 70}";
        // ":05" inside the text looks just like a number to repair, so the repair has to know
        // whether it is inside a string.
        QTest::newRow("time inside a string untouched")
            << "{\"chunkText\": \"at 10:05 and 7:00\", \"chunk\": 03}"
            << "{\"chunkText\": \"at 10:05 and 7:00\", \"chunk\": 3}";
        // If the escaped quote ended the string, "x:05" would count as outside it and be changed
        // to "x: 5".
        QTest::newRow("escaped quote does not end the string")
            << "{\"t\": \"say \\\"x:05\\\" ok\", \"n\":01}"
            << "{\"t\": \"say \\\"x:05\\\" ok\", \"n\": 1}";
        // The backslash before the quote is itself escaped, so the quote does end the string.
        // Taking it for an escaped quote would leave 02 inside a string and unrepaired.
        QTest::newRow("escaped backslash ends before the quote")
            << "{\"t\": \"dir\\\\\", \"n\": 02}"
            << "{\"t\": \"dir\\\\\", \"n\": 2}";
        // The unclosed string ends with its line. If the state carried over, inside and outside
        // would be swapped from there on and 05 would stay.
        QTest::newRow("broken line does not invert the next one") << "{\"t\": \"open\n{\"n\": 05}"
                                                                  << "{\"t\": \"open\n{\"n\": 5}";
        // The line end is replaced along with the zeros, so two lines become one and a record
        // broken after the colon is whole again.
        QTest::newRow("colon and zeros across a line end") << "{\"n\":\n007}"
                                                           << "{\"n\": 7}";
    }

    void repair()
    {
        QFETCH(QString, text);
        QFETCH(QString, repaired);
        QCOMPARE(repairLeadingZeros(text), repaired);
    }

    // Loading does not parse JSON, so without the repair the invalid 007 comes through as written.
    // With it, only the number changes and the time in the question stays.
    void repairOnlyWhenAsked()
    {
        const QByteArray bytes("{\"question\": \"Open at 10:05?\", \"chunk\": 007}\n");
        QCOMPARE(load(bytes, false),
                 QStringList{"{\"question\": \"Open at 10:05?\", \"chunk\": 007}"});
        QCOMPARE(load(bytes, true),
                 QStringList{"{\"question\": \"Open at 10:05?\", \"chunk\": 7}"});
    }

    void errorDescriptions_data()
    {
        // The numbers belong to this table alone; errorDescriptions maps 0 and 1 to two of the
        // errors and any other value to noRecords.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");
        QTest::newRow("parseError")
            << 0 << "Failed to parse line 4: The key \"question\" is missing.";
        QTest::newRow("invalidEncoding")
            << 1
            << "The file could not be read. Please ensure it's a valid UTF-8 encoded JSON file.";
        QTest::newRow("noRecords") << 2 << "No valid records found in the file.";
    }

    void errorDescriptions()
    {
        QFETCH(int, kind);
        QFETCH(QString, description);
        // Here invalidEncoding is made without a line, so its text lacks the closing sentence that
        // names one in invalidUtf8FailsTheWholeFile.
        const JSONReadError error =
            kind == 0   ? JSONReadError::parseError(4, "The key \"question\" is missing.")
            : kind == 1 ? JSONReadError::invalidEncoding()
                        : JSONReadError::noRecords();
        QCOMPARE(error.errorDescription(), description);
        // what() must give the same text as UTF-8, for callers that know only the standard
        // exception interface.
        QCOMPARE(QString::fromUtf8(error.what()), description);
    }
};

QTEST_GUILESS_MAIN(DataSetReaderTest)
#include "DataSetReaderTest.moc"
