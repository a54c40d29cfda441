#include "core/key_input.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace ravo {

InputMode next(InputMode mode, std::span<const InputMode> enabled) {
    std::vector<InputMode> candidates;
    for (InputMode m : allCases<InputMode>()) {
        if (m == InputMode::english || std::find(enabled.begin(), enabled.end(), m) != enabled.end())
            candidates.push_back(m);
    }
    auto it = std::find(candidates.begin(), candidates.end(), mode);
    if (it == candidates.end()) return candidates.front();
    return candidates[(static_cast<std::size_t>(it - candidates.begin()) + 1) % candidates.size()];
}

KeyInput::KeyInput(std::uint16_t keyCode, std::string characters,
                   std::optional<std::string> charactersIgnoringModifiers, KeyModifiers modifiers,
                   bool isJISKeyboard)
    : keyCode(keyCode),
      characters(characters),
      charactersIgnoringModifiers(charactersIgnoringModifiers.value_or(characters)),
      modifiers(modifiers),
      isJISKeyboard(isJISKeyboard) {}

std::optional<std::string> KeyInput::printable() const {
    if (characters.empty() || platform::text::characterCount(characters) != 1) return std::nullopt;
    const char32_t first = platform::text::scalars(characters).front();
    if (first < 0x20 || first == 0x7F || (first >= 0xF700 && first <= 0xF8FF)) return std::nullopt;
    return characters;
}

bool KeyInput::operator==(const KeyInput& other) const {
    return keyCode == other.keyCode && modifiers == other.modifiers &&
           isJISKeyboard == other.isJISKeyboard &&
           platform::text::canonicallyEqual(characters, other.characters) &&
           platform::text::canonicallyEqual(charactersIgnoringModifiers, other.charactersIgnoringModifiers);
}

std::string VirtualKey::characters(std::uint16_t code) {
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

std::uint16_t VirtualKey::ofCharacter(char c) {
    static constexpr std::string_view row = "asdfhgzxcv?bqweryt123465=97-80]ou[ip?lj'k;\\,/nm.";
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == ' ') return space;
    if (lower == '`') return 50;
    const auto at = row.find(lower);
    if (at != std::string_view::npos && lower != '?') return static_cast<std::uint16_t>(at);
    return 0xFFFF;
}

}  // namespace ravo
