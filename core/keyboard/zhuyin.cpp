/*
 * Holds the zhuyin symbols and tones in two constant tables, with one key column per keyboard
 * layout, and derives the lookup maps from them. Each map is a function-local static, built on the
 * first call and returned by reference afterwards. The standard column serves as the common key
 * language: keyboard and toneKeys read it directly, while standardKeys leads from another layout's
 * key to it through the shared row.
 */
#include "core/keyboard/zhuyin.h"

#include <array>

namespace ravo::Zhuyin {
namespace {

// One row ties a symbol to its keys in all layouts. The order of the keys must match the numbers
// that column returns.
struct SymbolRow {
    const char* symbol;
    Slot slot;
    const char* keys[3];  // standard, eten, ibm
};

// clang-format off
constexpr SymbolRow symbolRows[] = {
    {"ㄅ", Slot::initial, {"1", "b", "1"}}, {"ㄆ", Slot::initial, {"q", "p", "2"}},
    {"ㄇ", Slot::initial, {"a", "m", "3"}}, {"ㄈ", Slot::initial, {"z", "f", "4"}},
    {"ㄉ", Slot::initial, {"2", "d", "5"}}, {"ㄊ", Slot::initial, {"w", "t", "6"}},
    {"ㄋ", Slot::initial, {"s", "n", "7"}}, {"ㄌ", Slot::initial, {"x", "l", "8"}},
    {"ㄍ", Slot::initial, {"e", "v", "9"}}, {"ㄎ", Slot::initial, {"d", "k", "0"}},
    {"ㄏ", Slot::initial, {"c", "h", "-"}}, {"ㄐ", Slot::initial, {"r", "g", "q"}},
    {"ㄑ", Slot::initial, {"f", "7", "w"}}, {"ㄒ", Slot::initial, {"v", "c", "e"}},
    {"ㄓ", Slot::initial, {"5", ",", "r"}}, {"ㄔ", Slot::initial, {"t", ".", "t"}},
    {"ㄕ", Slot::initial, {"g", "/", "y"}}, {"ㄖ", Slot::initial, {"b", "j", "u"}},
    {"ㄗ", Slot::initial, {"y", ";", "i"}}, {"ㄘ", Slot::initial, {"h", "'", "o"}},
    {"ㄙ", Slot::initial, {"n", "s", "p"}},
    {"ㄧ", Slot::medial, {"u", "e", "a"}}, {"ㄨ", Slot::medial, {"j", "x", "s"}},
    {"ㄩ", Slot::medial, {"m", "u", "d"}},
    {"ㄚ", Slot::final, {"8", "a", "f"}}, {"ㄛ", Slot::final, {"i", "o", "g"}},
    {"ㄜ", Slot::final, {"k", "r", "h"}}, {"ㄝ", Slot::final, {",", "w", "j"}},
    {"ㄞ", Slot::final, {"9", "i", "k"}}, {"ㄟ", Slot::final, {"o", "q", "l"}},
    {"ㄠ", Slot::final, {"l", "z", ";"}}, {"ㄡ", Slot::final, {".", "y", "z"}},
    {"ㄢ", Slot::final, {"0", "8", "x"}}, {"ㄣ", Slot::final, {"p", "9", "c"}},
    {"ㄤ", Slot::final, {";", "0", "v"}}, {"ㄥ", Slot::final, {"/", "-", "b"}},
    {"ㄦ", Slot::final, {"-", "=", "n"}},
};

struct ToneRow {
    Tone tone;
    const char* keys[3];
};

// Within a column, no key may occur twice, here or in symbolRows, because both tables fill one map
// in buildStandardKeys and a later row would replace an earlier one.
constexpr ToneRow toneRows[] = {
    {Tone::first, {" ", " ", " "}},   {Tone::second, {"6", "2", "m"}}, {Tone::third, {"3", "3", ","}},
    {Tone::fourth, {"4", "4", "."}}, {Tone::neutral, {"7", "1", "/"}},
};
// clang-format on

std::size_t column(ZhuyinLayout layout) {
    switch (layout) {
        case ZhuyinLayout::standard: return 0;
        case ZhuyinLayout::eten: return 1;
        case ZhuyinLayout::ibm: return 2;
    }
    // Reached only by a value outside the enumeration, which is treated as the standard layout.
    return 0;
}

// For eten, the row of ㄅ maps "b" to "1", and the row of the second tone maps "2" to "6". The
// standard layout maps each key to itself.
std::unordered_map<std::string, std::string> buildStandardKeys(ZhuyinLayout layout) {
    std::size_t c = column(layout);
    std::unordered_map<std::string, std::string> map;
    for (const auto& row : symbolRows) map[row.keys[c]] = row.keys[0];
    for (const auto& row : toneRows) map[row.keys[c]] = row.keys[0];
    return map;
}

}  // namespace

// Syllable::text dereferences the result for the second to neutral tones, so these must keep a
// value.
std::optional<std::string> mark(Tone tone) {
    switch (tone) {
        case Tone::first: return std::nullopt;
        case Tone::second: return "ˊ";
        case Tone::third: return "ˇ";
        case Tone::fourth: return "ˋ";
        case Tone::neutral: return "˙";
    }
    return std::nullopt;
}

const std::unordered_map<std::string, std::string>& keyboard() {
    static const auto map = [] {
        std::unordered_map<std::string, std::string> m;
        for (const auto& row : symbolRows) m[row.keys[0]] = row.symbol;
        return m;
    }();
    return map;
}

const std::unordered_map<std::string, Tone>& toneKeys() {
    static const auto map = [] {
        std::unordered_map<std::string, Tone> m;
        for (const auto& row : toneRows) m[row.keys[0]] = row.tone;
        return m;
    }();
    return map;
}

const std::unordered_map<std::string, std::string>& standardKeys(ZhuyinLayout layout) {
    // The first call builds all three maps, whichever layout is asked for. Their order must follow
    // column.
    static const std::array<std::unordered_map<std::string, std::string>, 3> maps = {
        buildStandardKeys(ZhuyinLayout::standard),
        buildStandardKeys(ZhuyinLayout::eten),
        buildStandardKeys(ZhuyinLayout::ibm),
    };
    return maps[column(layout)];
}

std::optional<Slot> slot(std::string_view character) {
    static const auto slots = [] {
        // The keys are views of string literals, which live as long as the program, so no copies
        // are needed.
        std::unordered_map<std::string_view, Slot> m;
        for (const auto& row : symbolRows) m.emplace(row.symbol, row.slot);
        return m;
    }();
    if (auto it = slots.find(character); it != slots.end()) return it->second;
    return std::nullopt;
}

}  // namespace ravo::Zhuyin
