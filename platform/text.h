#pragma once
// The text toolkit: grapheme clusters, normalisation, canonical equivalence,
// scalar properties and UTF-16 units, all over ICU. Text is UTF-8 std::string.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Unicode scalars of UTF-8 text; ill-formed bytes decode as U+FFFD.
std::u32string scalars(std::string_view utf8);
std::string fromScalars(std::u32string_view scalars);
std::string fromScalar(char32_t scalar);
// Where the first ill-formed UTF-8 sequence starts (surrogates and overlong
// forms are ill-formed), or npos.
std::size_t firstInvalidUTF8(std::string_view bytes);
inline bool isValidUTF8(std::string_view bytes) { return firstInvalidUTF8(bytes) == std::string_view::npos; }

// Extended grapheme clusters ("characters"). Counting, boundaries and offsets
// skip ICU for text of ASCII, kana, CJK punctuation and the common ideographs.
std::size_t characterCount(std::string_view utf8);
// characterCount(utf8) == 1, cheap for long texts too.
bool isSingleCharacter(std::string_view utf8);
// Byte offset of character `index` (clamped to the end of the text).
std::size_t characterOffset(std::string_view utf8, std::size_t index);
std::vector<std::string> characters(std::string_view utf8);
// Byte offset of each character start, plus the end offset (size + 1 entries).
std::vector<std::size_t> characterBoundaries(std::string_view utf8);
// Characters [start, start + length), clamped to the text.
std::string slice(std::string_view utf8, std::size_t start, std::size_t length = std::string::npos);
std::string prefix(std::string_view utf8, std::size_t count);
std::string suffix(std::string_view utf8, std::size_t count);

std::string nfc(std::string_view utf8);
std::string nfd(std::string_view utf8);
std::string nfkc(std::string_view utf8);
std::string nfkd(std::string_view utf8);
bool isNFC(std::string_view utf8);
bool isNFKC(std::string_view utf8);
// The scalars of `utf8` written into `out` when it is well-formed, NFKC
// already and no longer than `out`: their number. Otherwise npos, and what
// `out` holds means nothing (nfkc and scalars give the answer then).
std::size_t shortNFKCScalars(std::string_view utf8, std::span<char32_t> out);

// Equality and hashing under canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);
std::size_t canonicalHash(std::string_view utf8);

struct CanonicalHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return canonicalHash(s); }
};
struct CanonicalEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return canonicallyEqual(a, b);
    }
};

// Scalar properties.
bool isIdeographic(char32_t scalar);
bool isEmojiPresentation(char32_t scalar);
bool isWhitespace(char32_t scalar);
// ICU general category (UCharCategory value, e.g. U_UPPERCASE_LETTER).
int generalCategory(char32_t scalar);
bool isLetter(char32_t scalar);
bool isPunctuation(char32_t scalar);

// UTF-16 code units.
std::size_t utf16Length(std::string_view utf8);
// UTF-16 offset of the start of character `characterIndex` (clamped to the end).
std::size_t utf16Offset(std::string_view utf8, std::size_t characterIndex);
// Character index that contains the UTF-16 offset (offsets inside a character round down).
std::size_t characterIndex(std::string_view utf8, std::size_t utf16Offset);
std::u16string toUTF16(std::string_view utf8);
std::string fromUTF16(std::u16string_view utf16);

// Without the white space and line breaks at either end.
std::string trimmed(std::string_view utf8);

std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);

}  // namespace platform::text
