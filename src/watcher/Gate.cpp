/*
 * A one-shot opening for coroutines: open() queues the opening so its caller finishes first, and
 * passed() waits on it.
 */
#include "watcher/Gate.h"

#include <qcoro/qcorosignal.h>

std::shared_ptr<Gate> Gate::make() {
    return std::shared_ptr<Gate>(new Gate, [](Gate* gate) { gate->deleteLater(); });
}

void Gate::open() {
    if (opening) return;
    opening = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            isOpen = true;
            Q_EMIT opened();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> Gate::passed() {
    if (isOpen) co_return;
    co_await qCoro(this, &Gate::opened);
}
