#pragma once

#include <QDateTime>
#include <compare>

// A moment as seconds since 2001-01-01 00:00:00 UTC, kept as a double so that
// stored times (the demo's end) keep their fractions exactly.
struct Date {
    double seconds = 0;

    static constexpr double unixOffset = 978307200.0;  // 1970 → 2001

    static Date distantPast() { return Date{-63114076800.0}; }
    static Date fromUnix(double unixSeconds) { return Date{unixSeconds - unixOffset}; }
    static Date fromDateTime(const QDateTime& time) {
        return fromUnix(double(time.toMSecsSinceEpoch()) / 1000.0);
    }
    double unix() const { return seconds + unixOffset; }
    QDateTime toDateTime() const {
        return QDateTime::fromMSecsSinceEpoch(qint64(unix() * 1000.0), Qt::UTC);
    }

    Date operator+(double interval) const { return Date{seconds + interval}; }
    double operator-(Date other) const { return seconds - other.seconds; }
    auto operator<=>(const Date&) const = default;
};
