/*
 * Turns UTF-8 JSON into an object and reads typed members from it, throwing DecodingError with
 * text from the caller's Wording. A member passes through two steps: a lookup that deals with
 * absent and null, then a conversion that yields nullopt on a type mismatch. The required and
 * optional readers differ only in the lookup, so both treat a wrong type as an error.
 */
#include "platform/JsonReader.h"

#include "platform/DecodingError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <limits>

namespace talvessa {

namespace {

// The member's value, or nullopt when it is absent or null.
std::optional<QJsonValue> present(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

std::optional<QString> asString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QJsonArray> asArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

std::optional<qint64> asWholeNumber(const QJsonValue& value)
{
    // toInteger() falls back to its default for fractions and values out of
    // range; two different defaults tell those from a real whole number.
    const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
    // For 3.0 both calls give 3. For 1.5 they give the smallest and the largest qint64, which
    // differ. A member that really holds one of these two limits still passes, because both calls
    // then return it.
    const qint64 high = value.toInteger(std::numeric_limits<qint64>::max());
    if (!value.isDouble() || low != high)
        return std::nullopt;
    return low;
}

// These texts reach Wording::wrongType unchanged as its `expected` argument, so the header's list
// of them has to match.
constexpr const char* aString = "a string";
constexpr const char* anArray = "an array";
constexpr const char* aWholeNumber = "a whole number";

} // namespace

JsonReader::JsonReader(Wording wording)
    : m_wording(wording)
{}

QJsonObject JsonReader::parseObject(const QByteArray& utf8) const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError) {
        // Qt counts the offset in bytes, so the text before it is decoded to count UTF-16 units.
        // With offset 6 and one two-byte letter among those bytes, the prefix has 5 units, and the
        // error is reported at byte 7, character 6.
        const qsizetype characters = QString::fromUtf8(utf8.left(error.offset)).size();
        throw DecodingError(m_wording.invalidJson(
            SyntaxError{error.errorString(), qsizetype(error.offset) + 1, characters + 1}));
    }
    // An array at the top level is valid JSON and passes the check above, so it needs its own
    // error.
    if (!document.isObject())
        throw DecodingError(m_wording.notAnObject());
    return document.object();
}

QJsonValue JsonReader::required(const QJsonObject& object, const QString& key) const
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(m_wording.missing(key));
    // The null wording is an optional function pointer and must be tested before the call.
    if (it->isNull())
        throw DecodingError(m_wording.null ? m_wording.null(key) : m_wording.missing(key));
    return *it;
}

// Unwraps a converted value; an empty optional here means the member exists but has the wrong
// type. The template can be defined in this file because all its uses are here.
template <typename T>
T JsonReader::expect(std::optional<T> value, const QString& key, const char* expected) const
{
    if (!value)
        throw DecodingError(m_wording.wrongType(key, QLatin1String(expected)));
    return std::move(*value);
}

QString JsonReader::requireString(const QJsonObject& object, const QString& key) const
{
    return expect(asString(required(object, key)), key, aString);
}

qint64 JsonReader::requireInt64(const QJsonObject& object, const QString& key) const
{
    return expect(asWholeNumber(required(object, key)), key, aWholeNumber);
}

QJsonArray JsonReader::requireArray(const QJsonObject& object, const QString& key) const
{
    return expect(asArray(required(object, key)), key, anArray);
}

std::optional<QString> JsonReader::optionalString(const QJsonObject& object,
                                                  const QString& key) const
{
    const std::optional<QJsonValue> value = present(object, key);
    // Only absence and null end here quietly; a number under this key still throws below.
    if (!value)
        return std::nullopt;
    return expect(asString(*value), key, aString);
}

std::optional<qint64> JsonReader::optionalInt64(const QJsonObject& object, const QString& key) const
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value)
        return std::nullopt;
    return expect(asWholeNumber(*value), key, aWholeNumber);
}

std::optional<QJsonArray> JsonReader::optionalArray(const QJsonObject& object,
                                                    const QString& key) const
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value)
        return std::nullopt;
    return expect(asArray(*value), key, anArray);
}

} // namespace talvessa
