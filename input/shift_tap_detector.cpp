/*
 * Times a Shift press from the event where Shift is held alone to the one where nothing is held.
 */
#include "input/shift_tap_detector.h"

namespace ravo {

bool ShiftTapDetector::flagsChanged(std::uint16_t keyCode, KeyModifiers modifiers, double timestamp,
                                    double secondsSinceMouse) {
    if (keyCode != VirtualKey::shift && keyCode != VirtualKey::rightShift) {
        pressedAt.reset();
        return false;
    }
    // Lock and keypad flags are ignored, so a tap still counts with Caps Lock on.
    const auto held = modifiers.subtracting(KeyModifiers::capsLock | KeyModifiers::numericPad | KeyModifiers::function);
    if (held == KeyModifiers::shift) {
        pressedAt = timestamp;
        return false;
    }
    if (held.isEmpty() && pressedAt) {
        const double d = timestamp - *pressedAt;
        pressedAt.reset();
        // Mouse activity must predate the press: a 0.2 second hold with the mouse used 0.1 seconds
        // ago fails.
        return d < secondsSinceMouse && d <= maximumDuration;
    }
    pressedAt.reset();
    return false;
}

}  // namespace ravo
