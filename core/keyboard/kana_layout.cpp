/*
 * Finds kana by key code in four tables, one for each pairing of Shift state and keyboard type,
 * merged from a shared base and the keyboard's own entries. Sound marks are joined by Unicode
 * composition instead of a table. The tests on a single character decode the text first and fail
 * unless it holds exactly one scalar.
 */
#include "core/keyboard/kana_layout.h"

#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "platform/text.h"

namespace ravo {
namespace {

using Table = std::unordered_map<std::uint16_t, std::string>;
using Entries = std::initializer_list<std::pair<std::uint16_t, const char*>>;

Table build(Entries base, Entries specific) {
    Table table;
    for (const auto& [code, text] : base) table[code] = text;
    for (const auto& [code, text] : specific) table[code] = text;  // the keyboard's own entry wins
    return table;
}

// At namespace scope the arrays behind these lists have static storage, so they are still there
// when the first lookup builds the tables.
constexpr Entries unshiftedBase = {
    {0, "ち"},  {1, "と"},  {2, "し"},  {3, "は"},  {4, "く"},  {5, "き"},  {6, "つ"},
    {7, "さ"},  {8, "そ"},  {9, "ひ"},  {11, "こ"}, {12, "た"}, {13, "て"}, {14, "い"},
    {15, "す"}, {16, "ん"}, {17, "か"}, {18, "ぬ"}, {19, "ふ"}, {20, "あ"}, {21, "う"},
    {22, "お"}, {23, "え"}, {25, "よ"}, {26, "や"}, {27, "ほ"}, {28, "ゆ"}, {29, "わ"},
    {31, "ら"}, {32, "な"}, {34, "に"}, {35, "せ"}, {37, "り"}, {38, "ま"}, {40, "の"},
    {41, "れ"}, {43, "ね"}, {44, "め"}, {45, "み"}, {46, "も"}, {47, "る"},
};
constexpr Entries unshiftedJIS = {{24, "へ"}, {30, "゜"}, {33, "゛"}, {39, "け"},
                                  {42, "む"}, {93, "ー"}, {94, "ろ"}};
constexpr Entries unshiftedANSI = {{24, "゜"}, {30, "む"}, {33, "゛"}, {39, "け"}, {42, "へ"}};
constexpr Entries shiftedBase = {
    {6, "っ"},  {14, "ぃ"}, {20, "ぁ"}, {21, "ぅ"}, {22, "ぉ"}, {23, "ぇ"}, {25, "ょ"},
    {26, "ゃ"}, {28, "ゅ"}, {29, "を"}, {43, "、"}, {44, "・"}, {47, "。"},
};
constexpr Entries shiftedJIS = {{30, "「"}, {42, "」"}};
constexpr Entries shiftedANSI = {{24, "「"}, {30, "ー"}, {33, "」"}, {39, "ろ"}};

const Table& table(bool shift, bool jis) {
    static const Table tables[4] = {
        build(unshiftedBase, unshiftedANSI),
        build(unshiftedBase, unshiftedJIS),
        build(shiftedBase, shiftedANSI),
        build(shiftedBase, shiftedJIS),
    };
    // The index must match the order above: Shift adds 2 and JIS adds 1, so shifted JIS is entry
    // 3.
    return tables[(shift ? 2 : 0) + (jis ? 1 : 0)];
}

std::optional<char32_t> singleScalar(std::string_view character) {
    std::u32string s = platform::text::scalars(character);
    // A letter followed by a separate combining mark decodes to two scalars and gives none.
    if (s.size() != 1) return std::nullopt;
    return s.front();
}

}  // namespace

namespace KanaLayout {

std::optional<std::string> kana(std::uint16_t keyCode, bool shift, bool jis) {
    const Table& chosen = table(shift, jis);
    if (auto it = chosen.find(keyCode); it != chosen.end()) return it->second;
    // The fallback stays on the same keyboard type: Shift with key 6 gives っ from the shifted
    // table, with key 0 the plain ち.
    if (shift) {
        const Table& unshifted = table(false, jis);
        if (auto it = unshifted.find(keyCode); it != unshifted.end()) return it->second;
    }
    return std::nullopt;
}

std::optional<std::string> applying(std::string_view mark, std::string_view kana) {
    const char* combining = mark == voicedMark ? "\xE3\x82\x99" : "\xE3\x82\x9A";  // U+3099 / U+309A
    if (kana.empty()) return std::nullopt;  // a lone combining mark is no kana
    // NFC merges the pair only where Unicode has a precomposed form: か with the voiced mark
    // becomes the one scalar が, while あ stays two scalars and is refused below.
    std::string combined = platform::text::nfc(std::string(kana) + combining);
    if (!singleScalar(combined)) return std::nullopt;
    return combined;
}

}  // namespace KanaLayout

bool isHan(char32_t c) { return platform::text::isIdeographic(c); }

bool isHan(std::string_view character) {
    auto scalar = singleScalar(character);
    return scalar && isHan(*scalar);
}

bool isASCIILetterOrDigit(std::string_view character) {
    auto scalar = singleScalar(character);
    return scalar && isASCIILetterOrDigit(*scalar);
}

bool isHiraganaReading(std::string_view text) {
    if (text.empty()) return false;
    for (char32_t c : platform::text::scalars(text))
        if (!isHiragana(c) && c != 0x30FC) return false;
    return true;
}

}  // namespace ravo
