/*
 * Turns UTF-8 into grapheme characters and back, on top of a strict scalar decoder. Validation,
 * the single-scalar test and the kana shift all go through that decoder, so the shift leaves a
 * character with ill-formed bytes as it is. Splitting a text makes one object for each pair of
 * neighbouring boundaries, and joining concatenates the typed text, not the NFC form. List hashes
 * build on the NFC-based hash of a character, so they agree with its equality.
 */
#include "kanakanji/composing/character.h"

#include "platform/text.h"

namespace kanakanji {
namespace {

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
    // A sequence cut off by the end of the text fails here, before the loop could read past it;
    // `i` moves only on success.
    if (i + length > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (c & 0x3F);
    }
    // Smallest value for each sequence length, which rejects overlong forms: C0 80 decodes to 0
    // with length 2, below 0x80.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    i += length;
    return value;
}

Character shifted(const Character& c, char32_t from, char32_t to, int delta) {
    const auto scalar = c.singleScalar();
    if (!scalar || *scalar < from || *scalar > to) return c;
    return Character(static_cast<char32_t>(static_cast<int>(*scalar) + delta));
}

}  // namespace

std::string utf8(char32_t c) { return platform::text::fromScalar(c); }

bool isValidUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size())
        if (!nextScalar(s, i)) return false;
    return true;
}

Character::Character(std::string_view text) : text_(text) {
    // ASCII, kana, CJK and the like are NFC as they stand; the toolkit tells them without ICU.
    if (!platform::text::isNFC(text_)) nfc_ = std::make_unique<std::string>(platform::text::nfc(text_));
}

Character::Character(char32_t scalar) : Character(std::string_view(utf8(scalar))) {}

std::optional<char32_t> Character::singleScalar() const {
    // nextScalar reads s[i] without a bounds check, so empty text has to return first.
    if (text_.empty()) return std::nullopt;
    std::size_t i = 0;
    const auto scalar = nextScalar(text_, i);
    if (!scalar || i != text_.size()) return std::nullopt;
    return scalar;
}

Character Character::toKatakana() const { return shifted(*this, 0x3041, 0x3096, 0x60); }
Character Character::toHiragana() const { return shifted(*this, 0x30A1, 0x30F6, -0x60); }

CharacterList characters(std::string_view s) {
    const auto bounds = platform::text::characterBoundaries(s);
    CharacterList out;
    // Relies on at least one boundary even for empty text, since size() - 1 would wrap around at
    // zero.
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

std::size_t CharacterListHash::operator()(const CharacterList& list) const {
    std::size_t h = list.size();
    // Multiplying before each xor makes the order of the characters count.
    for (const auto& c : list) h = h * 1000003u ^ std::hash<Character>{}(c);
    return h;
}

}  // namespace kanakanji
