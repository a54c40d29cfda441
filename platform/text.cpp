#include "platform/text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace platform::text {
namespace {

const icu::Normalizer2& normalizer(UNormalization2Mode mode, const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getInstance(nullptr, name, mode, status);
    if (U_FAILURE(status) || n == nullptr) {
        throw std::runtime_error(std::string("ICU normaliser unavailable: ") + u_errorName(status));
    }
    return *n;
}

const icu::Normalizer2& nfcNormalizer() {
    static const icu::Normalizer2& n = normalizer(UNORM2_COMPOSE, "nfc");
    return n;
}

std::string normalize(std::string_view utf8, const icu::Normalizer2& n) {
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = n.normalize(source, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    result.toUTF8String(out);
    return out;
}

// The character break iterator is costly to create; one per thread is kept.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU character iterator unavailable");
        return it;
    }();
    return *iterator;
}

// Scalars that form a character on their own whatever stands beside them
// (grapheme break class Other, or LF and tab, which always break): text made
// only of these has one character per scalar, counted without ICU.
bool standsAlone(char32_t c) {
    if (c < 0x80) return c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F);
    return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2190 && c <= 0x21FF) ||
           (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x303F) ||
           (c >= 0x3041 && c <= 0x3096) || (c >= 0x309B && c <= 0x30FF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF9D) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

// ASCII text without CR (CR LF is one character) has one character per byte.
bool isSimpleASCII(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80 || c == '\r') return false;
    return true;
}

// The scalar at `i`, advancing past it; a negative value for ill-formed bytes.
UChar32 nextScalar(std::string_view s, int32_t& i) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    return c;
}

// Byte offsets of every scalar start plus the end, when every scalar stands alone.
bool simpleBoundaries(std::string_view s, std::vector<std::size_t>& bounds) {
    int32_t i = 0;
    while (i < static_cast<int32_t>(s.size())) {
        bounds.push_back(static_cast<std::size_t>(i));
        const UChar32 c = nextScalar(s, i);
        if (c < 0 || !standsAlone(static_cast<char32_t>(c))) return false;
    }
    bounds.push_back(s.size());
    return true;
}

