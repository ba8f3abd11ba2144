/*
 * Counts live Panel objects for the whole process. Watchers are told only when the count goes from
 * zero to one and back to zero, so nested panels cause no extra calls.
 */
#include "app/Modal.h"

#include <QList>

namespace {
int panels = 0;

QList<std::function<void(bool)>>& watchers() {
    static QList<std::function<void(bool)>> list;
    return list;
}

void tell(bool up) {
    for (const auto& watcher : watchers()) watcher(up);
}
}  // namespace

Modal::Panel::Panel() {
    if (panels++ == 0) tell(true);
}

Modal::Panel::~Panel() {
    if (--panels == 0) tell(false);
}

bool Modal::up() { return panels > 0; }

void Modal::watch(std::function<void(bool up)> watcher) { watchers().append(std::move(watcher)); }
