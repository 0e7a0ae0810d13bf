/*
 * Keeps the platform's description and error number together with the failure's kind.
 */
#include "platform/PlatformError.h"

namespace talvessa {

PlatformError::PlatformError(Kind kind, QString description, int code)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_code(code)
{}

} // namespace talvessa
