/*
 * Keeps track of the call running on the worker and of its socket, so that other threads can mark
 * it, wait for its end or break it off. A ticket from issue goes to a Running, which the static
 * functions find through the thread-local currentCall; abandon, waitUntilEnded and drop take the
 * same ticket from outside. m_mutex guards the fields that change after construction.
 */
#include "database/DatabaseCalls.h"

#include "platform/CancellationToken.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace talvessa {

namespace {

// The call running on this thread, if any.
thread_local DatabaseCalls::Running* currentCall = nullptr;

// A socket that cannot be examined counts as a different one, which makes watchLocked take a fresh
// duplicate.
bool sameSocket(int first, int second)
{
    struct stat a = {};
    struct stat b = {};
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}

} // namespace

// Non-blocking, so that the read in ~Running returns at once when no drop has written to it.
DatabaseCalls::DatabaseCalls()
    : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{}

DatabaseCalls::~DatabaseCalls()
{
    closeCopyLocked();
    if (m_wake >= 0)
        ::close(m_wake);
}

// Tickets start at 1, which leaves 0 in m_running to mean that no call runs.
quint64 DatabaseCalls::issue()
{
    const std::lock_guard lock(m_mutex);
    return m_nextTicket++;
}

DatabaseCalls::Running::Running(DatabaseCalls& calls, quint64 ticket)
    : m_calls(calls)
    , m_outer(currentCall)
{
    {
        const std::lock_guard lock(calls.m_mutex);
        calls.m_lastStarted = ticket;
        // A throwing constructor never reaches its destructor, so m_running and currentCall are
        // set only after this point.
        if (calls.m_abandonedBeforeStart.erase(ticket) != 0)
            throw CancelledError();
        calls.m_running = ticket;
        calls.m_runningAbandoned = false;
        calls.m_dropped = false;
        calls.m_connectionId = 0;
    }
    currentCall = this;
}

DatabaseCalls::Running::~Running()
{
    currentCall = m_outer;
    {
        const std::lock_guard lock(m_calls.m_mutex);
        m_calls.m_running = 0;
        m_calls.m_connectionId = 0;
        m_calls.closeCopyLocked();
        // A drop may have woken the descriptor; the next call starts quiet.
        std::uint64_t count = 0;
        // With the mutex held and m_running already 0, no drop can write after this read.
        [[maybe_unused]] const ssize_t drained = ::read(m_calls.m_wake, &count, sizeof count);
    }
    m_calls.m_ended.notify_all();
}

bool DatabaseCalls::Running::abandoned() const
{
    const std::lock_guard lock(m_calls.m_mutex);
    return m_calls.m_runningAbandoned;
}

void DatabaseCalls::watchSocket(int socket)
{
    if (!currentCall || socket < 0)
        return;
    DatabaseCalls& calls = currentCall->m_calls;
    const std::lock_guard lock(calls.m_mutex);
    calls.watchLocked(socket);
}

void DatabaseCalls::watchConnection(int socket, quint64 connectionId)
{
    if (!currentCall)
        return;
    DatabaseCalls& calls = currentCall->m_calls;
    const std::lock_guard lock(calls.m_mutex);
    calls.m_connectionId = connectionId;
    if (socket >= 0)
        calls.watchLocked(socket);
}

// Our duplicate keeps the socket open in the kernel even after the client has closed its own
// descriptor, so it has to go too.
void DatabaseCalls::forgetSocket()
{
    if (!currentCall)
        return;
    DatabaseCalls& calls = currentCall->m_calls;
    const std::lock_guard lock(calls.m_mutex);
    calls.closeCopyLocked();
}

bool DatabaseCalls::currentCallAbandoned()
{
    return currentCall && currentCall->abandoned();
}

int DatabaseCalls::wakeDescriptor()
{
    return currentCall ? currentCall->m_calls.m_wake : -1;
}

void DatabaseCalls::watchLocked(int socket)
{
    // The client may close a socket and get the same number for the next
    // one: compare the sockets, not the numbers.
    if (socket == m_watchedSocket && m_socketCopy >= 0 && sameSocket(socket, m_socketCopy))
        return;
    closeCopyLocked();
    m_socketCopy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    m_watchedSocket = m_socketCopy >= 0 ? socket : -1;
    // The drop came before this socket was known, for instance between two connection attempts, so
    // it is applied now.
    if (m_dropped && m_socketCopy >= 0)
        ::shutdown(m_socketCopy, SHUT_RDWR);
}

void DatabaseCalls::closeCopyLocked()
{
    if (m_socketCopy >= 0)
        ::close(m_socketCopy);
    m_socketCopy = -1;
    m_watchedSocket = -1;
}

DatabaseCalls::Abandoned DatabaseCalls::abandon(quint64 ticket)
{
    const std::lock_guard lock(m_mutex);
    if (ticket == m_running) {
        m_runningAbandoned = true;
        return {true, m_connectionId};
    }
    // With ticket 5 running, 7 is remembered and fails as it starts, while 3 has ended and is
    // ignored, so the set gathers no stale tickets.
    if (ticket > m_lastStarted)
        m_abandonedBeforeStart.insert(ticket);
    return {};
}

// A call that has not started counts as ended here, because only m_running is compared.
bool DatabaseCalls::waitUntilEnded(quint64 ticket, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, limit, [&] { return m_running != ticket; });
}

void DatabaseCalls::drop(quint64 ticket)
{
    const std::lock_guard lock(m_mutex);
    if (ticket != m_running || m_dropped)
        return;
    m_dropped = true;
    if (m_socketCopy >= 0)
        ::shutdown(m_socketCopy, SHUT_RDWR);
    // The count stays readable until ~Running drains it, so a wait that begins after the drop ends
    // at once too.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

} // namespace talvessa
