#include "kanakanji/composing/character.h"

#include "platform/text.h"

namespace kanakanji {
namespace {

bool isASCIIText(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// ASCII text without CR (CR LF is one character) has one character per byte.
bool isSimpleASCII(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80 || c == '\r') return false;
    return true;
}

// Decodes the scalar at `i` and advances past it; nothing for ill-formed bytes.
std::optional<char32_t> nextScalar(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length;
    char32_t value;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (i + length > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (c & 0x3F);
    }
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    i += length;
    return value;
}

// Scalars that form a character on their own whatever stands beside them
// (grapheme break class Other, or LF and tab, which always break): text made
// only of these has one character per scalar. Everything else goes to ICU.
bool standsAlone(char32_t c) {
    if (c < 0x80) return c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F);
    return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2190 && c <= 0x21FF) ||
           (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x303F) ||
           (c >= 0x3041 && c <= 0x3096) || (c >= 0x309B && c <= 0x30FF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF9D) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

// Byte offsets of every scalar start plus the end, when the simple rule holds.
bool simpleBoundaries(std::string_view s, std::vector<std::size_t>* bounds) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (bounds) bounds->push_back(i);
        const auto scalar = nextScalar(s, i);
        if (!scalar || !standsAlone(*scalar)) return false;
    }
    if (bounds) bounds->push_back(s.size());
    return true;
}

std::vector<std::size_t> boundaries(std::string_view s) {
    std::vector<std::size_t> bounds;
    bounds.reserve(s.size() + 1);
    if (simpleBoundaries(s, &bounds)) return bounds;
    return platform::text::characterBoundaries(s);
}

Character shifted(const Character& c, char32_t from, char32_t to, int delta) {
    const auto scalar = c.singleScalar();
    if (!scalar || *scalar < from || *scalar > to) return c;
    return Character(static_cast<char32_t>(static_cast<int>(*scalar) + delta));
}

}  // namespace

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

bool isValidUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size())
        if (!nextScalar(s, i)) return false;
    return true;
}

Character::Character(std::string_view text) : text_(text) {
    if (isASCIIText(text_)) return;
    // Kana, CJK and the like are NFC as they stand; only the rest pays for ICU.
    std::size_t i = 0;
    const auto scalar = nextScalar(text_, i);
    if (scalar && i == text_.size() && standsAlone(*scalar)) return;
    if (!platform::text::isNFC(text_)) nfc_ = std::make_unique<std::string>(platform::text::nfc(text_));
}

Character::Character(char32_t scalar) : Character(std::string_view(utf8(scalar))) {}

std::optional<char32_t> Character::singleScalar() const {
    if (text_.empty()) return std::nullopt;
    std::size_t i = 0;
    const auto scalar = nextScalar(text_, i);
    if (!scalar || i != text_.size()) return std::nullopt;
    return scalar;
}

Character Character::toKatakana() const { return shifted(*this, 0x3041, 0x3096, 0x60); }
Character Character::toHiragana() const { return shifted(*this, 0x30A1, 0x30F6, -0x60); }

CharacterList characters(std::string_view s) {
    const auto bounds = boundaries(s);
    CharacterList out;
    out.reserve(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        out.emplace_back(s.substr(bounds[i], bounds[i + 1] - bounds[i]));
    return out;
}

std::string joined(std::span<const Character> list) {
    std::size_t size = 0;
    for (const auto& c : list) size += c.text().size();
    std::string out;
    out.reserve(size);
    for (const auto& c : list) out += c.text();
    return out;
}

std::size_t characterCount(std::string_view s) {
    if (isSimpleASCII(s)) return s.size();
    // Every scalar that stands alone is ASCII or three bytes long: those are
    // decoded here, anything else leaves the counting to ICU.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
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
            return platform::text::characterCount(s);
        }
        if (!standsAlone(scalar)) return platform::text::characterCount(s);
        ++count;
    }
    return count;
}

bool isSingleCharacter(std::string_view s) {
    if (s.empty()) return false;
    // Two scalars that stand alone are two characters, whatever follows them.
    std::size_t i = 0;
    const auto first = nextScalar(s, i);
    if (first && standsAlone(*first) && i < s.size()) {
        const auto second = nextScalar(s, i);
        if (second && standsAlone(*second)) return false;
    }
    return characterCount(s) == 1;
}

std::size_t characterOffset(std::string_view s, std::size_t index) {
    if (isSimpleASCII(s)) return std::min(index, s.size());
    const auto bounds = boundaries(s);
    return bounds[std::min(index, bounds.size() - 1)];
}

std::size_t CharacterListHash::operator()(const CharacterList& list) const {
    std::size_t h = list.size();
    for (const auto& c : list) h = h * 1000003u ^ std::hash<Character>{}(c);
    return h;
}

}  // namespace kanakanji
