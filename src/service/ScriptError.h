#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

// The failure of a script run, and of a slide call: a sentence that can be shown
// and logged, and the AppleScript error number when there is one.
struct ScriptError {
    QString message;
    std::optional<int> number;
    // A slide call's fault that passes (no answer, a time-out, a 5xx or 429):
    // the same call may be taken later. A refusal is not.
    bool passing = false;
    // A slide call's that got no answer at all: the service is out of reach.
    bool unanswered = false;
    // A slide call's that went out whole and had no answer in time: the service
    // may still be working on it.
    bool cut = false;
    // A slide call's that its caller stopped before it went out whole.
    bool stopped = false;
    // A slide call's: how many seconds the service asked to be left alone
    // (the Retry-After of a 429 or 503).
    std::optional<double> retryAfter = std::nullopt;

    bool operator==(const ScriptError&) const = default;
};

// Success with a value, or failure with a ScriptError.
template <typename T>
class Result {
public:
    Result(T value) : outcome(std::move(value)) {}
    Result(ScriptError error) : outcome(std::move(error)) {}

    bool ok() const { return outcome.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(outcome); }
    T& value() { return std::get<0>(outcome); }
    const ScriptError& error() const { return std::get<1>(outcome); }

private:
    std::variant<T, ScriptError> outcome;
};
