#pragma once

#include "platform/Error.h"

#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace talvessa::test {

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

// Runs `task` to its end and returns what it threw, or null when it succeeded.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task)
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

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

} // namespace talvessa::test
