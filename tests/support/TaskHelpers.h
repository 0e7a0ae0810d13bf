#pragma once

#include "platform/Error.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace talvessa::test {

// The thrown error as type E, or nothing when it is of another type.
template <typename E>
std::optional<E> errorAs(std::exception_ptr error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& typed) {
        return typed;
    } catch (...) {
    }
    return std::nullopt;
}

// How a task ended: its value, or the exception it threw.
template <typename T>
struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;

    bool succeeded() const { return !error; }
    // describeError of the exception, empty after success.
    QString errorText() const { return error ? describeError(error) : QString(); }
    template <typename E>
    std::optional<E> errorAs() const
    {
        return test::errorAs<E>(error);
    }
};

// A task that never throws: it ends with the outcome of `task`. Start it,
// keep it, and collect it later with runTask.
template <typename T>
QCoro::Task<TaskOutcome<T>> captureOutcome(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await task);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Runs `task` to its end in a nested event loop and returns its value or
// rethrows its error. (QCoro::waitFor of QCoro 0.8 never returns when the
// task throws.) A task still running after `limit` aborts the test program,
// since its frame refers to this function's locals.
template <typename T>
T runTask(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    auto runner = [&](QCoro::Task<T> running) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await running;
            else
                value.emplace(co_await running);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    const QCoro::Task<void> watcher = runner(std::move(task));
    if (!done) {
        QTimer::singleShot(limit, &loop, [] { qFatal("task did not finish in time"); });
        loop.exec();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Runs `task` to its end and reports how it ended.
template <typename T>
TaskOutcome<T> outcomeOf(QCoro::Task<T>&& task,
                         std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    return runTask(captureOutcome(std::move(task)), limit);
}

// Runs `task` to its end and returns what it threw, or null when it succeeded.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task)
{
    return outcomeOf(std::move(task)).error;
}

} // namespace talvessa::test
