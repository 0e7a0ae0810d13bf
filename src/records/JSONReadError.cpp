/*
 * Builds the text shown to the user for each kind of read error from the stored line number and
 * message.
 */
#include "records/JSONReadError.h"

namespace talvessa {

QString JSONReadError::errorDescription() const
{
    switch (kind()) {
    case Kind::parseError:
        return QStringLiteral("Failed to parse line %1: %2").arg(line()).arg(message());
    case Kind::invalidEncoding:
        return QStringLiteral("The file could not be read. Please ensure it's a valid UTF-8 "
                              "encoded JSON file.")
               + (line() > 0 ? QStringLiteral(" Line %1 is not valid UTF-8.").arg(line())
                             : QString());
    case Kind::noRecords:
        return QStringLiteral("No valid records found in the file.");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
