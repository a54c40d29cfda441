#pragma once
// The pinyin of a Chinese text, one syllable per character, read as a whole
// from the words of the pinyin word list so that heteronyms read as they do
// in the words around them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::ChineseReadings {

// Scans the whole word list (the bytes of "pinyin-words.txt") on every call;
// none when some character of the text is in no word of the list.
std::optional<std::vector<std::string>> syllables(std::string_view text, std::string_view wordList);

}  // namespace ravo::ChineseReadings
