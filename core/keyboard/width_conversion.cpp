/*
 * Converts text between widths and between kana scripts by decoding it to scalars, mapping each
 * one and encoding the result again. Hiragana and katakana conversion first try a shift on the
 * UTF-8 bytes and fall back to the scalar path when the text holds other characters. Half-width
 * katakana builds on the katakana conversion and then uses two lookup tables, both created on
 * first use and constant afterwards.
 */
#include "core/keyboard/width_conversion.h"

#include <unordered_map>

#include "platform/text.h"

namespace ravo::WidthConversion {
namespace {

// The callback appends to the output itself, so one scalar may become several, as voiced kana do.
// The reserved size is therefore only a starting point.
template <typename Map>
std::string mapScalars(std::string_view text, Map map) {
    std::u32string scalars = platform::text::scalars(text);
    std::u32string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) map(c, out);
    return platform::text::fromScalars(out);
}

constexpr char32_t halfVoiced = 0xFF9E;      // ﾞ
constexpr char32_t halfSemiVoiced = 0xFF9F;  // ﾟ

// Katakana U+30A1–U+30F6 to the half-width text that compatibility normalisation
// turns back into it; voiced kana take the half-width base and a sound mark.
const std::unordered_map<char32_t, std::u32string>& halfWidthKatakanaTable() {
    static const auto table = [] {
        std::unordered_map<char32_t, std::u32string> t;
        // Inverts the compatibility mapping: each half-width form is normalised and its full-width
        // result becomes the key. The range check leaves out ー (U+30FC), which the punctuation
        // table handles.
        for (char32_t h = 0xFF66; h <= 0xFF9D; ++h) {
            std::u32string k = platform::text::scalars(platform::text::nfkc(platform::text::fromScalar(h)));
            if (k.size() == 1 && k[0] >= 0x30A1 && k[0] <= 0x30F6) t[k[0]] = std::u32string(1, h);
        }
        // Needs the plain kana from the first loop. ガ is not yet in the table and decomposes to カ
        // and U+3099, so it becomes ｶ followed by ﾞ; パ gets ﾟ through U+309A.
        for (char32_t k = 0x30A1; k <= 0x30F6; ++k) {
            if (t.contains(k)) continue;
            std::u32string d = platform::text::scalars(platform::text::nfd(platform::text::fromScalar(k)));
            if (d.size() == 2 && t.contains(d[0]) && (d[1] == 0x3099 || d[1] == 0x309A))
                t[k] = t[d[0]] + (d[1] == 0x3099 ? halfVoiced : halfSemiVoiced);
        }
        // Katakana without a half-width form take the nearest one.
        t[U'ヮ'] = U"ﾜ";
        t[U'ヰ'] = U"ｲ";
        t[U'ヱ'] = U"ｴ";
        t[U'ヵ'] = U"ｶ";
        t[U'ヶ'] = U"ｹ";
        return t;
    }();
    return table;
}

const std::unordered_map<char32_t, char32_t>& halfWidthPunctuationTable() {
    static const std::unordered_map<char32_t, char32_t> table = {
        {U'。', U'｡'}, {U'「', U'｢'}, {U'」', U'｣'}, {U'、', U'､'}, {U'・', U'･'}, {U'ー', U'ｰ'},
    };
    return table;
}

}  // namespace

std::string halfWidth(std::string_view text) {
    return mapScalars(text, [](char32_t c, std::u32string& out) {
        // The space needs its own case because it does not share the fixed offset of the other
        // forms: Ａ (U+FF21) less 0xFEE0 is A (U+0041).
        if (c == 0x3000) out.push_back(0x20);
        else if (c >= 0xFF01 && c <= 0xFF5E) out.push_back(c - 0xFEE0);
        else out.push_back(c);
    });
}

std::string fullWidth(std::string_view text) {
    return mapScalars(text, [](char32_t c, std::u32string& out) {
        if (c == 0x20) out.push_back(0x3000);
        else if (c >= 0x21 && c <= 0x7E) out.push_back(c + 0xFEE0);
        else out.push_back(c);
    });
}

namespace {

// Kana conversion runs on every reading of a word list, so text made only of
// ASCII and U+3000–U+3FFF (always three well-formed bytes E3 80–BF 80–BF) is
// shifted in place; anything else takes the scalar path.
template <typename Shift>
std::string shiftKana(std::string_view text, Shift shift) {
    // An empty result means the text does not qualify. The shift must keep its result within
    // U+3000–U+3FFF, because the lead byte E3 is never rewritten.
    std::string out(text);
    for (std::size_t i = 0; i < out.size();) {
        const auto b0 = static_cast<unsigned char>(out[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        // A missing byte counts as 0, which fails the continuation test below, so a cut-off
        // sequence is refused without reading past the end.
        const auto b1 = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
        const auto b2 = i + 2 < out.size() ? static_cast<unsigned char>(out[i + 2]) : 0;
        if (b0 != 0xE3 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return {};
        const char32_t c = shift(0x3000 | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F));
        // あ (E3 81 82, U+3042) shifted to ア (U+30A2) is stored as E3 82 A2.
        out[i + 1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[i + 2] = static_cast<char>(0x80 | (c & 0x3F));
        i += 3;
    }
    return out;
}

char32_t toKatakana(char32_t c) {
    return (c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E ? c + 0x60 : c;
}

char32_t toHiragana(char32_t c) {
    return (c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE ? c - 0x60 : c;
}

}  // namespace

std::string katakana(std::string_view text) {
    // Empty input also gives an empty result, so the second test keeps it from being taken for a
    // refusal.
    if (auto fast = shiftKana(text, toKatakana); !fast.empty() || text.empty()) return fast;
    return mapScalars(text, [](char32_t c, std::u32string& out) { out.push_back(toKatakana(c)); });
}

std::string hiragana(std::string_view text) {
    if (auto fast = shiftKana(text, toHiragana); !fast.empty() || text.empty()) return fast;
    return mapScalars(text, [](char32_t c, std::u32string& out) { out.push_back(toHiragana(c)); });
}

std::string halfWidthKatakana(std::string_view text) {
    const auto& kana = halfWidthKatakanaTable();
    const auto& punctuation = halfWidthPunctuationTable();
    return mapScalars(katakana(text), [&](char32_t c, std::u32string& out) {
        if (auto it = kana.find(c); it != kana.end()) out += it->second;
        else if (auto p = punctuation.find(c); p != punctuation.end()) out.push_back(p->second);
        else out.push_back(c);
    });
}

}  // namespace ravo::WidthConversion
