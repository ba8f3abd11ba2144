#pragma once

#include <QObject>

#include <deque>
#include <functional>

#include <qcoro/qcorotask.h>

// Runs asynchronous jobs on the main thread one at a time, in the order queued,
// each to its end. Nothing is dropped, merged or cancelled. The first job
// starts from the event loop, never inside the caller of enqueue().
class JobChain {
public:
    using Job = std::function<QCoro::Task<>()>;

    explicit JobChain(QObject* context) : context(context) {}

    void enqueue(Job job);
    // No job is running or waiting.
    bool isIdle() const { return !running && jobs.empty(); }

private:
    QCoro::Task<> run();

    QObject* context;
    std::deque<Job> jobs;
    bool running = false;
};
