#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace talvessa {

// One model installed on the Ollama server, as its model list gives it.
struct OllamaModel {
    QString name;
    std::optional<QDateTime> modifiedAt;
    std::optional<qint64> size;
    // What the server's files of the model hash to: the same name with
    // another digest makes other vectors.
    QString digest;

    friend bool operator==(const OllamaModel&, const OllamaModel&) = default;

    // One element of the list's "models" array. Throws DecodingError when the
    // name is missing or a member has the wrong type; a "modified_at" text
    // that parseInternetDateTime rejects only leaves the time absent.
    static OllamaModel fromJson(const QJsonObject& object);
};

// Whether two model names name the same model: Ollama reads a name without
// a tag as the tag "latest", so "nomic-embed-text" and
// "nomic-embed-text:latest" are one model.
bool isSameModel(const QString& name, const QString& other);

// An internet date-time with fractional seconds, such as
// "2024-05-01T10:22:33.123456789+02:00": 1 to 9 fractional digits (kept to
// the millisecond), then "Z" or a numeric offset with a colon. Anything else
// gives nothing.
std::optional<QDateTime> parseInternetDateTime(const QString& text);

} // namespace talvessa
