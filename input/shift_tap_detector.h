#pragma once
// Recognises a lone tap of either Shift key from modifier-change events.

#include <cstdint>
#include <optional>

#include "core/key_input.h"

namespace ravo {

struct ShiftTapDetector {
    // The longest press that still counts as a tap, in seconds (bound included).
    static constexpr double maximumDuration = 0.5;

    // Event time at which Shift went down alone; none when no tap is pending.
    std::optional<double> pressedAt;

    // True when the event completes a tap.
    bool flagsChanged(std::uint16_t keyCode, KeyModifiers modifiers, double timestamp, double secondsSinceMouse);
    // Any key-down forgets a pending press.
    void interrupt() { pressedAt.reset(); }

    bool operator==(const ShiftTapDetector&) const = default;
};

}  // namespace ravo
