#pragma once
// The tags of the input menu's mode choices, by which a caller outside the
// process (a panel, a benchmark) finds a mode's item whatever its title says.
// The Japanese mode has two items, one per kana it types.

namespace ravo::input_menu_tags {

inline constexpr int chinese = 1;
inline constexpr int english = 3;
inline constexpr int hiragana = 10;
inline constexpr int katakana = 11;

}  // namespace ravo::input_menu_tags
