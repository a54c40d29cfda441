#include "core/computed_candidates/date.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ravo {

Date Date::from(platform::TimePoint time) {
    using namespace std::chrono;
    // Whole seconds and the fraction apart, so the double is rounded once.
    const auto since = time.time_since_epoch();
    auto whole = floor<seconds>(since);
    const auto fraction = duration_cast<nanoseconds>(since - whole);
    return {static_cast<double>(whole.count() - static_cast<std::int64_t>(referenceFromUnixEpoch)) +
            static_cast<double>(fraction.count()) / 1e9};
}

platform::TimePoint Date::timePoint() const {
    using namespace std::chrono;
    using Rep = platform::Duration::rep;
    // Seconds and fraction apart: the sum in ticks would not fit a double's precision.
    const double whole = std::floor(secondsSinceReferenceDate) + referenceFromUnixEpoch;
    const double limit = static_cast<double>(std::numeric_limits<Rep>::max()) /
                         static_cast<double>(duration_cast<platform::Duration>(seconds(1)).count());
    if (!(whole > -limit)) return platform::TimePoint::min();
    if (whole >= limit - 1) return platform::TimePoint::max();
    const double fraction = secondsSinceReferenceDate - std::floor(secondsSinceReferenceDate);
    return platform::TimePoint(duration_cast<platform::Duration>(seconds(static_cast<std::int64_t>(whole))) +
                               duration_cast<platform::Duration>(nanoseconds(std::llround(fraction * 1e9))));
}

}  // namespace ravo
