#pragma once
// Zhuyin (bopomofo) symbols, tones and the three keyboard layouts. Everything
// after the session works in the standard layout; standardKeys translates.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/settings_values.h"

namespace ravo::Zhuyin {

// The place a symbol takes in a syllable.
enum class Slot { initial, medial, final };

enum class Tone { first = 1, second = 2, third = 3, fourth = 4, neutral = 5 };
inline constexpr std::array<Tone, 5> allTones = {Tone::first, Tone::second, Tone::third, Tone::fourth,
                                                 Tone::neutral};
constexpr int rawValue(Tone tone) { return static_cast<int>(tone); }
constexpr std::optional<Tone> toneFromRaw(int raw) {
    if (raw < 1 || raw > 5) return std::nullopt;
    return static_cast<Tone>(raw);
}
// "ˊ" "ˇ" "ˋ" "˙"; the first tone has none.
std::optional<std::string> mark(Tone tone);

// Standard layout: key to symbol (37 entries) and key to tone (5 entries).
const std::unordered_map<std::string, std::string>& keyboard();
const std::unordered_map<std::string, Tone>& toneKeys();

// The 42 keys of a layout, each to the standard key of the same symbol or tone.
const std::unordered_map<std::string, std::string>& standardKeys(ZhuyinLayout layout);

// The slot of a zhuyin symbol; none for anything else.
std::optional<Slot> slot(std::string_view character);

}  // namespace ravo::Zhuyin
