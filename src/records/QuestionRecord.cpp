#include "records/QuestionRecord.h"

#include "records/JsonFields.h"

namespace talvessa {

QuestionRecord QuestionRecord::fromJson(const QJsonObject& object)
{
    return QuestionRecord{json::requireString(object, QStringLiteral("question"))};
}

} // namespace talvessa
