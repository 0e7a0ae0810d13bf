#include "workflow/RunLog.h"

namespace talvessa {

RunLog::RunLog(Clock clock, qsizetype limit)
    : m_clock(std::move(clock))
    , m_limit(qMax<qsizetype>(1, limit))
{}

void RunLog::clear()
{
    m_lines.clear();
    m_dropped = 0;
}

QString RunLog::add(const QString& text)
{
    const QString line =
        m_clock().toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral("  ") + text;
    m_lines.append(line);
    if (m_lines.size() > m_limit) {
        m_lines.removeFirst();
        ++m_dropped;
    }
    return line;
}

QString RunLog::text() const
{
    QString text;
    if (m_dropped > 0)
        text += QStringLiteral("(%1 earlier lines not kept)\n").arg(m_dropped);
    for (const QString& line : m_lines)
        text += line + u'\n';
    return text;
}

} // namespace talvessa
