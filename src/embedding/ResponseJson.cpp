/*
 * Hands out one shared JSON reader whose error texts speak of the server's answer; it is built on
 * the first call and kept until the program ends.
 */
#include "embedding/ResponseJson.h"

namespace talvessa {

const JsonReader& responseJson()
{
    static const JsonReader reader({
        .missing =
            [](const QString& key) {
                return QStringLiteral("The server's answer lacks the member \"%1\".").arg(key);
            },
        .wrongType =
            [](const QString& key, const QString& expected) {
                // Both values go into one arg call, so a "%2" inside the key stays as it is.
                return QStringLiteral("In the server's answer, \"%1\" is not %2.")
                    .arg(key, expected);
            },
        .invalidJson =
            [](const JsonReader::SyntaxError& error) {
                return QStringLiteral("The server's answer is not valid JSON (%1 at byte %2).")
                    .arg(error.message)
                    .arg(error.byte);
            },
        .notAnObject = [] { return QStringLiteral("The server's answer is not a JSON object."); },
    });
    return reader;
}

} // namespace talvessa
