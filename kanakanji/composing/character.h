#pragma once
// One user-perceived character (an extended grapheme cluster) of UTF-8 text.
// Two characters are equal when they are canonically equivalent: comparison
// and hashing use the NFC form, which is kept beside the text only when the
// typed form differs from it, so the common case costs one string.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace kanakanji {

class Character {
public:
    // The empty character: a placeholder for containers, never produced from text.
    Character() = default;
    // `utf8` should hold one grapheme cluster; it is taken as it is.
    explicit Character(std::string_view utf8);
    explicit Character(const char* utf8) : Character(std::string_view(utf8)) {}
    explicit Character(char32_t scalar);
    Character(const Character& other) : text_(other.text_), nfc_(other.nfc_ ? std::make_unique<std::string>(*other.nfc_) : nullptr) {}
    Character(Character&&) noexcept = default;
    Character& operator=(const Character& other) {
        if (this != &other) *this = Character(other);
        return *this;
    }
    Character& operator=(Character&&) noexcept = default;

    const std::string& text() const { return text_; }
    std::string_view normalized() const { return nfc_ ? std::string_view(*nfc_) : std::string_view(text_); }
    bool isEmpty() const { return text_.empty(); }

    // The scalar when the character is exactly one Unicode scalar.
    std::optional<char32_t> singleScalar() const;
    bool isASCII() const { return text_.size() == 1 && static_cast<unsigned char>(text_[0]) < 0x80; }

    // Hiragana U+3041..U+3096 and katakana U+30A1..U+30F6 shifted by 0x60;
    // characters of more than one scalar and all others come back unchanged.
    Character toKatakana() const;
    Character toHiragana() const;

    friend bool operator==(const Character& a, const Character& b) {
        return a.normalized() == b.normalized();
    }

private:
    std::string text_;
    std::unique_ptr<std::string> nfc_;  // only when text_ is not NFC
};

using CharacterList = std::vector<Character>;

// The characters of a text, and a text from characters.
CharacterList characters(std::string_view utf8);
std::string joined(std::span<const Character> characters);
// Counting and offsets come from the toolkit, cheap for kana, Latin and CJK text.
using platform::text::characterCount;
using platform::text::characterOffset;
using platform::text::isSingleCharacter;

// Characters are short: up to 8 bytes are mixed directly.
inline std::size_t characterHash(std::string_view bytes) {
    if (bytes.size() > 8) return std::hash<std::string_view>{}(bytes);
    std::uint64_t packed = bytes.size();
    for (unsigned char b : bytes) packed = (packed << 8) | b;
    packed ^= packed >> 33;
    packed *= 0xff51afd7ed558ccdull;
    packed ^= packed >> 33;
    return static_cast<std::size_t>(packed);
}

struct CharacterListHash {
    std::size_t operator()(const CharacterList& list) const;
};

// UTF-8 of one scalar.
std::string utf8(char32_t scalar);
bool isValidUTF8(std::string_view bytes);

}  // namespace kanakanji

template <>
struct std::hash<kanakanji::Character> {
    std::size_t operator()(const kanakanji::Character& c) const { return kanakanji::characterHash(c.normalized()); }
};
