#pragma once
// Full/half width and hiragana/katakana conversion, one scalar at a time.

#include <string>
#include <string_view>

namespace ravo::WidthConversion {

// Ideographic space and U+FF01–U+FF5E to ASCII.
std::string halfWidth(std::string_view text);
// Space and U+0021–U+007E to their full-width forms.
std::string fullWidth(std::string_view text);
// Hiragana U+3041–U+3096 and ゝゞ to katakana.
std::string katakana(std::string_view text);
// Katakana U+30A1–U+30F6 and ヽヾ to hiragana.
std::string hiragana(std::string_view text);
// Katakana (hiragana first made katakana) and 。「」、・ー to their half-width forms.
std::string halfWidthKatakana(std::string_view text);

}  // namespace ravo::WidthConversion
