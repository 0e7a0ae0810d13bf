/*
 * Turns an upload failure into the sentence a user reads, chosen by the error's kind and filled in
 * with the reason or the seconds it carries.
 */
#include "database/UploadError.h"

namespace talvessa {

namespace {

QString secondsText(qint64 seconds)
{
    // 1 gives "1 second", while 0 and 30 give "0 seconds" and "30 seconds".
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

} // namespace

QString UploadError::errorDescription() const
{
    switch (kind()) {
    case Kind::connectionFailed:
        return QStringLiteral("Failed to connect to MySQL: ") + reason();
    case Kind::noRecordsFound:
        // The designed sentence first, then which file is missing where.
        return reason().isEmpty()
                   ? QStringLiteral("No records found in the JSON file.")
                   : QStringLiteral("No records found in the JSON file. ") + reason();
    case Kind::noAnswer:
        return QStringLiteral("The database server did not answer within ")
               + secondsText(seconds());
    case Kind::lockWaitTimedOut:
        return QStringLiteral("Gave up after waiting %1 for a lock held by another database "
                              "session")
            .arg(secondsText(seconds()));
    case Kind::tableBusy:
        return QStringLiteral("Another upload into %1 is under way; try again once it has ended.")
            .arg(reason());
    case Kind::resumeRefused:
        return QStringLiteral("Cannot resume: ") + reason();
    }
    // The switch has no default, so a compiler can warn about a new kind without a case. Getting
    // here in a release build is undefined behaviour.
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
