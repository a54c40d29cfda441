/*
 * Checks how katakana number readings become words. tokenize splits a reading into number tokens,
 * groups arranges them in blocks of four digits, and numberDicdata returns two words for a valid
 * reading, the kanji spelling first and the digits second, or an empty list otherwise.
 */
#include "kanakanji/dictionary/japanese_number.h"

#include <gtest/gtest.h>

using namespace kanakanji;

TEST(JapaneseNumber, Spellings) {
    struct Case {
        const char* reading;
        const char* kanji;
        const char* digits;
    } cases[] = {
        {"ジュウニ", "十二", "12"},
        {"ニオクサンマンヨン", "二億三万四", "200030004"},
        {"ニオクヨン", "二億四", "200000004"},
        {"センニヒャク", "千二百", "1200"},
        {"イチイチ", "一一", "11"},
        {"イチジュウイチ", "一十一", "11"},
        {"イッチョウ", "一兆", "1000000000000"},
        {"ジュウシ", "十四", "14"},
        {"シジュウ", "四十", "40"},
        {"シチ", "七", "7"},
        {"ゴヒャクマン", "五百万", "5000000"},
        {"ヒャクゴ", "百五", "105"},
        {"イチニサン", "一二三", "123"},
        {"ゼロイチ", "〇一", "01"},
        {"ハッピャクハチ", "八百八", "808"},
        {"マルゴ", "〇五", "05"},
        {"キュウ", "九", "9"},
    };
    for (const auto& c : cases) {
        const auto words = numberDicdata(c.reading);
        ASSERT_EQ(words.size(), 2u) << c.reading;
        EXPECT_EQ(words[0].word, c.kanji) << c.reading;
        EXPECT_EQ(words[1].word, c.digits) << c.reading;
        EXPECT_EQ(words[0].ruby, c.reading);
        EXPECT_EQ(words[1].lcid, 1295);
        EXPECT_EQ(words[1].rcid, 1295);
        EXPECT_EQ(words[0].mid, 452);
    }
}

TEST(JapaneseNumber, Values) {
    const auto words = numberDicdata("ジュウニ");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_FLOAT_EQ(words[0].baseValue, 4.0f / 3.0f - 17.0f);
    // The digits lie above the kanji spelling, which is worth about -15.67 here.
    EXPECT_FLOAT_EQ(words[1].baseValue, -14.0f);
}

TEST(JapaneseNumber, NotNumbers) {
    // Among the refusals are a unit used twice, hiragana, readings cut off inside a token, and ゼロ
    // with a combining mark that turns its last character into another one.
    for (const char* reading : {"ヒャク", "サンマンヨンマン", "イチエン", "いち", "", "マンマン", "イチニジュウ",
                                "ジュ", "キュ", "ゼロ\xE3\x82\x99"})
        EXPECT_TRUE(numberDicdata(reading).empty()) << reading;
}

TEST(JapaneseNumber, TokensAndGroups) {
    using enum JapaneseNumber;
    // A complete reading ends with おわり. At the first part that fits no token the list ends with
    // エラー instead, and the tokens before it are kept.
    EXPECT_EQ(japanese_number::tokenize("シ"), (std::vector<JapaneseNumber>{よん, おわり}));
    EXPECT_EQ(japanese_number::tokenize("シア"), (std::vector<JapaneseNumber>{よん, エラー}));
    EXPECT_EQ(japanese_number::tokenize("あ"), (std::vector<JapaneseNumber>{エラー}));
    // Tokens of up to three scalars, one after another and at the end.
    const struct {
        const char* reading;
        std::vector<JapaneseNumber> tokens;
    } cases[] = {
        {"キュウジュウ", {きゅう, じゅう, おわり}},
        {"イッセンニヒャクサンジュウヨン", {いち, せん, に, ひゃく, さん, じゅう, よん, おわり}},
        {"ジュッ", {じゅう, おわり}},
        {"チョウ", {ちょう, おわり}},
        {"サンゼロ", {さん, れい, おわり}},
        {"ヒャクキュ", {ひゃく, エラー}},
        {"ニ\xFF", {に, エラー}},
        {"\xE3\x82", {エラー}},
    };
    for (const auto& c : cases) EXPECT_EQ(japanese_number::tokenize(c.reading), c.tokens) << c.reading;
    // 二億四 fills three blocks, 0002 0000 0004, highest first. The middle one must be present
    // although nothing in the reading names it, or the 二 would lose its place value.
    const auto groups = japanese_number::groups({に, おく, よん, おわり});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1], (NumberGroup{Number::Zero, Number::Zero, Number::Zero, Number::Zero}));
    EXPECT_EQ(groups[2][3], Number::Four);
    // Two digits in a row without a unit form no blocks, yet readings such as イチイチ are still
    // spelled digit by digit by numberDicdata.
    EXPECT_TRUE(japanese_number::groups({いち, に, おわり}).empty());
}
