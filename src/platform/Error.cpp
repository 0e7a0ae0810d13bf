/*
 * Turns exceptions into text, preferring an Error's own description to what().
 */
#include "platform/Error.h"

namespace talvessa {

const char* Error::what() const noexcept
{
    // Kept in the member because the returned pointer must outlive this call; the next call
    // replaces it.
    try {
        m_what = errorDescription().toUtf8();
    } catch (...) {
        return "error";
    }
    return m_what.constData();
}

QString describeError(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->errorDescription();
    return QString::fromUtf8(error.what());
}

QString describeError(const std::exception_ptr& error)
{
    // Rethrowing is how the pointer's exception is reached; null skips it.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

} // namespace talvessa
