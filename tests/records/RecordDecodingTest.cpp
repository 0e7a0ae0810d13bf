/*
 * Decodes single JSON lines into three record types and compares the records, their ids and the
 * error texts. The RAG rows of the tables start from one valid line and swap a single value in it,
 * so a failing row points at that value. Lines that must fail go through a helper that turns the
 * thrown error into text, which lets one test serve all three types.
 */
#include "records/RecordDecoding.h"

#include "platform/DecodingError.h"
#include "records/CurriculaRecord.h"
#include "records/QuestionRecord.h"
#include "records/RAGRecord.h"

#include <QTest>

using namespace talvessa;

namespace {

// Decodes and returns the error text, or an empty string on success.
template <typename Record>
QString decodingFailure(const QString& line)
{
    // Only DecodingError becomes text; another exception passes through. The empty string returned
    // on success fits no row of failures_data, so a line that is wrongly accepted fails there.
    try {
        decodeRecordLine<Record>(line);
    } catch (const DecodingError& error) {
        return error.errorDescription();
    }
    return {};
}

// Rows below replace the exact text "chapter": 3, with its one space. replace() leaves the line as
// it is when it finds nothing, so this spelling must stay in step with theirs.
const QString validRag = QStringLiteral("{\"chapter\": 3, \"chunk\": 12, \"chunkText\": \"c\", "
                                        "\"language\": 2, \"schunk\": 1, \"schunkText\": \"s\"}");

} // namespace

class RecordDecodingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void questionIgnoresUnknownKeys()
    {
        // Blanks around the object and unknown keys must not disturb the decoding, not even a key
        // whose value is null.
        const auto record = decodeRecordLine<QuestionRecord>(
            QStringLiteral("  {\"question\": \"Why \\\"me\\\"?\", \"votes\": 12, \"x\": null}  "));
        QCOMPARE(record.question, QStringLiteral("Why \"me\"?"));
        QCOMPARE(record.id(), record.question);
    }

    void curriculaDecodesAllFields()
    {
        // jsonCVData is a string that itself holds JSON. Decoding takes off one level of escapes
        // and leaves the inner text {"skills":["x"]} unparsed.
        const auto record = decodeRecordLine<CurriculaRecord>(QStringLiteral(
            "{\"name\":\"Ana\",\"profession\":\"Chemist\",\"email\":\"ana@example.org\","
            "\"summarizedText\":\"S\","
            "\"invitationMail\":\"Dear "
            "Ana\",\"jsonCVData\":\"{\\\"skills\\\":[\\\"x\\\"]}\",\"filename\":\"ana.pdf\"}"));
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(record, (CurriculaRecord{"Ana", "Chemist", "ana@example.org", "S", "Dear Ana",
                                          "{\"skills\":[\"x\"]}", "ana.pdf"}));
        QCOMPARE(record.id(), QStringLiteral("ana@example.org"));
    }

    void ragDecodesAndBuildsIdentity()
    {
        const auto record = decodeRecordLine<RAGRecord>(validRag);
        QCOMPARE(record, (RAGRecord{3, 12, "c", 2, 1, "s"}));
        // The id joins chapter, chunk and schunk; the language, 2 here, is not part of it.
        QCOMPARE(record.id(), QStringLiteral("3-12-1"));
    }

    void integerLimits_data()
    {
        QTest::addColumn<QString>("chapter");
        QTest::addColumn<qint64>("expected");
        // Above 2^53 a double cannot hold every integer, and this one would round up to
        // 9223372036854775808. The row therefore fails if whole numbers are read through a double.
        QTest::newRow("int64 max") << "9223372036854775807" << std::numeric_limits<qint64>::max();
        QTest::newRow("int64 min") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
        // A fraction or an exponent is allowed as long as the value is whole; 1.5 is refused in
        // failures_data.
        QTest::newRow("3.0") << "3.0" << qint64(3);
        QTest::newRow("3e0") << "3e0" << qint64(3);
        QTest::newRow("negative zero") << "-0" << qint64(0);
    }

    void integerLimits()
    {
        QFETCH(QString, chapter);
        QFETCH(qint64, expected);
        QString line = validRag;
        line.replace(QStringLiteral("\"chapter\": 3"), QStringLiteral("\"chapter\": ") + chapter);
        QCOMPARE(decodeRecordLine<RAGRecord>(line).chapter, expected);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("description");

        QTest::newRow("missing filename")
            << "curricula"
            << "{\"name\":\"a\",\"profession\":\"b\",\"email\":\"c\",\"summarizedText\":\"d\","
               "\"invitationMail\":\"e\",\"jsonCVData\":\"{}\"}"
            << "The key \"filename\" is missing.";
        QTest::newRow("jsonCVData as object")
            << "curricula"
            << "{\"name\":\"a\",\"profession\":\"b\",\"email\":\"c\",\"summarizedText\":\"d\","
               "\"invitationMail\":\"e\",\"jsonCVData\":{},\"filename\":\"f\"}"
            << "\"jsonCVData\" must be a string.";
        QTest::newRow("chapter as string")
            << "rag" << QString(validRag).replace("\"chapter\": 3", "\"chapter\": \"3\"")
            << "\"chapter\" must be a whole number.";
        QTest::newRow("chapter 1.5")
            << "rag" << QString(validRag).replace("\"chapter\": 3", "\"chapter\": 1.5")
            << "\"chapter\" must be a whole number.";
        QTest::newRow("chapter 1e30")
            << "rag" << QString(validRag).replace("\"chapter\": 3", "\"chapter\": 1e30")
            << "\"chapter\" must be a whole number.";
        // This is 2^63, the first whole number too large for qint64. It gets the same message as a
        // fraction.
        QTest::newRow("one past int64 max")
            << "rag"
            << QString(validRag).replace("\"chapter\": 3", "\"chapter\": 9223372036854775808")
            << "\"chapter\" must be a whole number.";
        QTest::newRow("null question") << "quora"
                                       << "{\"question\": null}"
                                       << "\"question\" must not be null.";
        QTest::newRow("number question") << "quora"
                                         << "{\"question\": 5}"
                                         << "\"question\" must be a string.";
        QTest::newRow("key case differs") << "quora"
                                          << "{\"Question\": \"q\"}"
                                          << "The key \"question\" is missing.";
        QTest::newRow("array line") << "quora"
                                    << "[{\"question\": \"q\"}]"
                                    << "The line is not a JSON object.";
        QTest::newRow("scalar line") << "quora"
                                     << "42"
                                     << "Invalid JSON at character 2: ";
        QTest::newRow("lone bracket") << "quora"
                                      << "\x5b"
                                      << "Invalid JSON at character 2: ";
        // The line has 15 characters, but 16 bytes in UTF-8 because of the é. Character 16 is the
        // place just past the end, as character 2 is for the lone bracket; counted in bytes it
        // would be 17.
        QTest::newRow("unterminated string") << "quora"
                                             << "{\"question\": \"é"
                                             << "Invalid JSON at character 16: ";
    }

    void failures()
    {
        QFETCH(QString, type);
        QFETCH(QString, line);
        QFETCH(QString, description);
        QString actual;
        // The record type is a template argument, so the name in the table has to be turned into a
        // call here. A name other than quora and curricula decodes as RAG.
        if (type == u"quora")
            actual = decodingFailure<QuestionRecord>(line);
        else if (type == u"curricula")
            actual = decodingFailure<CurriculaRecord>(line);
        else
            actual = decodingFailure<RAGRecord>(line);
        // Parser messages are Qt's own; the position is ours.
        if (description.endsWith(u": "))
            QVERIFY2(actual.startsWith(description), qPrintable(actual));
        else
            QCOMPARE(actual, description);
    }
};

QTEST_GUILESS_MAIN(RecordDecodingTest)
#include "RecordDecodingTest.moc"
