#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

namespace {
std::atomic<bool> pinned{false};
std::atomic<double> pinnedSeconds{0};
std::atomic<double> pinnedSteady{0};
// Added to the system's steady clock, so that it goes on from where a pinned one stopped.
std::atomic<double> steadyOffset{0};

// The steady clock while nothing pins it.
double systemSteady() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count() + steadyOffset.load();
}

// Timers made while the clock is pinned; main thread only.
struct Moved {
    QPointer<QObject> owner;
    double due;
    double every;  // 0: once
    std::function<void()> fire;
};
std::vector<Moved>& moved() {
    static std::vector<Moved> timers;
    return timers;
}

// Each timer that the clock has passed fires once; a repeating one keeps its
// beat from when it was made.
void fireDue() {
    const double now = pinnedSeconds.load();
    std::vector<std::function<void()>> due;
    auto& timers = moved();
    for (auto timer = timers.begin(); timer != timers.end();) {
        if (!timer->owner) {
            timer = timers.erase(timer);
            continue;
        }
        if (timer->due > now) {
            ++timer;
            continue;
        }
        due.push_back(timer->fire);
        if (timer->every > 0) {
            timer->due += timer->every * (std::floor((now - timer->due) / timer->every) + 1);
            ++timer;
        } else {
            timer = timers.erase(timer);
        }
    }
    for (const auto& fire : due) fire();
}

void schedule(QObject* owner, double seconds, double every, std::function<void()> fire) {
    if (pinned.load()) {
        moved().push_back({owner, pinnedSeconds.load() + seconds, every, std::move(fire)});
        return;
    }
    const auto interval = std::chrono::milliseconds(std::llround(seconds * 1000));
    if (every == 0) {
        QTimer::singleShot(interval, owner, std::move(fire));
        return;
    }
    auto* timer = new QTimer(owner);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(fire));
    timer->start();
}
}  // namespace

Date Clock::now() {
    if (pinned.load()) return Date{pinnedSeconds.load()};
    using namespace std::chrono;
    auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return Date::fromUnix(double(sinceEpoch.count()) / 1e6);
}

double Clock::steady() { return pinned.load() ? pinnedSteady.load() : systemSteady(); }

void Clock::after(QObject* owner, double seconds, std::function<void()> fire) {
    schedule(owner, seconds, 0, std::move(fire));
}

void Clock::every(QObject* owner, double seconds, std::function<void()> fire) {
    schedule(owner, seconds, seconds, std::move(fire));
}

void Clock::setForTesting(Date at) {
    // From the next whole second, as a test's pinned wall clock: steps such as
    // 0.25 s then add up exactly, and a wait of 300 s is over after 300 s of them.
    if (!pinned.load()) pinnedSteady.store(std::ceil(systemSteady()));
    pinnedSeconds.store(at.seconds);
    pinned.store(true);
    fireDue();
}

void Clock::advanceForTesting(double seconds) {
    if (!pinned.load()) setForTesting(now());
    pinnedSeconds.store(pinnedSeconds.load() + seconds);
    pinnedSteady.store(pinnedSteady.load() + seconds);
    fireDue();
}

void Clock::useSystem() {
    if (pinned.load()) steadyOffset.store(steadyOffset.load() + pinnedSteady.load() - systemSteady());
    pinned.store(false);
    moved().clear();
}
