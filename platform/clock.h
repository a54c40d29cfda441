#pragma once
// Every "now" and every timer reads a Clock, so tests advance time instead of sleeping.

#include <chrono>
#include <limits>
#include <mutex>

namespace platform {

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::system_clock::duration;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // True when timers should wait for real time to pass (the system clock).
    virtual bool isReal() const { return false; }
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    bool isReal() const override { return true; }
    static SystemClock& shared();
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 56))
        : now_(start) {}
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(TimePoint t) {
        std::lock_guard lock(mutex_);
        now_ = t;
    }
    void advance(Duration d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }

private:
    mutable std::mutex mutex_;
    TimePoint now_;
};

// Seconds as a Duration (the timers of the program are given in seconds),
// saturating at the longest durations; not-a-number is zero.
constexpr Duration seconds(double s) {
    using Ticks = std::chrono::duration<double, Duration::period>;
    const double ticks = Ticks(std::chrono::duration<double>(s)).count();
    // Every double in [-2^63, 2^63) fits the 64-bit count exactly.
    constexpr double limit = 9223372036854775808.0;
    static_assert(sizeof(Duration::rep) == 8);
    if (ticks != ticks) return Duration::zero();
    if (ticks >= limit) return Duration::max();
    if (ticks < -limit) return Duration::min();
    return Duration(static_cast<Duration::rep>(ticks));
}

// `time` + `delta`, held at the ends of the clock instead of overflowing.
constexpr TimePoint saturatingAdd(TimePoint time, Duration delta) {
    const auto t = time.time_since_epoch().count();
    const auto d = delta.count();
    using Rep = Duration::rep;
    if (d > 0 && t > std::numeric_limits<Rep>::max() - d) return TimePoint::max();
    if (d < 0 && t < std::numeric_limits<Rep>::min() - d) return TimePoint::min();
    return time + delta;
}

}  // namespace platform
