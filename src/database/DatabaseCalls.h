#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace talvessa {

// The calls an uploader gives its worker thread, as the threads that may
// have to abandon one see them. The worker blocks inside the client library,
// so only another thread can cut a call short, and it must not wait for the
// worker to do so. Each call gets a ticket when it is issued; the worker runs
// the calls in ticket order, one at a time.
//
// Abandoning a call that has not started makes it fail as it starts.
// Abandoning a running call marks it; dropping it then shuts its socket down
// and wakes the client library's waits, so the call returns at once and its
// connection is lost (the next use connects afresh).
class DatabaseCalls {
public:
    DatabaseCalls();
    ~DatabaseCalls();
    DatabaseCalls(const DatabaseCalls&) = delete;
    DatabaseCalls& operator=(const DatabaseCalls&) = delete;

    // A ticket for the next call.
    quint64 issue();

    // On the worker: the call with `ticket` runs while this lives. Throws
    // CancelledError when the call was abandoned before it started.
    class Running {
    public:
        Running(DatabaseCalls& calls, quint64 ticket);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        // Whether the call was abandoned while it ran.
        bool abandoned() const;

    private:
        friend class DatabaseCalls;
        DatabaseCalls& m_calls;
        Running* m_outer;
    };

    // On the worker, inside a running call; outside one they do nothing.
    // The socket the client library waits on, while connecting as well.
    static void watchSocket(int socket);
    // The connection a statement is about to run on.
    static void watchConnection(int socket, quint64 connectionId);
    // The client closed the socket it was using (a second connection attempt follows).
    static void forgetSocket();
    // Becomes readable when the running call is dropped; -1 outside a call.
    static int wakeDescriptor();
    // Whether the running call was abandoned; false outside a call. A call of
    // several statements stops starting new ones once it is.
    static bool currentCallAbandoned();

    // From any thread.
    struct Abandoned {
        bool running = false; // the call runs now (else it ended, or fails as it starts)
        quint64 connectionId =
            0; // the server's id of its statement's connection, 0 while connecting
    };
    Abandoned abandon(quint64 ticket);
    // False when the call still runs after `limit`.
    bool waitUntilEnded(quint64 ticket, std::chrono::milliseconds limit);
    // Cuts the call short if it still runs.
    void drop(quint64 ticket);

private:
    void watchLocked(int socket);
    void closeCopyLocked();

    std::mutex m_mutex;
    std::condition_variable m_ended;
    quint64 m_nextTicket = 1;
    quint64 m_lastStarted = 0;
    quint64 m_running = 0;
    std::set<quint64> m_abandonedBeforeStart;
    bool m_runningAbandoned = false;
    bool m_dropped = false;
    quint64 m_connectionId = 0;
    // The client's descriptor and a duplicate of our own: shutting the
    // duplicate down reaches the same socket, and a duplicate cannot be
    // closed and reused behind our back while we hold it.
    int m_watchedSocket = -1;
    int m_socketCopy = -1;
    int m_wake = -1;
};

} // namespace talvessa
