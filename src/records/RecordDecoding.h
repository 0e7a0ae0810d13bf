#pragma once

#include "records/RecordJson.h"

#include <QString>

namespace talvessa {

// Decodes one kept data-set line as the given record type (QuestionRecord,
// CurriculaRecord or RAGRecord). Throws DecodingError on any mismatch.
// Qt's JSON parser keeps no state, so a pass needs no decoder object.
template <typename Record>
Record decodeRecordLine(const QString& line)
{
    return Record::fromJson(recordJson().parseObject(line.toUtf8()));
}

} // namespace talvessa
