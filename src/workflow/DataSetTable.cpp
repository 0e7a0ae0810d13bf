/*
 * Maps each data-set type to its table name and the column definitions that go with it. The longer
 * definitions are written as a list, one column per entry, and joined with line breaks into a
 * single string.
 */
#include "workflow/DataSetTable.h"

#include <QStringList>

namespace talvessa {

DataSetTable dataSetTable(DemoType type)
{
    switch (type) {
    case DemoType::quora:
        return {QStringLiteral("quora"), QStringLiteral("question TEXT, vector VECTOR(768,F32)")};
    case DemoType::curricula:
        // The join adds only line breaks, so each entry brings its own comma and the last one must
        // have none: the text starts "name TEXT,", goes on with "profession TEXT," on the next
        // line and ends in "file MEDIUMBLOB".
        return {QStringLiteral("curriculums2"),
                QStringList{
                    QStringLiteral("name TEXT,"), QStringLiteral("profession TEXT,"),
                    QStringLiteral("email TEXT,"), QStringLiteral("summarizedText TEXT,"),
                    QStringLiteral("invitationMail TEXT,"), QStringLiteral("jsonCVData JSON,"),
                    QStringLiteral("vector VECTOR(768,F32),"), QStringLiteral("file MEDIUMBLOB")}
                    .join(u'\n')};
    case DemoType::rag:
        return {QStringLiteral("rag2"),
                QStringList{
                    QStringLiteral("chapter INT,"), QStringLiteral("chunk INT,"),
                    QStringLiteral("schunk INT,"), QStringLiteral("language INT,"),
                    QStringLiteral("chunkText TEXT,"), QStringLiteral("vector VECTOR(768,F32),"),
                    QStringLiteral("schunkText TEXT,"), QStringLiteral("vector2 VECTOR(768,F32)")}
                    .join(u'\n')};
    }
    // Reaching this is undefined behaviour, so a new DemoType needs its own case above.
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
