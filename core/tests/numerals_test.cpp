/*
 * Compares digit strings with their written forms in four numeral styles, then amounts of money,
 * then symbols found by their Japanese reading. Input that does not fit gives nullopt from the
 * numeral functions and an empty list from the symbol lookup.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/computed_candidates/japanese_symbol_names.h"
#include "core/computed_candidates/numerals.h"

using namespace ravo;
using Numerals::Style;

// Only the positional style keeps leading zeros, since it maps digit by digit. The Chinese styles
// fill a gap with a single 零 (1010 is 一千零一十), while kanji leaves it out and drops the 一 before 十,
// 百 and 千, giving 千十.
TEST(Numerals, SpellsInEachStyle) {
    struct Case {
        const char* digits;
        const char *chinese, *financial, *kanji, *positional;
    } cases[] = {
        {"0", "零", "零", "〇", "〇"},
        {"007", "七", "柒", "七", "〇〇七"},
        {"1", "一", "壹", "一", "一"},
        {"10", "十", "壹拾", "十", "一〇"},
        {"12", "十二", "壹拾贰", "十二", "一二"},
        {"110", "一百一十", "壹佰壹拾", "百十", "一一〇"},
        {"123", "一百二十三", "壹佰贰拾叁", "百二十三", "一二三"},
        {"1010", "一千零一十", "壹仟零壹拾", "千十", "一〇一〇"},
        {"10500", "一万零五百", "壹万零伍佰", "一万五百", "一〇五〇〇"},
        {"100010", "十万零一十", "壹拾万零壹拾", "十万十", "一〇〇〇一〇"},
        {"100000001", "一亿零一", "壹亿零壹", "一億一", "一〇〇〇〇〇〇〇一"},
        {"20000", "二万", "贰万", "二万", "二〇〇〇〇"},
        {"1234567890123456", "一千二百三十四万亿五千六百七十八亿九千零一十二万三千四百五十六",
         "壹仟贰佰叁拾肆万亿伍仟陆佰柒拾捌亿玖仟零壹拾贰万叁仟肆佰伍拾陆",
         "千二百三十四兆五千六百七十八億九千十二万三千四百五十六", "一二三四五六七八九〇一二三四五六"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Numerals::spell(c.digits, Style::chinese), c.chinese) << c.digits;
        EXPECT_EQ(Numerals::spell(c.digits, Style::chineseFinancial), c.financial) << c.digits;
        EXPECT_EQ(Numerals::spell(c.digits, Style::kanji), c.kanji) << c.digits;
        EXPECT_EQ(Numerals::spell(c.digits, Style::positionalKanji), c.positional) << c.digits;
    }
}

// Sixteen digits are the longest accepted input; the second text has seventeen. Full-width digits
// are refused too.
TEST(Numerals, RefusesWhatIsNotDigits) {
    for (const char* text : {"", "12345678901234567", "-1", "+1", "1.5", "１２", "1 2", "a"})
        for (auto style : {Style::chinese, Style::chineseFinancial, Style::kanji, Style::positionalKanji})
            EXPECT_EQ(Numerals::spell(text, style), std::nullopt) << text;
}

// 整 closes an amount without a fraction, so "1.0" gets it and "12.30" does not. In ".05" a 零
// stands for the empty tenths. A third decimal place is refused, not rounded.
TEST(Numerals, FinancialAmounts) {
    struct Case {
        const char* text;
        std::optional<std::string> amount;
    } cases[] = {
        {"123", "壹佰贰拾叁元整"}, {"0.5", "零元伍角"},     {".05", "零元零伍分"},     {"12.30", "壹拾贰元叁角"},
        {"1.55", "壹元伍角伍分"},  {"1.0", "壹元整"},       {"1.", "壹元整"},          {"10.00", "壹拾元整"},
        {"1.234", std::nullopt},   {"1.2.3", std::nullopt}, {"1.a", std::nullopt},     {"a", std::nullopt},
        {"12345678901234567", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Numerals::financialAmount(c.text), c.amount) << c.text;
}

// Readings are not trimmed or converted from katakana.
TEST(JapaneseSymbolNames, ExactReadingsOnly) {
    EXPECT_EQ(JapaneseSymbolNames::symbols("かっこ"), (std::vector<std::string>{"【】", "『』", "〈〉", "《》", "［］"}));
    EXPECT_EQ(JapaneseSymbolNames::symbols("やじるし").front(), "→");
    EXPECT_EQ(JapaneseSymbolNames::symbols("おめが"), (std::vector<std::string>{"ω", "Ω"}));
    for (const char* other : {"カッコ", "kakko", "かっこう", "", "まる "})
        EXPECT_TRUE(JapaneseSymbolNames::symbols(other).empty()) << other;
}
