#include "platform/Clock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<bool> pinned{false};
std::atomic<double> pinnedSeconds{0};
}  // namespace

Date Clock::now() {
    if (pinned.load()) return Date{pinnedSeconds.load()};
    using namespace std::chrono;
    auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return Date::fromUnix(double(sinceEpoch.count()) / 1e6);
}

void Clock::setForTesting(Date at) {
    pinnedSeconds.store(at.seconds);
    pinned.store(true);
}

void Clock::advanceForTesting(double seconds) {
    if (!pinned.load()) setForTesting(now());
    pinnedSeconds.store(pinnedSeconds.load() + seconds);
}

void Clock::useSystem() { pinned.store(false); }
