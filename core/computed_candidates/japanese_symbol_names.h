#pragma once
// Symbols named by a kana reading: やじるし gives arrows, まる circles, あるふぁ α.

#include <string>
#include <string_view>
#include <vector>

namespace ravo::JapaneseSymbolNames {

// The symbols in table order; empty for any other reading (exact hiragana match).
const std::vector<std::string>& symbols(std::string_view reading);

}  // namespace ravo::JapaneseSymbolNames
