#pragma once
// Kana typed by key code on JIS and ANSI keyboards, sound-mark composition, and
// the character classes the program tests text with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravo {

namespace KanaLayout {

inline constexpr std::string_view voicedMark = "\xE3\x82\x9B";      // ゛ U+309B
inline constexpr std::string_view semiVoicedMark = "\xE3\x82\x9C";  // ゜ U+309C

// The kana printed on the key; with Shift, a key without a shifted kana gives its
// unshifted one.
std::optional<std::string> kana(std::uint16_t keyCode, bool shift, bool jis);

// The kana combined with a voiced ("゛") or semi-voiced (any other) mark, or none
// when it has no such form.
std::optional<std::string> applying(std::string_view mark, std::string_view kana);

}  // namespace KanaLayout

// Scalar classes.
constexpr bool isHiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }
constexpr bool isKana(char32_t c) { return c >= 0x3041 && c <= 0x30FF; }
bool isHan(char32_t c);
constexpr bool isASCIILetterOrDigit(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

// Character classes: true only for a character of exactly one scalar.
bool isHan(std::string_view character);
bool isASCIILetterOrDigit(std::string_view character);

// Non-empty, and every scalar hiragana or the prolonged sound mark ー.
bool isHiraganaReading(std::string_view text);

}  // namespace ravo
