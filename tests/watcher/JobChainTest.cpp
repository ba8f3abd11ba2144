/*
 * Checks that JobChain runs queued coroutine jobs strictly one after another in queue order. It
 * also checks that nothing runs inside enqueue, and that a job queued while an earlier one is
 * suspended waits its turn.
 */
#include "support/Slowdown.h"
#include "watcher/JobChain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace {

// Suspends on a single-shot timer, so each job yields to the event loop between its "starts" and
// "ends" lines.
QCoro::Task<> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

TEST(JobChain, RunsJobsOneAtATimeInTheOrderQueued) {
    QObject context;
    JobChain chain(&context);
    QStringList log;
    auto job = [&](QString name, int ms) {
        return [&log, name, ms]() -> QCoro::Task<> {
            log << name + " starts";
            co_await pause(ms);
            log << name + " ends";
        };
    };
    chain.enqueue(job("a", 30));
    chain.enqueue(job("b", 1));
    EXPECT_TRUE(log.isEmpty());  // nothing runs inside enqueue
    EXPECT_FALSE(chain.isIdle());

    QDeadlineTimer deadline(5000 * slowdown);
    bool queuedLate = false;
    // Pumps events in slices of at most 5 ms until the chain drains or the deadline, scaled by
    // slowdown, runs out.
    while (!chain.isIdle() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!queuedLate && log.contains("a starts")) {
            chain.enqueue(job("c", 1));  // queued while a runs: after b
            queuedLate = true;
        }
    }
    EXPECT_EQ(log, (QStringList{"a starts", "a ends", "b starts", "b ends", "c starts", "c ends"}));
}

}  // namespace
