#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

// QCoro::waitFor never returns when the task fails after suspending (its nested loop is only
// quit on success), so the failure is caught inside a coroutine and rethrown out here.
template <class T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> settle(QCoro::Task<T> task)
{
    try {
        co_return std::pair<std::optional<T>, std::exception_ptr>{co_await std::move(task), nullptr};
    } catch (...) {
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
}

// Runs the task in a nested event loop: its result, or its failure rethrown.
template <class T>
T runToEnd(QCoro::Task<T> task)
{
    auto [value, failure] = QCoro::waitFor(settle(std::move(task)));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}
