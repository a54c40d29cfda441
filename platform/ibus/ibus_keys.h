#pragma once
// IBus key events (key values, hardware key codes and modifier masks) as the
// platform's events. IBus sends presses and releases of every key, modifiers
// too, without a timestamp or a repeat flag; the translator keeps the keys
// held down so that it can tell a repeat, and turns modifier keys into
// modifier-change events (a lone Shift tap, Caps Lock) as the controller expects.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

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

// The text a key the engine left alone types by itself, for the engine to
// commit in its place. GTK 4's IBus module (asynchronous, as it ships) hands
// such a key back to the widget later than the commits of keys typed after it,
// so fast typing arrived with neighbours swapped; a commit keeps its turn. A
// key with Control, Alt or Super, the keypad's keys, keys that type nothing or
// a control character, and the keys of a dead-key or compose sequence (the
// client's own composer takes those) go back as keys: none.
class PassedKeyText {
public:
    // For the press of `keyval`, translated as `event`, that the controller did not take.
    std::optional<std::string> textOf(unsigned keyval, const Event& event);
    // Whether a dead-key or compose sequence is under way.
    bool composing() const { return composing_ > 0; }
    void reset() { composing_ = 0; }

private:
    int composing_ = 0;  // keys still to go back to the client's composer
};

}  // namespace platform::ibus
