#pragma once
// A wall-clock time as seconds since 2001-01-01 00:00:00 UTC, the form stored
// in the learned-word database and word files; kept as that double so values
// read back compare equal to the values written.

#include <cmath>
#include <compare>

#include "platform/clock.h"

namespace ravo {

struct Date {
    // 2001-01-01 00:00:00 UTC in seconds since 1970-01-01.
    static constexpr double referenceFromUnixEpoch = 978307200;

    double secondsSinceReferenceDate = 0;

    static Date from(platform::TimePoint time);
    static Date now(const platform::Clock& clock) { return from(clock.now()); }
    // Clamped to what a TimePoint can hold.
    platform::TimePoint timePoint() const;

    Date adding(double seconds) const { return {secondsSinceReferenceDate + seconds}; }
    bool isFinite() const { return std::isfinite(secondsSinceReferenceDate); }

    friend double operator-(Date a, Date b) { return a.secondsSinceReferenceDate - b.secondsSinceReferenceDate; }
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

}  // namespace ravo
