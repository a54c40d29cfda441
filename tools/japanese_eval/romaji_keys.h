#pragma once
// The romaji a person types for a reading in hiragana (digits, "、" and "ー"
// as their keys), for typing the Japanese development sets through the session.

#include <optional>
#include <string>
#include <string_view>

namespace ravo::japaneseeval {

// None when the reading holds a character with no romaji here.
std::optional<std::string> romajiKeys(std::string_view hiragana);

}  // namespace ravo::japaneseeval
