#pragma once

#include <QDateTime>
#include <QStringList>

#include <functional>

namespace talvessa {

// What one run did, line by line with the time of day: its state changes,
// the database console lines and its error. Only the newest `limit` lines
// are kept; a marker says that earlier ones were dropped.
class RunLog {
public:
    using Clock = std::function<QDateTime()>;

    explicit RunLog(Clock clock = &QDateTime::currentDateTime, qsizetype limit = 5000);

    void clear();
    // Adds "hh:mm:ss.zzz  text" and returns that line.
    QString add(const QString& text);

    const QStringList& lines() const { return m_lines; }
    qsizetype droppedLines() const { return m_dropped; }
    // Every line, each ending in a line feed, after the marker of dropped ones.
    QString text() const;

private:
    Clock m_clock;
    qsizetype m_limit;
    QStringList m_lines;
    qsizetype m_dropped = 0;
};

} // namespace talvessa
