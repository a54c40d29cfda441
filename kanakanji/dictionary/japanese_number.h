#pragma once
// Spoken Japanese numbers (ニオクサンマンヨン, イチニサン) read from a katakana reading.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kanakanji/dictionary/dicdata_element.h"

namespace kanakanji {

enum class JapaneseNumber {
    いち, に, さん, よん, ご, ろく, なな, はち, きゅう, れい,
    じゅう, ひゃく, せん, まん, おく, ちょう, おわり, エラー
};

enum class Number { Zero, One, Two, Three, Four, Five, Six, Seven, Eight, Nine };

// Thousands, hundreds, tens, ones.
using NumberGroup = std::array<Number, 4>;

namespace japanese_number {
// Token list of a reading; always ends with おわり or エラー.
std::vector<JapaneseNumber> tokenize(std::string_view reading);
// Groups from the highest to the lowest; empty when the tokens break the grammar.
std::vector<NumberGroup> groups(const std::vector<JapaneseNumber>& tokens);
// Kanji written for a token ("" for おわり and エラー).
std::string_view kanji(JapaneseNumber token);
}  // namespace japanese_number

// Nothing, or the kanji spelling and then the digit spelling of a number reading.
std::vector<DicdataElement> numberDicdata(std::string_view reading);

}  // namespace kanakanji
