#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace talvessa {

// Reads JSON objects and their members with the checks every caller needs:
// present, not null, of the expected type, whole numbers that fit 64 bits
// (3.0 and 3e0 count, 1.5 and 2^63 do not). Every failure throws
// DecodingError; its text comes from the reader's Wording, so that each
// component words failures for its own readers.
class JsonReader {
public:
    // Where a text stopped being JSON. Both positions count from 1.
    struct SyntaxError {
        QString message; // Qt's own text
        qsizetype byte;
        qsizetype character; // in UTF-16 code units
    };

    struct Wording {
        QString (*missing)(const QString& key);
        // A required member that holds null; without it, null reads as missing.
        QString (*null)(const QString& key) = nullptr;
        // `expected` is "a string", "an array" or "a whole number".
        QString (*wrongType)(const QString& key, const QString& expected);
        QString (*invalidJson)(const SyntaxError& error);
        QString (*notAnObject)();
    };

    explicit JsonReader(Wording wording);

    QJsonObject parseObject(const QByteArray& utf8) const;

    QString requireString(const QJsonObject& object, const QString& key) const;
    qint64 requireInt64(const QJsonObject& object, const QString& key) const;
    QJsonArray requireArray(const QJsonObject& object, const QString& key) const;

    // An absent member and one that holds null both read as nullopt.
    std::optional<QString> optionalString(const QJsonObject& object, const QString& key) const;
    std::optional<qint64> optionalInt64(const QJsonObject& object, const QString& key) const;
    std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key) const;

private:
    QJsonValue required(const QJsonObject& object, const QString& key) const;
    template <typename T>
    T expect(std::optional<T> value, const QString& key, const char* expected) const;

    Wording m_wording;
};

} // namespace talvessa
