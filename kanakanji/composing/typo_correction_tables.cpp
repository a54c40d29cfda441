// The typo rules and tables, and the alternatives of one run of typed elements.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>
#include <utility>

#include "kanakanji/composing/typo_correction_generator.h"
#include "platform/text.h"

namespace kanakanji {
namespace {

using TypoCandidate = TypoCorrectionGenerator::TypoCandidate;
using InputElement = ComposingText::InputElement;

// An alternative as written down in the kana table.
struct TypoUnit {
    std::string_view value;
    float weight;
};

// Mixes one more value into a hash. The shifts of the seed make the order count, so swapping a
// rule's typed and intended texts normally gives another hash.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// The katakana form of a text, character by character, in the NFC form the
// tables are keyed in.
std::string keyText(const CharacterList& chars) {
    std::string out;
    for (const auto& c : chars) out += c.toKatakana().normalized();
    return out;
}

// Makes one element per character, all in the same style: "ba" becomes two elements, b and a.
std::vector<InputElement> elementsOf(std::string_view text, const InputStyle& style) {
    std::vector<InputElement> out;
    for (auto& c : characters(text)) out.emplace_back(std::move(c), style);
    return out;
}

// Takes consumedCount from the replacement's own length, which holds only while key and
// replacement are equally long, as in the built-in tables. Rules with differing lengths are built
// in addingRules instead.
TypoCandidate candidate(std::string_view value, const InputStyle& style, float weight) {
    auto elements = elementsOf(value, style);
    const int count = static_cast<int>(elements.size());
    return TypoCandidate{std::move(elements), weight, count};
}

// The styles met so far in a run. `none` is the state before the first element, and `other` is
// final: no later element leads out of it.
enum class InputStylesType { none, onlyDirect, onlyRoman2KanaCompatible, other };

// The mapped style with the default romaji table counts as romaji too, so elements typed in either
// style can share a run and its alternatives.
bool isRoman2KanaCompatible(const InputStyle& style) {
    return style.kind() == InputStyle::Kind::roman2kana ||
           (style.kind() == InputStyle::Kind::mapped && style.id() == InputTableID::defaultRomanToKana());
}

// One step of the fold over a run's styles. Direct, direct stays onlyDirect; direct, romaji turns
// to other and remains so.
InputStylesType nextType(InputStylesType type, const InputStyle& style) {
    switch (type) {
        case InputStylesType::none:
            if (style.kind() == InputStyle::Kind::direct) return InputStylesType::onlyDirect;
            if (isRoman2KanaCompatible(style)) return InputStylesType::onlyRoman2KanaCompatible;
            return InputStylesType::other;
        case InputStylesType::onlyDirect:
            return style.kind() == InputStyle::Kind::direct ? type : InputStylesType::other;
        case InputStylesType::onlyRoman2KanaCompatible:
            return isRoman2KanaCompatible(style) ? type : InputStylesType::other;
        case InputStylesType::other:
            return type;
    }
    // Reached only by a value outside the enumerators; it gives every path a result.
    return InputStylesType::other;
}

}  // namespace

// Texts compare by canonical equivalence, so a precomposed ガ equals カ with a combining mark.
// hash() has to use the same notion of equality for the texts.
bool operator==(const Roman2KanaTypoRule& a, const Roman2KanaTypoRule& b) {
    return platform::text::canonicallyEqual(a.typed, b.typed) &&
           platform::text::canonicallyEqual(a.intended, b.intended) && a.weight == b.weight;
}

std::size_t Roman2KanaTypoRule::hash() const {
    // 0 and -0 compare equal but differ in their bits, so both are hashed as 0; otherwise equal
    // rules could get different hashes.
    const std::uint32_t bits = weight == 0 ? 0 : std::bit_cast<std::uint32_t>(weight);
    return combine(combine(platform::text::canonicalHash(typed), platform::text::canonicalHash(intended)), bits);
}

const TypoCorrectionGenerator::Table& TypoCorrectionGenerator::Table::defaultTable() {
    // Built on the first call, which C++ makes thread-safe for a local static, and kept
    // afterwards, so the returned reference stays valid.
    static const Table table = [] {
        // Each weight is a penalty: ツ read as ヅ costs 4.5, as ッ 6.0. Entries lead one way, from
        // plain to voiced or small kana or from バ-row to パ-row kana, and none leads back. Keys are
        // stored without keyText, so they must be written here in its katakana NFC form.
        static const std::pair<std::string_view, std::vector<TypoUnit>> kana[] = {
            {"カ", {{"ガ", 7.0f}}},
            {"キ", {{"ギ", 3.5f}}},
            {"ク", {{"グ", 3.5f}}},
            {"ケ", {{"ゲ", 3.5f}}},
            {"コ", {{"ゴ", 3.5f}}},
            {"サ", {{"ザ", 3.5f}}},
            {"シ", {{"ジ", 3.5f}}},
            {"ス", {{"ズ", 3.5f}}},
            {"セ", {{"ゼ", 3.5f}}},
            {"ソ", {{"ゾ", 3.5f}}},
            {"タ", {{"ダ", 6.0f}}},
            {"チ", {{"ヂ", 3.5f}}},
            {"ツ", {{"ッ", 6.0f}, {"ヅ", 4.5f}}},
            {"テ", {{"デ", 6.0f}}},
            {"ト", {{"ド", 4.5f}}},
            {"ハ", {{"バ", 4.5f}, {"パ", 6.0f}}},
            {"ヒ", {{"ビ", 3.5f}, {"ピ", 4.5f}}},
            {"フ", {{"ブ", 3.5f}, {"プ", 4.5f}}},
            {"ヘ", {{"ベ", 3.5f}, {"ペ", 4.5f}}},
            {"ホ", {{"ボ", 3.5f}, {"ポ", 4.5f}}},
            {"バ", {{"パ", 3.5f}}},
            {"ビ", {{"ピ", 3.5f}}},
            {"ブ", {{"プ", 3.5f}}},
            {"ベ", {{"ペ", 3.5f}}},
            {"ボ", {{"ポ", 3.5f}}},
            {"ヤ", {{"ャ", 3.5f}}},
            {"ユ", {{"ュ", 3.5f}}},
            {"ヨ", {{"ョ", 3.5f}}},
        };
        // Two letters stand for two letters in each pair, so each candidate consumes exactly the
        // elements its key matched.
        static const std::pair<std::string_view, std::string_view> romaji[] = {
            {"bs", "ba"}, {"no", "bo"}, {"li", "ki"}, {"lo", "ko"}, {"lu", "ku"},
            {"my", "mu"}, {"tp", "to"}, {"ts", "ta"}, {"wi", "wo"}, {"pu", "ou"},
        };
        Table t;
        // The romaji keys are the longest, with two characters. A longer key added above needs a
        // higher value here.
        t.maxKeyLength = 2;
        for (const auto& [key, units] : kana) {
            auto& list = t.direct[std::string(key)];
            for (const auto& unit : units) list.push_back(candidate(unit.value, InputStyle::direct(), unit.weight));
        }
        for (const auto& [key, value] : romaji)
            t.roman2Kana[std::string(key)].push_back(candidate(value, InputStyle::roman2kana(), 3.5f));
        return t;
    }();
    return table;
}

const TypoCorrectionGenerator::Table& TypoCorrectionGenerator::Table::emptyTable() {
    // Both maps are empty, so typoCandidates finds only the input as typed, and that only for runs
    // of one element.
    static const Table table;
    return table;
}

TypoCorrectionGenerator::Table TypoCorrectionGenerator::Table::addingRules(
    const std::vector<Roman2KanaTypoRule>& rules) const {
    // Works on a copy, so the shared default table can be extended without changing it for others.
    Table out = *this;
    for (const auto& rule : rules) {
        // An empty typed text would make a candidate that consumes no elements, and an empty
        // intended text one without elements to put in.
        if (rule.typed.empty() || rule.intended.empty()) continue;
        const CharacterList typed = characters(rule.typed);
        const int keyLength = static_cast<int>(typed.size());
        // A further alternative for a key joins the earlier ones instead of replacing them.
        // consumedCount is the typed length, not the intended one: "tu" meant as "tsu" gives three
        // elements that stand for two.
        out.roman2Kana[keyText(typed)].push_back(
            TypoCandidate{elementsOf(rule.intended, InputStyle::roman2kana()), rule.weight, keyLength});
        out.maxKeyLength = std::max(out.maxKeyLength, keyLength);
    }
    return out;
}

std::vector<TypoCandidate> TypoCorrectionGenerator::typoCandidates(std::span<const InputElement> run,
                                                                   const Table& table) {
    // Without a table to consult, a single element stays as it is, with its own piece and style. A
    // longer run gets nothing, since its elements can still be taken one by one.
    const auto unchanged = [&]() -> std::vector<TypoCandidate> {
        if (run.size() == 1) return {TypoCandidate{{run[0]}, 0, 1}};
        return {};
    };
    CharacterList chars;
    chars.reserve(run.size());
    InputStylesType type = InputStylesType::none;
    for (const auto& element : run) {
        // One element that produces no character rules out the table lookup for the whole run.
        const Character* c = element.piece.producedCharacter();
        if (!c) return unchanged();
        chars.push_back(*c);
        type = nextType(type, element.inputStyle);
    }
    // Mixed styles, or a mapped style with another table, fit neither map.
    if (type == InputStylesType::other) return unchanged();

    const bool direct = type == InputStylesType::onlyDirect;
    // An empty run also arrives here, as `none`, and finds nothing: no key of the built-in or
    // added entries is empty.
    const auto& map = direct ? table.direct : table.roman2Kana;
    const std::string key = keyText(chars);
    std::vector<TypoCandidate> out;
    // The list is copied, so the append below leaves the table as it was.
    if (auto it = map.find(key); it != map.end()) out = it->second;
    // The input as typed comes last, with weight 0: a direct カ gives ガ at 7.0, then カ at 0. It is
    // rebuilt in katakana, and a mapped romaji style becomes plain roman2kana here.
    if (chars.size() == 1) {
        const InputStyle style = direct ? InputStyle::direct() : InputStyle::roman2kana();
        out.push_back(TypoCandidate{{InputElement(chars[0].toKatakana(), style)}, 0, 1});
    }
    return out;
}

}  // namespace kanakanji
