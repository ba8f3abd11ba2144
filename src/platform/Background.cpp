#include "platform/Background.h"

QThreadPool* Background::pool() {
    static QThreadPool* threads = [] {
        auto* made = new QThreadPool();
        // Most of this work waits on child processes, so more threads than cores.
        made->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
        return made;
    }();
    return threads;
}
