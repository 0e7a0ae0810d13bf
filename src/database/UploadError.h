#pragma once

#include "platform/Error.h"

#include <QString>

namespace talvessa {

// Failures of the database upload that are not the database client's own.
class UploadError : public Error {
public:
    enum class Kind {
        connectionFailed, // opening a connection failed; reason() says why
        noRecordsFound,   // the data-set file is missing
        noAnswer,         // the server did not answer within seconds()
        lockWaitTimedOut, // a lock held by another session outlasted seconds()
    };

    static UploadError connectionFailed(QString reason);
    static UploadError noRecordsFound();
    static UploadError noAnswer(qint64 seconds);
    static UploadError lockWaitTimedOut(qint64 seconds);

    Kind kind() const { return m_kind; }
    QString reason() const { return m_reason; }
    qint64 seconds() const { return m_seconds; }
    QString errorDescription() const override;

private:
    UploadError(Kind kind, QString reason, qint64 seconds = 0);

    Kind m_kind;
    QString m_reason;
    qint64 m_seconds;
};

} // namespace talvessa
