/*
 * Converts and classifies kana and ASCII text, and escapes values for a text line. The form
 * changes look a single scalar up in tables built from position-aligned kana strings, one table
 * for each direction, and requestChange chains them into cycles. Whole-text kana conversion
 * instead shifts code points in place in the UTF-8 bytes, with a detour through UTF-16 for
 * ill-formed input. Escaping and unescaping walk one shared table in opposite orders, which is
 * what makes them inverse.
 */
#include "kanakanji/composing/character_utils.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/text.h"

namespace kanakanji {
namespace {

using Pairs = std::unordered_map<char32_t, char32_t>;

// Builds a map over the scalars of two equally long texts, in the given direction.
Pairs pairs(std::u32string_view from, std::u32string_view to) {
    Pairs out;
    for (std::size_t i = 0; i < from.size(); ++i) out.emplace(from[i], to[i]);
    return out;
}

// Paired with smallKana by position: a kana added to one string needs its partner at the same
// place in the other, or the pairs after it go wrong and a shorter target is read past its end.
constexpr std::u32string_view largeKana = U"あいうえおかけつやゆよわアイウエオカケツヤユヨワ";
constexpr std::u32string_view smallKana = U"ぁぃぅぇぉゕゖっゃゅょゎァィゥェォヵヶッャュョヮ";
constexpr std::u32string_view plainKana =
    U"うかきくけこさしすせそたちつてとはひふへほウカキクケコサシスセソタチツテトハヒフヘホ";
constexpr std::u32string_view voicedKana =
    U"ゔがぎぐげござじずぜぞだぢづでどばびぶべぼヴガギグゲゴザジズゼゾダヂヅデドバビブベボ";
// は to ほ take both marks and a map key holds one value, so the semi-voiced forms need a table of
// their own.
constexpr std::u32string_view semiPlainKana = U"はひふへほハヒフヘホ";
constexpr std::u32string_view semiVoicedKana = U"ぱぴぷぺぽパピプペポ";

const Pairs& toSmall() { static const Pairs p = pairs(largeKana, smallKana); return p; }
const Pairs& toLarge() { static const Pairs p = pairs(smallKana, largeKana); return p; }
const Pairs& toVoiced() { static const Pairs p = pairs(plainKana, voicedKana); return p; }
const Pairs& fromVoiced() { static const Pairs p = pairs(voicedKana, plainKana); return p; }
const Pairs& toSemiVoiced() { static const Pairs p = pairs(semiPlainKana, semiVoicedKana); return p; }
const Pairs& fromSemiVoiced() { static const Pairs p = pairs(semiVoicedKana, semiPlainKana); return p; }

Character mapped(const Character& c, const Pairs& table) {
    const auto scalar = c.singleScalar();
    // Characters of several scalars, such as か with a combining U+3099, are not looked up and come
    // back unchanged.
    if (!scalar) return c;
    const auto it = table.find(*scalar);
    return it == table.end() ? c : Character(it->second);
}

bool inSet(const Character& c, std::u32string_view set) {
    const auto scalar = c.singleScalar();
    return scalar && set.find(*scalar) != std::u32string_view::npos;
}

std::string shiftedUnitsOfUTF16(std::string_view text, char16_t from, char16_t to, int delta) {
    std::u16string units = platform::text::toUTF16(text);
    bool changed = false;
    for (auto& u : units) {
        if (u >= from && u <= to) {
            u = static_cast<char16_t>(u + delta);
            changed = true;
        }
    }
    // Without a hit the original bytes are returned, so text with nothing to shift is not altered
    // by the trip through UTF-16.
    return changed ? platform::text::fromUTF16(units) : std::string(text);
}

// Shifts the UTF-16 units from ... to by delta. Well-formed text is shifted in
// its UTF-8 form, three bytes for three bytes when both ranges take three;
// ill-formed text goes through UTF-16, which replaces its bad bytes.
std::string shiftedUnits(std::string_view text, char16_t from, char16_t to, int delta) {
    // Scalars of three UTF-8 bytes, no surrogates among them.
    auto threeBytes = [](std::int32_t lower, std::int32_t upper) {
        return lower >= 0x800 && upper <= 0xFFFF && (upper < 0xD800 || lower > 0xDFFF);
    };
    // Overwriting in place works only if source and target both take three bytes; other ranges go
    // through UTF-16.
    if (from > to || !threeBytes(from, to) || !threeBytes(from + delta, to + delta))
        return shiftedUnitsOfUTF16(text, from, to, delta);
    std::string out(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes; the partly shifted copy is dropped
        // and the whole text starts over.
        if (c < 0) return shiftedUnitsOfUTF16(text, from, to, delta);
        if (c < from || c > to) continue;
        const auto shifted = static_cast<std::uint32_t>(c + delta);
        // `start` still marks the lead byte, as U8_NEXT has moved `i` on. U+3042 (E3 81 82) plus
        // 0x60 is U+30A2, written as E3 82 A2.
        out[static_cast<std::size_t>(start)] = static_cast<char>(0xE0 | (shifted >> 12));
        out[static_cast<std::size_t>(start) + 1] = static_cast<char>(0x80 | ((shifted >> 6) & 0x3F));
        out[static_cast<std::size_t>(start) + 2] = static_cast<char>(0x80 | (shifted & 0x3F));
    }
    return out;
}

bool isASCIILetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Replaces every occurrence of `from` by `to`, left to right.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // Building a second string keeps inserted text from being searched again. `from` must not be
    // empty: the search would then find the same place forever.
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out.append(to);
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// The escape pairs in the order they are applied.
const std::array<std::pair<std::string_view, std::string_view>, 7>& escapes() {
    // Backslash comes first so that the backslashes added by the later pairs are not escaped
    // again. The NUL entry states its length, because a view made from the plain literal would be
    // empty.
    static const std::array<std::pair<std::string_view, std::string_view>, 7> table = {{
        {"\\", "\\b"},
        {std::string_view("\0", 1), "\\0"},
        {"\n", "\\n"},
        {"\t", "\\t"},
        {",", "\\c"},
        {" ", "\\s"},
        {"\"", "\\d"},
    }};
    return table;
}

}  // namespace

namespace CharacterUtils {

Character kogaki(const Character& c) { return mapped(c, toSmall()); }
Character ogaki(const Character& c) { return mapped(c, toLarge()); }
bool isDakuten(const Character& c) { return inSet(c, voicedKana); }
Character dakuten(const Character& c) { return mapped(c, toVoiced()); }
Character mudakuten(const Character& c) { return mapped(c, fromVoiced()); }
bool isHandakuten(const Character& c) { return inSet(c, semiVoicedKana); }
Character handakuten(const Character& c) { return mapped(c, toSemiVoiced()); }
Character muhandakuten(const Character& c) { return mapped(c, fromSemiVoiced()); }

std::string requestChange(const Character& c) {
    const std::string& text = c.text();
    const std::string upper = platform::text::uppercased(text);
    const std::string lower = platform::text::lowercased(text);
    // Kana have no case, so both tests fail for them. Mixed case such as "aB" fails both too and,
    // being in none of the sets below, comes back as typed.
    if (upper != text && lower == text) return upper;
    if (lower != text && upper == text) return lower;

    // The sets hold hiragana only, so katakana falls through to the end. This pair of steps makes
    // the cycle あ, ぁ, あ.
    if (inSet(c, U"あいえおやゆよわ")) return kogaki(c).text();
    if (inSet(c, U"ぁぃぇぉゃゅょゎ")) return ogaki(c).text();
    if (inSet(c, U"かきくけこさしすせそたちてと")) return dakuten(c).text();
    if (inSet(c, U"がぎぐげござじずぜぞだぢでど")) return mudakuten(c).text();
    if (inSet(c, U"つう")) return kogaki(c).text();
    // The voiced table has no small kana as keys, so the kana is enlarged first. The cycles are つ,
    // っ, づ, つ and う, ぅ, ゔ, う.
    if (inSet(c, U"っぅ")) return dakuten(ogaki(c)).text();
    if (inSet(c, U"づゔ")) return mudakuten(c).text();
    if (inSet(c, U"はひふへほ")) return dakuten(c).text();
    // The semi-voiced table is keyed by plain kana, so the voicing mark comes off first: は, ば, ぱ
    // and back to は.
    if (inSet(c, U"ばびぶべぼ")) return handakuten(mudakuten(c)).text();
    if (inSet(c, U"ぱぴぷぺぽ")) return muhandakuten(c).text();
    return text;
}

}  // namespace CharacterUtils

std::string toKatakana(std::string_view text) { return shiftedUnits(text, 0x3041, 0x3096, 0x60); }
std::string toHiragana(std::string_view text) { return shiftedUnits(text, 0x30A1, 0x30F6, -0x60); }

bool onlyRomanAlphabetOrNumber(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!isASCIILetter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

bool onlyRomanAlphabet(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!isASCIILetter(c)) return false;
    return true;
}

bool containsRomanAlphabet(std::string_view text) {
    for (unsigned char c : text)
        if (isASCIILetter(c)) return true;
    return false;
}

bool isEnglishSentence(std::string_view text) {
    if (text.empty()) return false;
    static constexpr std::string_view symbols = "!'_<>[]{}*`^|~=\"#$%&+(),-./:;?\\@ \n";
    for (char32_t c : platform::text::scalars(text)) {
        if (c == U'\u2019') continue;
        // The bound is tested before the casts: U+0141 cut to one byte would pass as "A".
        if (c < 0x80 && (isASCIILetter(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9') ||
                         symbols.find(static_cast<char>(c)) != std::string_view::npos))
            continue;
        return false;
    }
    return true;
}

bool isKana(std::string_view text) {
    if (text.empty()) return false;
    // The long vowel mark U+30FC lies outside both ranges, so ラーメン does not count as kana here.
    for (char32_t c : platform::text::scalars(text))
        if (!((c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30F6))) return false;
    return true;
}

std::string escapeForTextLine(std::string_view text) {
    std::string out(text);
    for (const auto& [character, sequence] : escapes()) replaceAll(out, character, sequence);
    return out;
}

std::string unescapeTextLine(std::string_view text) {
    std::string out(text);
    const auto& table = escapes();
    // Going backwards restores \b last. Restored first, the text backslash and n, escaped as \bn,
    // would become \n and then a line feed.
    for (auto it = table.rbegin(); it != table.rend(); ++it) replaceAll(out, it->second, it->first);
    return out;
}

}  // namespace kanakanji
