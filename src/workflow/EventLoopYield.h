#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace talvessa {

// co_await yieldToEventLoop() resumes the coroutine from a queued call on the
// main thread. Queued calls run in order, so everything queued before the
// yield (progress updates) has been applied when the coroutine goes on.
struct EventLoopYield {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

inline EventLoopYield yieldToEventLoop()
{
    return {};
}

} // namespace talvessa
