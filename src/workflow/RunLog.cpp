/*
 * Keeps a bounded list of timed lines and counts those that fell off its front; that count turns
 * positions since the last clear() into list indexes.
 */
#include "workflow/RunLog.h"

namespace talvessa {

// A limit of zero or less becomes 1, so the newest line is kept.
RunLog::RunLog(Clock clock, qsizetype limit)
    : m_clock(std::move(clock))
    , m_limit(qMax<qsizetype>(1, limit))
{}

void RunLog::clear()
{
    m_entries.clear();
    m_dropped = 0;
}

void RunLog::add(const QString& text)
{
    m_entries.append({m_clock(), text});
    if (m_entries.size() > m_limit) {
        m_entries.removeFirst();
        ++m_dropped;
    }
}

QString RunLog::line(const Entry& entry)
{
    return entry.time.toLocalTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral("  ")
           + entry.text;
}

QStringList RunLog::lines() const
{
    return linesAfter(0);
}

QStringList RunLog::linesAfter(qsizetype count) const
{
    QStringList lines;
    const qsizetype first = qMax<qsizetype>(0, count - m_dropped);
    lines.reserve(qMax<qsizetype>(0, m_entries.size() - first));
    for (qsizetype i = first; i < m_entries.size(); ++i)
        lines.append(line(m_entries[i]));
    return lines;
}

QString RunLog::text() const
{
    QString text;
    if (m_dropped > 0)
        text += QStringLiteral("(%1 earlier lines not kept)\n").arg(m_dropped);
    for (const Entry& entry : m_entries)
        text += line(entry) + u'\n';
    return text;
}

} // namespace talvessa
