#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace talvessa::response {

// Readers for the JSON bodies of the Ollama server. Each throws
// DecodingError with a text a user understands. A member that holds null
// counts as absent.

// The body as one JSON object.
QJsonObject parseObject(const QByteArray& body);

QJsonArray requireArray(const QJsonObject& object, const QString& key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key);
QString requireString(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInt64(const QJsonObject& object, const QString& key);

} // namespace talvessa::response
