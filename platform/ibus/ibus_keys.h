#pragma once
// IBus key events (key values, hardware key codes and modifier masks) as the
// platform's events. IBus sends presses and releases of every key, modifiers
// too, without a timestamp or a repeat flag; the translator keeps the keys
// held down so that it can tell a repeat, and turns modifier keys into
// modifier-change events (a lone Shift tap, Caps Lock) as the controller expects.

#include <cstdint>
#include <optional>
#include <set>

#include "platform/input_method/input_method.h"

namespace platform::ibus {

// The modifier-flag bits of an IBus modifier mask (lock, shift, control, Alt
// as option, Super as command).
std::uint64_t modifierFlags(unsigned state);

class KeyTranslator {
public:
    // The event for one IBus key event at `timestamp` (uptime seconds); none
    // when the event means nothing to the controller (the release of an
    // ordinary key, a modifier the controller does not follow).
    std::optional<Event> translate(unsigned keyval, unsigned keycode, unsigned state, double timestamp);
    // The modifier flags after the last event.
    std::uint64_t flags() const { return flags_; }
    // Forgets held keys (focus moved: the releases go elsewhere).
    void reset() { held_.clear(); }

private:
    std::set<unsigned> held_;
    std::uint64_t flags_ = 0;
};

}  // namespace platform::ibus
