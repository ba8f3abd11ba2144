#pragma once

#include "platform/Date.h"

#include <functional>
#include <limits>
#include <optional>

class QObject;

// The one source of "now". Tests pin it and move it instead of sleeping.
namespace Clock {
Date now();

// Seconds on a clock that moves only as time passes: a step of the wall clock,
// or the machine waking from sleep, does not move it. For time limits and
// waits; its zero means nothing. Any thread.
double steady();
// A moment on the steady clock before any other: a wait that starts here is over.
inline constexpr double longAgo = -std::numeric_limits<double>::infinity();

// Runs `fire` on the main thread `seconds` from now, once or every `seconds`,
// for as long as `owner` lives. A timer made while the clock is pinned fires
// only as the clock is moved past it.
void after(QObject* owner, double seconds, std::function<void()> fire);
void every(QObject* owner, double seconds, std::function<void()> fire);

// Pinning stops both clocks. Setting the pinned time again is a step of the
// wall clock alone; advancing moves both, as time passing does.
void setForTesting(Date at);
void advanceForTesting(double seconds);
void useSystem();
}  // namespace Clock
