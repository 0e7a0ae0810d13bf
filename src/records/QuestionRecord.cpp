/*
 * Builds the record from its single required string field, read through the shared recordJson()
 * reader.
 */
#include "records/QuestionRecord.h"

#include "records/RecordJson.h"

namespace talvessa {

QuestionRecord QuestionRecord::fromJson(const QJsonObject& object)
{
    return QuestionRecord{recordJson().requireString(object, QStringLiteral("question"))};
}

} // namespace talvessa
