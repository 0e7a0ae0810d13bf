#include "workflow/ConnectionTestResult.h"

namespace talvessa {

QString ConnectionTestResult::text() const
{
    if (m_kind == Kind::success)
        return QStringLiteral("Connected successfully");
    return m_text;
}

} // namespace talvessa
