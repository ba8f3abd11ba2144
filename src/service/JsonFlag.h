#pragma once

#include <QJsonValue>

// A service flag: true when it is the JSON Boolean true or the number 1;
// anything else, a missing value included, is false.
inline bool jsonFlag(const QJsonValue& value) {
    return value.isBool() ? value.toBool() : (value.isDouble() && value.toDouble() == 1.0);
}
