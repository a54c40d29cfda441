/*
 * Cycles through the input modes, and builds, filters and compares key events.
 */
#include "core/key_input.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace ravo {

InputMode next(InputMode mode, std::span<const InputMode> enabled) {
    std::vector<InputMode> candidates;
    for (InputMode m : allCases<InputMode>()) {
        // Walking the fixed case list keeps the order and ignores duplicates in `enabled`. English
        // always gets in, so front() and the modulo below have at least one element.
        if (m == InputMode::english || std::find(enabled.begin(), enabled.end(), m) != enabled.end())
            candidates.push_back(m);
    }
    auto it = std::find(candidates.begin(), candidates.end(), mode);
    // A mode that is no longer enabled restarts at the first candidate.
    if (it == candidates.end()) return candidates.front();
    return candidates[(static_cast<std::size_t>(it - candidates.begin()) + 1) % candidates.size()];
}

// In the initialisers the bare names mean the parameters; `characters` is copied, not moved,
// because the next field may still read it.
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
    // Only the first scalar is tested, but the whole text is returned.
    if (first < 0x20 || first == 0x7F || (first >= 0xF700 && first <= 0xF8FF)) return std::nullopt;
    return characters;
}

// A defaulted comparison would tell a precomposed é from e plus a combining accent.
bool KeyInput::operator==(const KeyInput& other) const {
    return keyCode == other.keyCode && modifiers == other.modifiers &&
           isJISKeyboard == other.isJISKeyboard &&
           platform::text::canonicallyEqual(characters, other.characters) &&
           platform::text::canonicallyEqual(charactersIgnoringModifiers, other.charactersIgnoringModifiers);
}

}  // namespace ravo
