/*
 * Turns a test's kind and stored text into the line shown to the user.
 */
#include "workflow/ConnectionTestResult.h"

namespace talvessa {

QString ConnectionTestResult::text() const
{
    if (m_kind == Kind::success && m_text.isEmpty())
        return QStringLiteral("Connected successfully");
    // The note "with TLS" gives "Connected successfully; with TLS".
    if (m_kind == Kind::success)
        return QStringLiteral("Connected successfully; ") + m_text;
    return m_text;
}

} // namespace talvessa
