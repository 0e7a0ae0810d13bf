#include "embedding/ResponseJson.h"

#include "platform/DecodingError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <limits>

namespace talvessa::response {

namespace {

std::optional<QJsonValue> present(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

QJsonValue require(const QJsonObject& object, const QString& key)
{
    std::optional<QJsonValue> value = present(object, key);
    if (!value)
        throw DecodingError(
            QStringLiteral("The server's answer lacks the member \"%1\".").arg(key));
    return *value;
}

[[noreturn]] void wrongType(const QString& key, const char* what)
{
    throw DecodingError(
        QStringLiteral("In the server's answer, \"%1\" is not %2.").arg(key, QLatin1String(what)));
}

} // namespace

QJsonObject parseObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("The server's answer is not valid JSON (%1 at byte %2).")
                                .arg(error.errorString())
                                .arg(error.offset + 1));
    if (!document.isObject())
        throw DecodingError(QStringLiteral("The server's answer is not a JSON object."));
    return document.object();
}

QJsonArray requireArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = require(object, key);
    if (!value.isArray())
        wrongType(key, "an array");
    return value.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        wrongType(key, "an array");
    return value->toArray();
}

QString requireString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = require(object, key);
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(key, "a string");
    return value->toString();
}

std::optional<qint64> optionalInt64(const QJsonObject& object, const QString& key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value)
        return std::nullopt;
    // toInteger() falls back to its default for fractions and values out of
    // range; two different defaults tell those from a real whole number.
    const qint64 low = value->toInteger(std::numeric_limits<qint64>::min());
    const qint64 high = value->toInteger(std::numeric_limits<qint64>::max());
    if (!value->isDouble() || low != high)
        wrongType(key, "a whole number");
    return low;
}

} // namespace talvessa::response
