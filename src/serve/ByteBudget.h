#pragma once

#include <QPointer>
#include <QtGlobal>

#include <deque>
#include <functional>

class QObject;

namespace talvessa {

// Bytes that the connections of one server may hold in memory together.
// A request that does not fit waits in line; when bytes come back the first
// in line is asked to try again, so a large body is not passed over forever
// by smaller ones. One thread.
class ByteBudget {
public:
    explicit ByteBudget(qint64 capacity)
        : m_capacity(capacity)
    {}

    // Holds `bytes` when they fit and `who` is first in line (or the line is
    // empty). Otherwise puts `who` in line, once, and calls `retry` on
    // its thread when it may try again. Nothing held at all always fits.
    bool tryTake(QObject* who, qint64 bytes, std::function<void()> retry);
    // Holds bytes that are already in memory, fitting or not.
    void take(qint64 bytes) { m_held += bytes; }
    void give(qint64 bytes);
    // Takes `who` out of the line.
    void leaveLine(QObject* who);

    qint64 held() const { return m_held; }
    qint64 capacity() const { return m_capacity; }

private:
    struct Waiter {
        QPointer<QObject> who;
        std::function<void()> retry;
    };

    void wakeFirst();

    qint64 m_capacity;
    qint64 m_held = 0;
    std::deque<Waiter> m_line;
};

} // namespace talvessa
