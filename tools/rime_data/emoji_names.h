#pragma once
// The OpenCC dictionary that offers an emoji or symbol after a Chinese word,
// built from CLDR annotation files and a few built-in symbol names.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo::EmojiNames {

// Read by OpenCC as a marisa dictionary: a text table would be compiled into one
// at every session's first key.
inline constexpr std::string_view dictionaryFile = "emoji.ocd2";
inline constexpr std::string_view configFile = "emoji.json";

// The OpenCC configuration "emoji.json".
const std::string& configuration();
// Chinese names of common symbols, simplified first, then the traditional forms.
const std::vector<std::pair<std::string, std::vector<std::string>>>& symbolNames();

// The dictionary's entries as an OpenCC text table (a key, a tab, its values
// apart by spaces) from CLDR annotation XML documents, in the given order.
std::string table(const std::vector<std::string>& annotations);

}  // namespace ravo::EmojiNames
