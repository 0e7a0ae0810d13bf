/*
 * Builds a CV record from one JSON object, reading each field through the reader that recordJson()
 * returns.
 */
#include "records/CurriculaRecord.h"

#include "records/RecordJson.h"

namespace talvessa {

CurriculaRecord CurriculaRecord::fromJson(const QJsonObject& object)
{
    const JsonReader& json = recordJson();
    // Members are filled by position and are all QString: swapping two lines here, or two members
    // in the struct, would still compile.
    return CurriculaRecord{
        json.requireString(object, QStringLiteral("name")),
        json.requireString(object, QStringLiteral("profession")),
        json.requireString(object, QStringLiteral("email")),
        json.requireString(object, QStringLiteral("summarizedText")),
        json.requireString(object, QStringLiteral("invitationMail")),
        json.requireString(object, QStringLiteral("jsonCVData")),
        json.requireString(object, QStringLiteral("filename")),
    };
}

} // namespace talvessa
