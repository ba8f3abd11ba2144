#pragma once

#include "platform/Date.h"

#include <QString>
#include <optional>

// A demo room lent by the service for a limited time.
struct DemoSession {
    QString org;
    QString room;
    QString name;
    QString code;
    QString token;
    Date until;

    bool operator==(const DemoSession&) const = default;
};

// The running demo, kept as JSON under the user-defaults key "demo".
namespace Demo {
// The stored session while its end lies strictly in the future.
std::optional<DemoSession> current();
// Anything is stored under "demo", decodable or not, ended or not.
bool kept();
// Stores the session; none removes it.
void set(const std::optional<DemoSession>& session);
// The current demo's end as a short local time of day; empty without one.
QString untilWords();
}  // namespace Demo
