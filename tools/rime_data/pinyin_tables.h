#pragma once
// The Chinese tables of the shared data, made from Debian's rime data:
// terra_pinyin's characters and words (numbered tones, written here with tone
// marks), luna_pinyin's words (toneless; tones taken from terra_pinyin's
// characters) and rime-essay's weighted words, all in simplified characters.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::PinyinTables {

struct Sources {
    std::string terraPinyin;  // text of terra_pinyin.dict.yaml
    std::string lunaPinyin;   // text of luna_pinyin.dict.yaml
    std::string essay;        // text of essay.txt
};

struct Tables {
    std::string zi;  // "dicts/zi.dict.yaml": single characters
    std::string ci;  // "dicts/ci.dict.yaml": words
};

// Converts texts to simplified characters, one result per text.
using Simplifier = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

// Essay words that no dictionary spells are kept from this weight up.
inline constexpr std::int64_t defaultEssayMinimumWeight = 100;

Tables build(const Sources& sources, const Simplifier& simplify, std::string_view version,
             std::int64_t essayMinimumWeight = defaultEssayMinimumWeight);

// "ni3 hao3" → "nǐ hǎo"; none when a syllable has no tone-marked spelling.
std::optional<std::string> tonedReading(std::string_view numbered);

}  // namespace ravo::PinyinTables
