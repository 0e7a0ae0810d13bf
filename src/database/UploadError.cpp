#include "database/UploadError.h"

namespace talvessa {

UploadError::UploadError(Kind kind, QString reason)
    : m_kind(kind)
    , m_reason(std::move(reason))
{}

UploadError UploadError::connectionFailed(QString reason)
{
    return UploadError(Kind::connectionFailed, std::move(reason));
}

UploadError UploadError::noRecordsFound()
{
    return UploadError(Kind::noRecordsFound, QString());
}

QString UploadError::errorDescription() const
{
    switch (m_kind) {
    case Kind::connectionFailed:
        return QStringLiteral("Failed to connect to MySQL: ") + m_reason;
    case Kind::noRecordsFound:
        return QStringLiteral("No records found in the JSON file.");
    }
    return QString();
}

} // namespace talvessa
