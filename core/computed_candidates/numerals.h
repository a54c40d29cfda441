#pragma once
// Digits written as Chinese or Japanese numerals, and decimal amounts as
// Chinese financial amounts in yuan, jiao and fen.

#include <optional>
#include <string>
#include <string_view>

namespace ravo::Numerals {

enum class Style {
    chinese,           // 一百一十, 十二
    chineseFinancial,  // 壹佰壹拾
    kanji,             // 百十, 一億一
    positionalKanji,   // digit by digit: 二〇二六
};

// None unless `digits` is 1 to 16 ASCII digits.
std::optional<std::string> spell(std::string_view digits, Style style);

// "12.30" gives 壹拾贰元叁角; none for more than one "." or more than two fraction digits.
std::optional<std::string> financialAmount(std::string_view decimal);

}  // namespace ravo::Numerals
