#pragma once
// The values a key press travels in: mode, modifiers, key codes and the event.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "core/coding.h"
#include "platform/input_method/virtual_keys.h"

namespace ravo {

enum class InputMode { chinese, japanese, english };
RAVO_ENUM_CASES(InputMode, RAVO_ENUM_CASE(InputMode, chinese), RAVO_ENUM_CASE(InputMode, japanese),
                RAVO_ENUM_CASE(InputMode, english));

// The mode after `mode` among the enabled ones; English is always among them
// and the order is always chinese, japanese, english.
InputMode next(InputMode mode, std::span<const InputMode> enabled);

struct KeyModifiers {
    std::uint8_t rawValue = 0;

    static const KeyModifiers shift, control, option, command, capsLock, numericPad, function, shortcut;

    constexpr KeyModifiers() = default;
    constexpr explicit KeyModifiers(std::uint8_t raw) : rawValue(raw) {}
    KeyModifiers(std::initializer_list<KeyModifiers> members) {
        for (auto m : members) rawValue |= m.rawValue;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(KeyModifiers m) const { return (rawValue & m.rawValue) == m.rawValue; }
    constexpr bool intersects(KeyModifiers m) const { return (rawValue & m.rawValue) != 0; }
    constexpr KeyModifiers unionWith(KeyModifiers m) const { return KeyModifiers(rawValue | m.rawValue); }
    constexpr KeyModifiers intersection(KeyModifiers m) const { return KeyModifiers(rawValue & m.rawValue); }
    constexpr KeyModifiers subtracting(KeyModifiers m) const {
        return KeyModifiers(rawValue & ~m.rawValue);
    }
    void insert(KeyModifiers m) { rawValue |= m.rawValue; }

    constexpr KeyModifiers operator|(KeyModifiers m) const { return unionWith(m); }
    constexpr KeyModifiers operator&(KeyModifiers m) const { return intersection(m); }
    constexpr bool operator==(const KeyModifiers&) const = default;
};

inline constexpr KeyModifiers KeyModifiers::shift{1};
inline constexpr KeyModifiers KeyModifiers::control{2};
inline constexpr KeyModifiers KeyModifiers::option{4};
inline constexpr KeyModifiers KeyModifiers::command{8};
inline constexpr KeyModifiers KeyModifiers::capsLock{16};
inline constexpr KeyModifiers KeyModifiers::numericPad{32};
inline constexpr KeyModifiers KeyModifiers::function{64};
inline constexpr KeyModifiers KeyModifiers::shortcut{10};

// The session's key vocabulary: the front end maps this platform's keys (IBus
// keysyms) onto these codes, which keep the hardware-independent numbering of
// the desktop platform the input method was first written for.
namespace VirtualKey {
using namespace platform::VirtualKeyCode;
}  // namespace VirtualKey

struct KeyInput {
    std::uint16_t keyCode = 0;
    std::string characters;
    std::string charactersIgnoringModifiers;
    KeyModifiers modifiers;
    bool isJISKeyboard = false;

    KeyInput() = default;
    // Without `charactersIgnoringModifiers` the field takes `characters`.
    KeyInput(std::uint16_t keyCode, std::string characters,
             std::optional<std::string> charactersIgnoringModifiers = std::nullopt,
             KeyModifiers modifiers = {}, bool isJISKeyboard = false);

    // The typed character, or none for control, delete and function-key characters.
    std::optional<std::string> printable() const;
    bool isShortcut() const { return modifiers.intersects(KeyModifiers::shortcut); }

    // Texts compare under canonical equivalence.
    bool operator==(const KeyInput& other) const;
};

}  // namespace ravo
