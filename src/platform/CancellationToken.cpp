/*
 * Lets a requester stop work that runs elsewhere. Token copies and registrations share one state,
 * which a registration keeps alive even after the tokens are gone. whenCancelled files a callback
 * under a new id, and the registration erases that id when it ends.
 */
#include "platform/CancellationToken.h"

namespace talvessa {

struct CancellationToken::Registration::State {
    bool cancelled = false;
    int nextId = 1;
    std::map<int, std::function<void()>> callbacks;
};

CancellationToken::Registration::Registration(std::shared_ptr<State> state, int id)
    : m_state(std::move(state))
    , m_id(id)
{}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(other.m_id)
{}

CancellationToken::Registration& CancellationToken::Registration::operator=(
    Registration&& other) noexcept
{
    if (this != &other) {
        // The old callback must go first; once the pointer is replaced, nothing could erase it.
        if (m_state)
            m_state->callbacks.erase(m_id);
        m_state = std::move(other.m_state);
        m_id = other.m_id;
    }
    return *this;
}

CancellationToken::Registration::~Registration()
{
    // A moved-from registration holds a null pointer and so leaves the callback to its new owner.
    if (m_state)
        m_state->callbacks.erase(m_id);
}

CancellationToken::CancellationToken()
    : m_state(std::make_shared<Registration::State>())
{}

void CancellationToken::cancel() const
{
    if (m_state->cancelled)
        return;
    // Set before the callbacks run, so one that calls cancel() again returns at once instead of
    // starting a second round.
    m_state->cancelled = true;
    // A callback may end its own registration; run them from a copy.
    const auto callbacks = m_state->callbacks;
    for (const auto& [id, callback] : callbacks)
        callback();
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationToken::Registration CancellationToken::whenCancelled(
    std::function<void()> onCancel) const
{
    if (m_state->cancelled) {
        onCancel();
        return {};
    }
    const int id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(onCancel));
    return Registration(m_state, id);
}

} // namespace talvessa
