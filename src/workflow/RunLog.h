#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>

namespace talvessa {

// What one run did, line by line with the time of day: its state changes,
// the database console lines and its error. Only the newest `limit` lines
// are kept; a marker says that earlier ones were dropped. Adding is cheap:
// a line is put into words only when it is read.
class RunLog {
public:
    using Clock = std::function<QDateTime()>;

    explicit RunLog(Clock clock = &QDateTime::currentDateTimeUtc, qsizetype limit = 5000);

    void clear();
    void add(const QString& text);

    // Every kept line, "hh:mm:ss.zzz  text" in local time.
    QStringList lines() const;
    // The kept lines among those added after the first `count` since the
    // last clear(): what a reader that has seen `count` lines has not.
    QStringList linesAfter(qsizetype count) const;
    // Lines added since the last clear(), kept or dropped.
    qsizetype addedLines() const { return m_dropped + m_entries.size(); }
    qsizetype droppedLines() const { return m_dropped; }
    qsizetype limit() const { return m_limit; }
    // Every line, each ending in a line feed, after the marker of dropped ones.
    QString text() const;

private:
    struct Entry {
        QDateTime time;
        QString text;
    };

    static QString line(const Entry& entry);

    Clock m_clock;
    qsizetype m_limit;
    QList<Entry> m_entries;
    qsizetype m_dropped = 0;
};

} // namespace talvessa
