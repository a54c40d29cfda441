#pragma once
// Conversion of one pinyin syllable between codes (zhong1, lv3) and tone-marked
// spelling (zhōng, lǚ), and the spelling-algebra rules that turn tone-marked
// spellings into codes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::Zhuyin {

// zhong1 → zhōng, lv5 → lü; none for a malformed code.
std::optional<std::string> tonedPinyin(std::string_view code);

// zhōng → zhong1, lü → lv5; unmarked spellings get the neutral tone.
std::string codeOfTonedPinyin(std::string_view toned);

// 33 "xform"/"xlit" rules, one per line of the algebra's tone list.
const std::vector<std::string>& toneRules();

}  // namespace ravo::Zhuyin
