/*
 * Drains a queue of coroutine jobs one after another, starting from the event loop on the first
 * enqueue.
 */
#include "watcher/JobChain.h"

#include <QTimer>

void JobChain::enqueue(Job job) {
    jobs.push_back(std::move(job));
    if (running) return;
    running = true;
    QTimer::singleShot(0, context, [this] { run(); });
}

QCoro::Task<> JobChain::run() {
    while (!jobs.empty()) {
        Job job = std::move(jobs.front());
        jobs.pop_front();
        co_await job();
    }
    running = false;
}
