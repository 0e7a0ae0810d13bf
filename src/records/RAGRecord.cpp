/*
 * Forms a chunk's identifier and decodes the chunk from a JSON object in which all six fields are
 * required.
 */
#include "records/RAGRecord.h"

#include "records/RecordJson.h"

namespace talvessa {

QString RAGRecord::id() const
{
    return QStringLiteral("%1-%2-%3").arg(chapter).arg(chunk).arg(schunk);
}

RAGRecord RAGRecord::fromJson(const QJsonObject& object)
{
    const JsonReader& json = recordJson();
    // The values follow the member order of RAGRecord; two swapped integers would still compile.
    // They are read in this order, so the first bad field is the one reported.
    return RAGRecord{
        json.requireInt64(object, QStringLiteral("chapter")),
        json.requireInt64(object, QStringLiteral("chunk")),
        json.requireString(object, QStringLiteral("chunkText")),
        json.requireInt64(object, QStringLiteral("language")),
        json.requireInt64(object, QStringLiteral("schunk")),
        json.requireString(object, QStringLiteral("schunkText")),
    };
}

} // namespace talvessa
