#include "records/JSONReadError.h"

namespace talvessa {

JSONReadError::JSONReadError(Kind kind, qint64 line, QString message)
    : m_kind(kind)
    , m_line(line)
    , m_message(std::move(message))
{}

JSONReadError JSONReadError::parseError(qint64 line, QString message)
{
    return JSONReadError(Kind::parseError, line, std::move(message));
}

JSONReadError JSONReadError::invalidEncoding()
{
    return JSONReadError(Kind::invalidEncoding, 0, {});
}

JSONReadError JSONReadError::noRecords()
{
    return JSONReadError(Kind::noRecords, 0, {});
}

QString JSONReadError::errorDescription() const
{
    switch (m_kind) {
    case Kind::parseError:
        return QStringLiteral("Failed to parse line %1: %2").arg(m_line).arg(m_message);
    case Kind::invalidEncoding:
        return QStringLiteral(
            "The file could not be read. Please ensure it's a valid UTF-8 encoded JSON file.");
    case Kind::noRecords:
        return QStringLiteral("No valid records found in the file.");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
