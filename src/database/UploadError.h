#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class UploadErrorKind {
    connectionFailed, // opening a connection failed; reason() says why
    noRecordsFound,   // the data-set file is missing; reason() says which, where
    noAnswer,         // the server did not answer within seconds()
    lockWaitTimedOut, // a lock held by another session outlasted seconds()
    tableBusy,        // another upload into the table reason() names is under way
    resumeRefused,    // the table cannot be continued; reason() says why
};

struct UploadErrorPayload {
    QString reason;
    qint64 seconds = 0;
};

// Failures of the database upload that are not the database client's own.
class UploadError : public ComponentError<UploadErrorKind, UploadErrorPayload> {
public:
    static UploadError connectionFailed(QString reason)
    {
        return UploadError(Kind::connectionFailed, {.reason = std::move(reason), .seconds = 0});
    }
    // `missingFile` says which file is missing where, when known.
    static UploadError noRecordsFound(QString missingFile = {})
    {
        return UploadError(Kind::noRecordsFound, {.reason = std::move(missingFile), .seconds = 0});
    }
    static UploadError noAnswer(qint64 seconds)
    {
        return UploadError(Kind::noAnswer, {.reason = {}, .seconds = seconds});
    }
    static UploadError lockWaitTimedOut(qint64 seconds)
    {
        return UploadError(Kind::lockWaitTimedOut, {.reason = {}, .seconds = seconds});
    }

    // `table` as the user reads it: database.table.
    static UploadError tableBusy(QString table)
    {
        return UploadError(Kind::tableBusy, {.reason = std::move(table), .seconds = 0});
    }

    // `why` is a whole sentence that names the difference.
    static UploadError resumeRefused(QString why)
    {
        return UploadError(Kind::resumeRefused, {.reason = std::move(why), .seconds = 0});
    }

    QString reason() const { return payload().reason; }
    qint64 seconds() const { return payload().seconds; }
    QString errorDescription() const override;

private:
    using ComponentError::ComponentError;
};

} // namespace talvessa
