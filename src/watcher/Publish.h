#pragma once

#include <QObject>

// A published field of a window model: a change notifies the observers; an
// equal value does not.
template <typename Owner, typename T>
void publish(Owner* owner, T& field, const T& value, void (Owner::*changed)()) {
    if (field == value) return;
    field = value;
    Q_EMIT(owner->*changed)();
}
