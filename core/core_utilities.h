#pragma once
// Small helpers on lists and characters shared by the session and the engines.
// A "character" is one extended grapheme cluster given as its UTF-8 text.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace ravo {

// The element at `index`, or none when the index lies outside the list.
template <typename List>
auto subscriptSafe(const List& list, std::ptrdiff_t index) -> std::optional<typename List::value_type> {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return std::nullopt;
    return list[static_cast<std::size_t>(index)];
}

// Exactly one of the 52 letters A-Z, a-z (a letter with a combining mark is not).
constexpr bool isASCIILetter(std::string_view character) {
    if (character.size() != 1) return false;
    const char c = character[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool isASCIILowercaseLetter(std::string_view character) {
    return character.size() == 1 && character[0] >= 'a' && character[0] <= 'z';
}

// Exactly one scalar from "0" to "9".
constexpr bool isASCIIDigitCharacter(std::string_view character) {
    return character.size() == 1 && character[0] >= '0' && character[0] <= '9';
}

// The value of the first scalar minus that of "0"; meaningful only when
// isASCIIDigitCharacter holds.
constexpr int asciiDigitValue(std::string_view character) {
    if (character.empty()) return -static_cast<int>('0');
    const auto byte = [&](std::size_t i) {
        return i < character.size() ? static_cast<unsigned char>(character[i]) & 0x3F : 0;
    };
    const unsigned char lead = static_cast<unsigned char>(character[0]);
    int scalar = lead;
    if (lead >= 0xF0) scalar = ((lead & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    else if (lead >= 0xE0) scalar = ((lead & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    else if (lead >= 0xC0) scalar = ((lead & 0x1F) << 6) | byte(1);
    return scalar - '0';
}

// The pieces of `text` between spaces, empty pieces dropped ("ni  hao" gives
// "ni" and "hao").
inline std::vector<std::string_view> spaceSeparated(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t space = text.find(' ', start);
        if (space == std::string_view::npos) space = text.size();
        if (space > start) out.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    return out;
}

}  // namespace ravo
