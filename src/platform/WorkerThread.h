#pragma once

#include <QAbstractEventDispatcher>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace talvessa {

// One thread of its own on which jobs run one at a time, in the order they
// were given, while coroutines on the calling thread await their results
// without blocking it. A job's exception reaches the awaiting coroutine with
// its own type. Stopping lets the jobs already given end, runs one last job
// and joins the thread; jobs given afterwards fail.
//
// Whoever awaits a job keeps alive what the job's result is used with; the
// job itself holds only what it captured.
class WorkerThread {
public:
    // `stoppedError` makes the error a job given after the stop fails with.
    explicit WorkerThread(std::function<std::exception_ptr()> stoppedError);
    // Waits for the jobs already given and joins the thread, blocking.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool isStopped() const { return !m_pool; }

    // Runs job() on the thread.
    //
    // Not a coroutine itself, so the job never becomes part of a coroutine
    // frame: it goes to the thread, and only its outcome is awaited. Name the
    // job before `co_await run(job)` (g++ 12, see CONTRIBUTING.md).
    // The job must be copyable.
    template <typename Job>
    auto run(Job job) -> QCoro::Task<std::invoke_result_t<Job&>>
    {
        using Result = std::invoke_result_t<Job&>;
        using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;

        auto handoff = std::make_shared<Handoff<Stored>>();
        if (!m_pool) {
            Outcome<Stored> refused;
            refused.error = m_stoppedError();
            handoff->deliver(std::move(refused));
            return awaitOutcome<Result>(std::move(handoff));
        }
        // Exceptions come back as values so that their own types survive.
        m_pool->start([job = std::move(job), handoff]() mutable {
            Outcome<Stored> outcome;
            try {
                if constexpr (std::is_void_v<Result>) {
                    job();
                    outcome.value.emplace();
                } else {
                    outcome.value = job();
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            handoff->deliver(std::move(outcome));
        });
        return awaitOutcome<Result>(std::move(handoff));
    }

    // Runs `last` after the jobs already given, then ends the thread; the
    // caller awaits the end without blocking. Once stopped, this does nothing.
    // `last` must not throw.
    template <typename Job>
    QCoro::Task<void> stop(Job last)
    {
        if (!m_pool)
            return nothingToStop();
        QFuture<void> ended = QtConcurrent::run(m_pool.get(), std::move(last));
        // The coroutine owns the pool from here on: it never touches this
        // object, which may be gone before the last job ends.
        return joinAfter(std::move(ended), std::move(m_pool));
    }

    // As stop(), blocking the calling thread until the thread has ended.
    // Never call it from a job.
    template <typename Job>
    void stopAndWait(Job last)
    {
        if (!m_pool)
            return;
        m_pool->start(std::move(last));
        m_pool->waitForDone();
        m_pool.reset();
    }

private:
    template <typename Value>
    struct Outcome {
        std::optional<Value> value;
        std::exception_ptr error;
    };

    // Carries a job's outcome to the coroutine awaiting it: one queued call
    // to the awaiting thread resumes it, fewer wake-ups than a future's.
    template <typename Value>
    struct Handoff {
        QMutex mutex;
        std::optional<Outcome<Value>> outcome;
        std::coroutine_handle<> waiting;
        QPointer<QObject> resumeOn; // the awaiting thread's event dispatcher

        void deliver(Outcome<Value> delivered)
        {
            std::coroutine_handle<> resume;
            QPointer<QObject> context;
            {
                const QMutexLocker lock(&mutex);
                outcome = std::move(delivered);
                resume = std::exchange(waiting, {});
                context = resumeOn;
            }
            if (resume && context)
                QMetaObject::invokeMethod(
                    context.data(), [resume] { resume.resume(); }, Qt::QueuedConnection);
        }
    };

    template <typename Value>
    struct HandoffAwaiter {
        std::shared_ptr<Handoff<Value>> handoff;

        bool await_ready() const
        {
            const QMutexLocker lock(&handoff->mutex);
            return handoff->outcome.has_value();
        }
        bool await_suspend(std::coroutine_handle<> awaiting)
        {
            const QMutexLocker lock(&handoff->mutex);
            if (handoff->outcome)
                return false;
            handoff->waiting = awaiting;
            handoff->resumeOn = QAbstractEventDispatcher::instance();
            return true;
        }
        Outcome<Value> await_resume()
        {
            const QMutexLocker lock(&handoff->mutex);
            return std::move(*handoff->outcome);
        }
    };

    template <typename Result, typename Stored>
    static QCoro::Task<Result> awaitOutcome(std::shared_ptr<Handoff<Stored>> handoff)
    {
        HandoffAwaiter<Stored> awaiter{std::move(handoff)};
        Outcome<Stored> outcome = co_await awaiter;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<Result>)
            co_return std::move(*outcome.value);
    }

    static QCoro::Task<void> nothingToStop();
    static QCoro::Task<void> joinAfter(QFuture<void> ended, std::unique_ptr<QThreadPool> pool);

    std::function<std::exception_ptr()> m_stoppedError;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace talvessa
