#pragma once

#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

// QCoro::waitFor for values without a default (Result<T> among them), which
// QCoro::waitFor cannot hold.
template <typename T>
T awaitValue(QCoro::Task<T> task) {
    std::optional<T> value;
    QCoro::waitFor([&]() -> QCoro::Task<> { value.emplace(co_await std::move(task)); }());
    return std::move(*value);
}
