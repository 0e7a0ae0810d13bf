#include "platform/AsyncSemaphore.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace talvessa {

struct AsyncSemaphore::State {
    int available = 0;
    // By rank; a multimap keeps equal ranks in the order they came.
    std::multimap<qint64, std::coroutine_handle<>> waiting;
};

namespace {

// Suspends the acquiring coroutine among the waiters.
struct Wait {
    std::multimap<qint64, std::coroutine_handle<>>* waiting;
    qint64 rank;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { waiting->emplace(rank, handle); }
    void await_resume() const noexcept {}
};

} // namespace

AsyncSemaphore::Permit::Permit(std::shared_ptr<State> state)
    : m_state(std::move(state))
{}

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

AsyncSemaphore::Permit::~Permit()
{
    release();
}

void AsyncSemaphore::Permit::release()
{
    if (!m_state)
        return;
    const std::shared_ptr<State> state = std::move(m_state);
    if (state->waiting.empty()) {
        ++state->available;
        return;
    }
    // The place goes straight to the first waiter. It resumes from the event
    // loop, not inside whatever is letting go of this permit.
    const std::coroutine_handle<> next = state->waiting.begin()->second;
    state->waiting.erase(state->waiting.begin());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

AsyncSemaphore::AsyncSemaphore(int count)
    : m_state(std::make_shared<State>())
{
    m_state->available = count;
}

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::acquire(qint64 rank) const
{
    const std::shared_ptr<State> state = m_state;
    if (state->available > 0) {
        --state->available;
        co_return Permit(state);
    }
    const Wait wait{&state->waiting, rank};
    co_await wait;
    co_return Permit(state);
}

int AsyncSemaphore::available() const
{
    return m_state->available;
}

} // namespace talvessa
