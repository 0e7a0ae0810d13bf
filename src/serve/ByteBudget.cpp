/*
 * Shares a byte allowance in first-come order. A refused caller joins m_line; give(), leaveLine()
 * and a successful tryTake() wake the front waiter, which must call tryTake() again, since waking
 * reserves nothing.
 */
#include "serve/ByteBudget.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace talvessa {

bool ByteBudget::tryTake(QObject* who, qint64 bytes, std::function<void()> retry)
{
    std::erase_if(m_line, [](const Waiter& waiter) { return waiter.who.isNull(); });
    const bool first = m_line.empty() || m_line.front().who == who;
    // With nothing held, a request over the whole capacity is still let in; otherwise it could
    // never run. A caller that would fit but is not first waits as well.
    if (first && (m_held == 0 || m_held + bytes <= m_capacity)) {
        if (!m_line.empty())
            m_line.pop_front();
        m_held += bytes;
        wakeFirst(); // the next in line may fit too
        return true;
    }
    // A woken waiter that still does not fit keeps its place and its first retry.
    const bool waiting = std::any_of(m_line.begin(), m_line.end(),
                                     [who](const Waiter& waiter) { return waiter.who == who; });
    if (!waiting)
        m_line.push_back({who, std::move(retry)});
    return false;
}

void ByteBudget::give(qint64 bytes)
{
    m_held -= bytes;
    Q_ASSERT(m_held >= 0);
    wakeFirst();
}

void ByteBudget::leaveLine(QObject* who)
{
    const bool wasFirst = !m_line.empty() && m_line.front().who == who;
    std::erase_if(m_line,
                  [who](const Waiter& waiter) { return waiter.who.isNull() || waiter.who == who; });
    if (wasFirst)
        wakeFirst();
}

void ByteBudget::wakeFirst()
{
    while (!m_line.empty() && m_line.front().who.isNull())
        m_line.pop_front();
    if (m_line.empty())
        return;
    // Later, from the event loop: the caller may be in the middle of its own
    // bookkeeping.
    QMetaObject::invokeMethod(m_line.front().who.data(), m_line.front().retry,
                              Qt::QueuedConnection);
}

} // namespace talvessa
