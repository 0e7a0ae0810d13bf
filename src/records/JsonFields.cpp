/*
 * Parses a line into a JSON object and reads required fields from it. Both field readers go
 * through requirePresent first, so a missing key, a null and a wrong type each get their own text.
 * Every failure leaves by a thrown DecodingError, so callers never receive a default in place of
 * bad data.
 */
#include "records/JsonFields.h"

#include "platform/DecodingError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <limits>

namespace talvessa::json {

namespace {

QJsonValue requirePresent(const QJsonObject& object, const QString& key)
{
    // Looked up by iterator so that an absent key can be told from one that holds null.
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(QStringLiteral("The key \"%1\" is missing.").arg(key));
    if (it->isNull())
        throw DecodingError(QStringLiteral("\"%1\" must not be null.").arg(key));
    return *it;
}

} // namespace

QString requireString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = requirePresent(object, key);
    if (!value.isString())
        throw DecodingError(QStringLiteral("\"%1\" must be a string.").arg(key));
    return value.toString();
}

qint64 requireInt64(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = requirePresent(object, key);
    // toInteger() falls back to the default for fractions and out-of-range
    // values; two different defaults tell such a value from a real number.
    const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
    // For 7 both calls give 7; for 1.5 they give the two limits, which differ, so the value is
    // refused. 3.0 passes as 3.
    const qint64 high = value.toInteger(std::numeric_limits<qint64>::max());
    if (!value.isDouble() || low != high)
        throw DecodingError(QStringLiteral("\"%1\" must be a whole number.").arg(key));
    return low;
}

QJsonObject parseObject(const QByteArray& utf8)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    // The parser's offset counts UTF-8 bytes, so the bytes before it are decoded and measured: an
    // offset of 4, just after {"é, gives length 3 and position 4.
    if (error.error != QJsonParseError::NoError) {
        // Report the position in characters, as a user counts them.
        const qsizetype position = QString::fromUtf8(utf8.left(error.offset)).size() + 1;
        throw DecodingError(QStringLiteral("Invalid JSON at character %1: %2.")
                                .arg(position)
                                .arg(error.errorString()));
    }
    // An array is a valid document too, but a record needs named fields.
    if (!document.isObject())
        throw DecodingError(QStringLiteral("The line is not a JSON object."));
    return document.object();
}

} // namespace talvessa::json