bool isASCII(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Text made only of scalars below U+0300, CJK punctuation (without the tone
// marks), kana (without the combining sound marks), the common CJK ideographs
// and the full-width forms is NFC as it stands: none of them decomposes,
// reorders or combines with its neighbours. Decided without ICU.
bool isPlainlyNFC(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned lead = *p;
        if (lead < 0x80) {
            ++p;
        } else if ((lead & 0xF0) == 0xE0) {
            // Three bytes first, ideographs and kana first: most of Japanese text.
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
            const char32_t c = ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            const bool plain = (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3030 && c <= 0x3096) ||
                               (c >= 0x309B && c <= 0x30FF) || (c >= 0x3000 && c <= 0x3029) ||
                               (c >= 0xFF01 && c <= 0xFFEF);
            if (!plain) return false;
            p += 3;
        } else if ((lead & 0xE0) == 0xC0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            const char32_t c = ((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            if (c < 0x80 || c >= 0x300) return false;
            p += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::u32string scalars(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::string fromScalar(char32_t scalar) {
    char buffer[4];
    int32_t i = 0;
    UBool error = false;
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = 0xFFFD;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), i, 4, static_cast<UChar32>(scalar), error);
    (void)error;  // the scalar was checked above
    return std::string(buffer, static_cast<std::size_t>(i));
}

std::string fromScalars(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) out += fromScalar(c);
    return out;
}

std::vector<std::size_t> characterBoundaries(std::string_view utf8) {
    std::vector<std::size_t> bounds;
    if (isASCII(utf8)) {
        // CR LF is the one ASCII pair that forms one cluster.
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            if (i > 0 && utf8[i] == '\n' && utf8[i - 1] == '\r') continue;
            bounds.push_back(i);
        }
        bounds.push_back(utf8.size());
        return bounds;
    }
    bounds.reserve(utf8.size() + 1);
    if (simpleBoundaries(utf8, bounds)) return bounds;
    bounds.clear();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (U_FAILURE(status)) {
        bounds = {0, utf8.size()};
        return bounds;
    }
    icu::BreakIterator& it = characterIterator();
    it.setText(ut, status);
    for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next()) {
        bounds.push_back(static_cast<std::size_t>(p));
    }
    utext_close(ut);
    if (bounds.empty()) bounds.push_back(0);
    return bounds;
}

std::size_t characterCount(std::string_view utf8) {
    if (isSimpleASCII(utf8)) return utf8.size();
    // Every scalar that stands alone is ASCII or three bytes long: those are
    // decoded here, anything else leaves the counting to ICU.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    std::size_t count = 0;
    while (p < end) {
        char32_t scalar;
        if (*p < 0x80) {
            scalar = *p;
            ++p;
        } else if ((*p & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            scalar = ((*p & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            p += 3;
        } else {
            return characterBoundaries(utf8).size() - 1;
        }
        if (!standsAlone(scalar)) return characterBoundaries(utf8).size() - 1;
        ++count;
    }
    return count;
}

bool isSingleCharacter(std::string_view utf8) {
    if (utf8.empty()) return false;
    // Two scalars that stand alone are two characters, whatever follows them.
    int32_t i = 0;
    const UChar32 first = nextScalar(utf8, i);
    if (first >= 0 && standsAlone(static_cast<char32_t>(first)) && i < static_cast<int32_t>(utf8.size())) {
        const UChar32 second = nextScalar(utf8, i);
        if (second >= 0 && standsAlone(static_cast<char32_t>(second))) return false;
    }
    return characterCount(utf8) == 1;
}

std::size_t characterOffset(std::string_view utf8, std::size_t index) {
    if (isSimpleASCII(utf8)) return std::min(index, utf8.size());
    const auto bounds = characterBoundaries(utf8);
    return bounds[std::min(index, bounds.size() - 1)];
}

std::vector<std::string> characters(std::string_view utf8) {
    auto bounds = characterBoundaries(utf8);
    std::vector<std::string> out;
    out.reserve(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        out.emplace_back(utf8.substr(bounds[i], bounds[i + 1] - bounds[i]));
    }
    return out;
}

std::string slice(std::string_view utf8, std::size_t start, std::size_t length) {
    auto bounds = characterBoundaries(utf8);
    const std::size_t count = bounds.size() - 1;
    if (start >= count) return {};
    const std::size_t end = (length == std::string::npos || length > count - start) ? count : start + length;
    return std::string(utf8.substr(bounds[start], bounds[end] - bounds[start]));
}

std::string prefix(std::string_view utf8, std::size_t count) { return slice(utf8, 0, count); }

std::string suffix(std::string_view utf8, std::size_t count) {
    const std::size_t total = characterCount(utf8);
    return count >= total ? std::string(utf8) : slice(utf8, total - count);
}

std::string nfc(std::string_view utf8) {
    if (isASCII(utf8)) return std::string(utf8);
    return normalize(utf8, nfcNormalizer());
}
std::string nfd(std::string_view utf8) {
    static const icu::Normalizer2& n = normalizer(UNORM2_DECOMPOSE, "nfc");
    return normalize(utf8, n);
}
namespace {
const icu::Normalizer2& nfkcNormalizer() {
    static const icu::Normalizer2& n = normalizer(UNORM2_COMPOSE, "nfkc");
    return n;
}
// ASCII, the ideographic comma and full stop, kana without the sound marks
// and digraphs, and the common ideographs: none has a compatibility or
// canonical decomposition, none combines with its neighbours, so text of
// them alone is NFKC as it stands.
bool isPlainlyNFKC(char32_t c) {
    return c < 0x80 || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) ||
           c == 0x30FC || c == 0x3001 || c == 0x3002;
}
}  // namespace

// Most texts are normal already: checked in UTF-8, without a round trip through UTF-16.
bool isNFKC(std::string_view utf8) {
    if (isASCII(utf8)) return true;
    UErrorCode status = U_ZERO_ERROR;
    return nfkcNormalizer().isNormalizedUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                                             status) &&
           U_SUCCESS(status);
}
std::string nfkc(std::string_view utf8) {
    if (isNFKC(utf8)) return std::string(utf8);
    return normalize(utf8, nfkcNormalizer());
}
std::size_t shortNFKCScalars(std::string_view utf8, std::span<char32_t> out) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    std::size_t count = 0;
    bool plain = true;
    for (int32_t i = 0; i < length;) {
        if (count == out.size()) return std::string_view::npos;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return std::string_view::npos;
        plain = plain && isPlainlyNFKC(static_cast<char32_t>(c));
        out[count++] = static_cast<char32_t>(c);
    }
    return plain || isNFKC(utf8) ? count : std::string_view::npos;
}
std::string nfkd(std::string_view utf8) {
    static const icu::Normalizer2& n = normalizer(UNORM2_DECOMPOSE, "nfkc");
    return normalize(utf8, n);
}

bool isNFC(std::string_view utf8) {
    // Hashing candidate texts asks this for every text: the common ones are decided here.
    if (isPlainlyNFC(utf8)) return true;
    UErrorCode status = U_ZERO_ERROR;
    UBool normalized =
        nfcNormalizer().isNormalizedUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), status);
    return U_SUCCESS(status) && normalized;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Two different NFC texts are never equivalent.
    if (isNFC(a) && isNFC(b)) return false;
    return nfc(a) == nfc(b);
}

