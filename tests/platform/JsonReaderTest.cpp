/*
 * Checks how JSON members are read as strings, 64-bit integers and arrays, and which error text
 * each bad input leads to. The readers are built from hooks that make the texts; the hooks here
 * name themselves, so an expected text shows which one was called. A table row names a read,
 * outcome() runs it and turns either the value or the thrown DecodingError into one string, and
 * that string is compared. The last table covers parsing a whole document, including the error
 * position in bytes and in characters.
 */
#include "platform/JsonReader.h"

#include "platform/DecodingError.h"

#include <QJsonDocument>
#include <QTest>

using namespace talvessa;

namespace {

// Texts that name the hook that produced them.
QString missing(const QString& key)
{
    return QStringLiteral("missing ") + key;
}

// The reader passes the expected type with its article, such as "a string" or "an array", so the
// text here adds none.
QString wrongType(const QString& key, const QString& expected)
{
    return key + QStringLiteral(" not ") + expected;
}

QString invalidJson(const JsonReader::SyntaxError& error)
{
    return QStringLiteral("syntax at byte %1, character %2").arg(error.byte).arg(error.character);
}

QString notAnObject()
{
    return QStringLiteral("not an object");
}

// Without a null hook, a JSON null in a required member is reported through the missing hook.
const JsonReader nullIsMissing({
    .missing = missing,
    .wrongType = wrongType,
    .invalidJson = invalidJson,
    .notAnObject = notAnObject,
});

// Differs from the reader above only in the null hook. Designated initializers must follow the
// order in which the members are declared, so null has to stay between missing and wrongType.
const JsonReader nullIsNamed({
    .missing = missing,
    .null = [](const QString& key) { return QStringLiteral("null ") + key; },
    .wrongType = wrongType,
    .invalidJson = invalidJson,
    .notAnObject = notAnObject,
});

// The value a read gives, or "!" and the error text.
QString outcome(const std::function<QString()>& read)
{
    // Only DecodingError becomes text; an exception of another type passes through and can't be
    // mistaken for an expected outcome.
    try {
        return read();
    } catch (const DecodingError& error) {
        return QStringLiteral("!") + error.errorDescription();
    }
}

// T is deduced from both the optional and the function pointer, so the show function must take
// exactly const T&. That is why showNumber takes its integer by reference, and why a lambda would
// not fit here.
template <typename T>
QString shown(const std::optional<T>& value, QString (*show)(const T&))
{
    return value ? show(*value) : QStringLiteral("absent");
}

QString showString(const QString& text)
{
    return text;
}

QString showNumber(const qint64& number)
{
    return QString::number(number);
}

// The compact form has no blanks, so arrays can be compared as plain text with the table.
QString showArray(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

class JsonReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void members_data()
    {
        // `member` is the JSON text of {"k": ...}'s value; empty for no member.
        QTest::addColumn<QString>("member");
        // Must be one of the names compared in members(); "strict string" picks the reader with a
        // null text.
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("expected");

        QTest::newRow("string") << "\"x\""
                                << "string"
                                << "x";
        QTest::newRow("empty string") << "\"\""
                                      << "string"
                                      << "";
        QTest::newRow("number as string") << "5"
                                          << "string"
                                          << "!k not a string";
        QTest::newRow("missing string") << ""
                                        << "string"
                                        << "!missing k";
        // The same null gives "!missing k" here and "!null k" in the next row, depending only on
        // the reader's hooks.
        QTest::newRow("null string, no null text") << "null"
                                                   << "string"
                                                   << "!missing k";
        QTest::newRow("null string, null text") << "null"
                                                << "strict string"
                                                << "!null k";
        QTest::newRow("missing, null text") << ""
                                            << "strict string"
                                            << "!missing k";

        // A double has 53 bits of precision and would round this value up to 2^63, so the integer
        // must not pass through one on the way.
        QTest::newRow("int64 max") << "9223372036854775807"
                                   << "int64"
                                   << "9223372036854775807";
        QTest::newRow("int64 min") << "-9223372036854775808"
                                   << "int64"
                                   << "-9223372036854775808";
        // Whole is judged by value and not by spelling: 3.0 and 3e0 both give 3, while 1.5 is
        // refused.
        QTest::newRow("3.0") << "3.0"
                             << "int64"
                             << "3";
        QTest::newRow("3e0") << "3e0"
                             << "int64"
                             << "3";
        QTest::newRow("1.5") << "1.5"
                             << "int64"
                             << "!k not a whole number";
        // A whole number mathematically, but far outside 64 bits, so it gets the same error as a
        // fraction.
        QTest::newRow("1e30") << "1e30"
                              << "int64"
                              << "!k not a whole number";
        // One more than the largest value. It has to be refused, not clamped or wrapped round to a
        // negative number.
        QTest::newRow("2^63") << "9223372036854775808"
                              << "int64"
                              << "!k not a whole number";
        // Neither strings nor booleans are converted to numbers.
        QTest::newRow("numeric string") << "\"3\""
                                        << "int64"
                                        << "!k not a whole number";
        QTest::newRow("true") << "true"
                              << "int64"
                              << "!k not a whole number";

        QTest::newRow("array") << "[1,\"a\"]"
                               << "array"
                               << "[1,\"a\"]";
        QTest::newRow("object as array") << "{}"
                                         << "array"
                                         << "!k not an array";
        QTest::newRow("missing array") << ""
                                       << "array"
                                       << "!missing k";

        QTest::newRow("optional string") << "\"x\""
                                         << "optional string"
                                         << "x";
        QTest::newRow("optional string absent") << ""
                                                << "optional string"
                                                << "absent";
        // For optional reads, null and a missing member mean the same.
        QTest::newRow("optional string null") << "null"
                                              << "optional string"
                                              << "absent";
        // Optional excuses only an absent value or null; a value of the wrong type is still an
        // error.
        QTest::newRow("optional string, array") << "[]"
                                                << "optional string"
                                                << "!k not a string";
        // Negative zero must come out as plain 0, without its sign.
        QTest::newRow("optional int64") << "-0"
                                        << "optional int64"
                                        << "0";
        QTest::newRow("optional int64 null") << "null"
                                             << "optional int64"
                                             << "absent";
        QTest::newRow("optional int64 1.5") << "1.5"
                                            << "optional int64"
                                            << "!k not a whole number";
        QTest::newRow("optional array") << "[]"
                                        << "optional array"
                                        << "[]";
        QTest::newRow("optional array null") << "null"
                                             << "optional array"
                                             << "absent";
        QTest::newRow("optional array, string") << "\"\""
                                                << "optional array"
                                                << "!k not an array";
    }

    void members()
    {
        QFETCH(QString, member);
        QFETCH(QString, read);
        QFETCH(QString, expected);
        const QString key = QStringLiteral("k");
        // For a missing member the object still holds another key, so the error is about k and not
        // about an empty object. Otherwise the text is wrapped: 5 becomes {"k": 5}.
        const QJsonObject object =
            member.isEmpty() ? QJsonObject{{QStringLiteral("other"), 1}}
                             : QJsonDocument::fromJson("{\"k\": " + member.toUtf8() + "}").object();
        // A typing mistake in a row's JSON would parse to an empty object and look like a missing
        // member. This check stops such a row before it can pass for the wrong reason.
        QVERIFY(member.isEmpty() || object.contains(key));

        const JsonReader& reader = nullIsMissing;
        const QString actual = outcome([&]() -> QString {
            if (read == u"string")
                return reader.requireString(object, key);
            if (read == u"strict string")
                return nullIsNamed.requireString(object, key);
            if (read == u"int64")
                return showNumber(reader.requireInt64(object, key));
            if (read == u"array")
                return showArray(reader.requireArray(object, key));
            if (read == u"optional string")
                return shown(reader.optionalString(object, key), showString);
            if (read == u"optional int64")
                return shown(reader.optionalInt64(object, key), showNumber);
            // Takes whatever name is left, so a misspelt read in the table also ends up here.
            return shown(reader.optionalArray(object, key), showArray);
        });
        QCOMPARE(actual, expected);
    }

    void objects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("object") << QByteArray(" {\"k\": 2} ") << "{\"k\":2}";
        QTest::newRow("array") << QByteArray("[1]") << "!not an object";
        QTest::newRow("empty") << QByteArray("") << "!syntax at byte 1, character 1";
        // The text is eight bytes long, so the reported position is one past the closing brace.
        QTest::newRow("trailing comma")
            << QByteArray("{\"a\":1,}") << "!syntax at byte 9, character 9";
        // "é" is two bytes but one character.
        QTest::newRow("after a non-ASCII character")
            << QByteArray("{\"q\": \"\xc3\xa9") << "!syntax at byte 11, character 9";
        // Both positions point at the r of tru, counted from 1. The two é before it take one extra
        // byte each, which is why byte 11 is character 9.
        QTest::newRow("non-ASCII key")
            << QByteArray("{\"\xc3\xa9\xc3\xa9\": tru}") << "!syntax at byte 11, character 9";
    }

    void objects()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        // Writing the object back in compact form drops the blanks around and inside the input, so
        // only its content is compared.
        const QString actual = outcome([&] {
            return QString::fromUtf8(
                QJsonDocument(nullIsNamed.parseObject(text)).toJson(QJsonDocument::Compact));
        });
        QCOMPARE(actual, expected);
    }
};

QTEST_GUILESS_MAIN(JsonReaderTest)
#include "JsonReaderTest.moc"
