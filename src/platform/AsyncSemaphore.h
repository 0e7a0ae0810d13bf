#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <map>
#include <memory>

namespace talvessa {

// Lets at most `count` holders through at once. The others wait, suspended
// rather than blocking the thread, and a place that comes free goes to the
// waiter with the lowest rank (among equal ranks, the one that asked first),
// resumed from the event loop. Main thread only.
//
// Copies share one count; a waiter or permit keeps that count alive.
class AsyncSemaphore {
    struct State;

public:
    // Holds one place until it goes.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept = default;
        Permit& operator=(Permit&& other) noexcept;
        ~Permit();
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;

    private:
        friend class AsyncSemaphore;
        explicit Permit(std::shared_ptr<State> state);
        void release();

        std::shared_ptr<State> m_state;
    };

    explicit AsyncSemaphore(int count);

    // A permit, at once when a place is free, else once one is handed on.
    QCoro::Task<Permit> acquire(qint64 rank = 0) const;

    // Places free now.
    int available() const;

private:
    std::shared_ptr<State> m_state;
};

} // namespace talvessa