std::size_t canonicalHash(std::string_view utf8) {
    if (isNFC(utf8)) return std::hash<std::string_view>{}(utf8);
    return std::hash<std::string>{}(nfc(utf8));
}

bool isIdeographic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_IDEOGRAPHIC); }
bool isEmojiPresentation(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}
bool isWhitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
int generalCategory(char32_t c) { return u_charType(static_cast<UChar32>(c)); }
bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool isPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }

std::u16string toUTF16(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

std::string fromUTF16(std::u16string_view utf16) {
    icu::UnicodeString s(utf16.data(), static_cast<int32_t>(utf16.size()));
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (char32_t c : scalars(utf8)) units += c > 0xFFFF ? 2 : 1;
    return units;
}

std::size_t utf16Offset(std::string_view utf8, std::size_t characterIndex) {
    auto bounds = characterBoundaries(utf8);
    const std::size_t index = std::min(characterIndex, bounds.size() - 1);
    return utf16Length(utf8.substr(0, bounds[index]));
}

std::size_t characterIndex(std::string_view utf8, std::size_t offset) {
    auto bounds = characterBoundaries(utf8);
    std::size_t units = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::size_t next = units + utf16Length(utf8.substr(bounds[i], bounds[i + 1] - bounds[i]));
        if (offset < next) return i;
        units = next;
    }
    return bounds.size() - 1;
}

std::string trimmed(std::string_view utf8) {
    const auto all = scalars(utf8);
    std::size_t start = 0, end = all.size();
    while (start < end && isWhitespace(all[start])) ++start;
    while (end > start && isWhitespace(all[end - 1])) --end;
    return fromScalars(std::u32string_view(all).substr(start, end - start));
}

std::string lowercased(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string uppercased(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

namespace {
unsigned char byteAt(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// The length of the well-formed UTF-8 sequence at `i`, or 0 when it is not one
// (Unicode's table of well-formed byte sequences).
std::size_t sequenceLength(std::string_view bytes, std::size_t i) {
    const unsigned char lead = byteAt(bytes, i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;  // no surrogates
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    if (i + length > bytes.size()) return 0;
    const unsigned char second = byteAt(bytes, i + 1);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byteAt(bytes, i + k) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::size_t firstInvalidUTF8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word = 0;
            for (std::size_t k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(byteAt(bytes, i + k)) << (8 * k);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

}  // namespace platform::text
