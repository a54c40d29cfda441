#pragma once
// A zhuyin syllable (initial, medial, final, tone), its display text, its pinyin
// spelling and code (zhong1), and the parsing of code readings (zhong1guo2).

#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/settings_values.h"
#include "core/keyboard/zhuyin.h"

namespace ravo::Zhuyin {

struct Syllable {
    std::optional<std::string> initial;
    std::optional<std::string> medial;
    std::optional<std::string> final;
    std::optional<Tone> tone;  // absent while the syllable is being typed

    // The syllable a text shows (symbols in any order, at most one tone mark;
    // no mark is the first tone), or none.
    static std::optional<Syllable> fromText(std::string_view text);

    bool isEmpty() const { return !initial && !medial && !final; }
    // The character's slot takes it; anything but a symbol changes nothing.
    void type(std::string_view character);
    // Clears the final, else the medial, else the initial.
    void deleteLast();

    std::string symbols() const;
    // ㄇㄚˇ, ˙ㄇㄚ for the neutral tone.
    std::string text() const;
    // Toneless spelling ("zhong"), none where the combination has none.
    std::optional<std::string> pinyin() const;
    // Spelling and tone digit ("zhong1"); none without a spelling or a tone.
    std::optional<std::string> code() const;

    bool operator==(const Syllable&) const = default;
};

// Every spelled combination of initial × medial × final, toneless, by spelling.
const std::unordered_map<std::string, Syllable>& syllableTable();

// The table entries whose spelling occurs among `spellings`.
template <std::ranges::input_range R>
std::unordered_map<std::string, Syllable> syllablesOf(const R& spellings) {
    const auto& table = syllableTable();
    std::unordered_map<std::string, Syllable> out;
    for (const auto& spelling : spellings) {
        std::string key{std::string_view(spelling)};
        if (auto it = table.find(key); it != table.end()) out.emplace(it->first, it->second);
    }
    return out;
}

// One toned syllable per code of a reading such as "zhong1guo2"; none unless the
// whole reading is such codes.
std::optional<std::vector<Syllable>> syllablesOfCodes(std::string_view codes);

// The keys that type the syllable on a layout, the tone key last.
std::string keys(const Syllable& syllable, ZhuyinLayout layout);

}  // namespace ravo::Zhuyin

template <>
struct std::hash<ravo::Zhuyin::Syllable> {
    std::size_t operator()(const ravo::Zhuyin::Syllable& s) const noexcept;
};
