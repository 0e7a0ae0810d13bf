/*
 * Supplies the one JSON reader that the record types share, set up with the error texts for
 * data-set lines.
 */
#include "records/RecordJson.h"

namespace talvessa {

const JsonReader& recordJson()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const JsonReader reader({
        .missing =
            [](const QString& key) {
                return QStringLiteral("The key \"%1\" is missing.").arg(key);
            },
        .null =
            [](const QString& key) { return QStringLiteral("\"%1\" must not be null.").arg(key); },
        .wrongType =
            [](const QString& key, const QString& expected) {
                // Both values go into one arg() call, so a key that itself contains "%2" is not
                // filled in by mistake.
                return QStringLiteral("\"%1\" must be %2.").arg(key, expected);
            },
        // The position in characters, as a user counts them.
        .invalidJson =
            [](const JsonReader::SyntaxError& error) {
                return QStringLiteral("Invalid JSON at character %1: %2.")
                    .arg(error.character)
                    .arg(error.message);
            },
        .notAnObject = [] { return QStringLiteral("The line is not a JSON object."); },
    });
    return reader;
}

} // namespace talvessa
