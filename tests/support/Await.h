#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "support/Slowdown.h"

// QCoro::waitFor for values without a default (Result<T> among them), which
// QCoro::waitFor cannot hold.
template <typename T>
T awaitValue(QCoro::Task<T> task) {
    std::optional<T> value;
    QCoro::waitFor([&]() -> QCoro::Task<> { value.emplace(co_await std::move(task)); }());
    return std::move(*value);
}

// Runs the event loop for that long.
inline void runFor(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop until done, or the time is up; whether it is done.
inline bool runUntil(const std::function<bool()>& done, int milliseconds = 10'000 * slowdown) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}
