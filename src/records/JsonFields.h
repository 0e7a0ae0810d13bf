#pragma once

#include <QJsonObject>
#include <QString>

namespace talvessa::json {

// Field readers for record decoding. Each throws DecodingError with a text a
// user understands when the key is missing, null or of the wrong JSON type.
QString requireString(const QJsonObject& object, const QString& key);
qint64 requireInt64(const QJsonObject& object, const QString& key);

// Parses one JSON object; throws DecodingError for a syntax error (with the
// position in the line) or for a value that is not an object.
QJsonObject parseObject(const QByteArray& utf8);

} // namespace talvessa::json
