/*
 * Converts both ways between key codes and characters: a switch gives the text of special keys,
 * and a position in a string gives the code of printable ones.
 */
#include "platform/input_method/virtual_keys.h"

#include <string_view>

namespace platform::VirtualKeyCode {

std::string characters(std::uint16_t code) {
    switch (code) {
        case returnKey: return "\r";
        case keypadEnter: return "\x03";
        case tab: return "\t";
        case space: return " ";
        case deleteKey: return "\x7f";
        case escape: return "\x1b";
        case up: return "\uF700";
        case down: return "\uF701";
        case left: return "\uF702";
        case right: return "\uF703";
        default: return "\uF704";
    }
}

std::uint16_t ofCharacter(char c) {
    // A character's index is its key code: 'a' gives 0 and 'm' gives 46. The '?' fills positions
    // 10 and 36, so the search below must refuse a typed '?', which would otherwise give 10.
    static constexpr std::string_view row = "asdfhgzxcv?bqweryt123465=97-80]ou[ip?lj'k;\\,/nm.";
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == ' ') return space;
    if (lower == '`') return grave;
    const auto at = row.find(lower);
    if (at != std::string_view::npos && lower != '?') return static_cast<std::uint16_t>(at);
    return none;
}

}  // namespace platform::VirtualKeyCode
