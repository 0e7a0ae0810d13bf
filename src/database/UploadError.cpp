#include "database/UploadError.h"

namespace talvessa {

QString UploadError::errorDescription() const
{
    switch (kind()) {
    case Kind::connectionFailed:
        return QStringLiteral("Failed to connect to MySQL: ") + reason();
    case Kind::noRecordsFound:
        return QStringLiteral("No records found in the JSON file.");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
