#pragma once

#include "platform/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace talvessa::test {

// How a task ended: its value, or the exception it threw.
template <typename T>
struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;

    bool succeeded() const { return !error; }
    // describeError of the exception, empty after success.
    QString errorText() const { return error ? describeError(error) : QString(); }
    // A copy of the exception as type E; nothing when it is another type or none.
    template <typename E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

namespace detail {

template <typename T>
QCoro::Task<TaskOutcome<T>> capture(QCoro::Task<T> task)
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

} // namespace detail

// Runs the task to its end in a local event loop and reports how it ended.
// (QCoro::waitFor alone never returns when the task throws.)
template <typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(detail::capture(std::move(task)));
}

} // namespace talvessa::test
