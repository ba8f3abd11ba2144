// From the stage's slide change to the "slide" request at the service: the
// real watcher with its 0.25 s poll and the real service client.

#include "support/StageSetup.h"
#include "support/TempHome.h"
#include "support/WatcherHarness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void SlideChangeToRequest(benchmark::State& state) {
    const int changes = 50;
    std::vector<double> delays;
    for (auto _ : state) {
        TempHome home;
        WatcherHarness h;
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", changes + 1)).play("keynote", "Talk.key");
        h.start(Watcher::Start::withTimers);
        auto slideCalls = [&] { return h.service.requests(WatcherHarness::callPath("slide")); };
        auto waitFor = [&](qsizetype count) {
            QDeadlineTimer deadline(std::chrono::seconds(10));
            while (slideCalls().size() < count && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                QThread::usleep(100);
            }
        };
        waitFor(2);  // the new show's slide, deck and slide
        h.settle();
        for (int n = 2; n <= changes + 1; ++n) {
            const qsizetype before = slideCalls().size();
            // Changes fall at every moment of the poll's period, as a speaker's do.
            QThread::usleep(unsigned(n * 53 % 250) * 1000);
            const auto changedAt = Clock::now();
            h.stage.goTo("keynote", n);
            waitFor(before + 1);
            const auto arrived = slideCalls().value(before).receivedAt;
            delays.push_back(std::chrono::duration<double, std::milli>(arrived - changedAt).count());
        }
        h.settle();
    }
    std::sort(delays.begin(), delays.end());
    auto percentile = [&](double p) { return delays[std::min(delays.size() - 1, size_t(p * double(delays.size())))]; };
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["max_ms"] = delays.back();
}

}  // namespace

BENCHMARK(SlideChangeToRequest)->Iterations(1)->Unit(benchmark::kMillisecond);
