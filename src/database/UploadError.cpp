#include "database/UploadError.h"

namespace talvessa {

namespace {

QString secondsText(qint64 seconds)
{
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

} // namespace

UploadError::UploadError(Kind kind, QString reason, qint64 seconds)
    : m_kind(kind)
    , m_reason(std::move(reason))
    , m_seconds(seconds)
{}

UploadError UploadError::connectionFailed(QString reason)
{
    return UploadError(Kind::connectionFailed, std::move(reason));
}

UploadError UploadError::noRecordsFound()
{
    return UploadError(Kind::noRecordsFound, QString());
}

UploadError UploadError::noAnswer(qint64 seconds)
{
    return UploadError(Kind::noAnswer, QString(), seconds);
}

UploadError UploadError::lockWaitTimedOut(qint64 seconds)
{
    return UploadError(Kind::lockWaitTimedOut, QString(), seconds);
}

QString UploadError::errorDescription() const
{
    switch (m_kind) {
    case Kind::connectionFailed:
        return QStringLiteral("Failed to connect to MySQL: ") + m_reason;
    case Kind::noRecordsFound:
        return QStringLiteral("No records found in the JSON file.");
    case Kind::noAnswer:
        return QStringLiteral("The database server did not answer within ")
               + secondsText(m_seconds);
    case Kind::lockWaitTimedOut:
        return QStringLiteral("Gave up after waiting %1 for a lock held by another database "
                              "session")
            .arg(secondsText(m_seconds));
    }
    return QString();
}

} // namespace talvessa
