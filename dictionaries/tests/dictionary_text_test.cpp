#include "dictionaries/dictionary_text.h"

#include <gtest/gtest.h>

#include "dictionaries/tests/fixtures.h"

namespace ravo {
namespace {

using testing::encoded;

std::optional<std::string> decode(std::string_view bytes, std::optional<InputMode> mode = std::nullopt,
                                  bool truncated = false) {
    return DictionaryText::decode(bytes, mode, truncated);
}

TEST(DictionaryText, ReadsByteOrderMarksAndNothingElseOnceOneMatches) {
    EXPECT_EQ(decode(""), "");
    EXPECT_EQ(decode("\xEF\xBB\xBF# Ravo"), "# Ravo");
    EXPECT_EQ(decode(testing::utf16LE("你好\tnihao\n")), "你好\tnihao\n");
    EXPECT_EQ(decode(testing::utf16BE("かな\t仮名\n")), "かな\t仮名\n");
    // A mark followed by what the encoding cannot read gives nothing, though
    // the bytes would pass as GB 18030.
    EXPECT_EQ(decode(std::string("\xFF\xFE\x00\xD8\x41\x00", 6)), std::nullopt);  // a lone high surrogate
    EXPECT_EQ(decode("\xFF\xFE\x41"), std::nullopt);              // half a unit
    EXPECT_EQ(decode(std::string("\xFF\xFE\x00\x00", 4)), std::string(1, '\0'));  // UTF-32's mark read as UTF-16
    // Marked UTF-8 that is not UTF-8 is not tried in another encoding.
    EXPECT_EQ(decode("\xEF\xBB\xBF" + encoded("你好", "gb18030")), std::nullopt);
}

TEST(DictionaryText, DropsACutCharacterOnlyFromTruncatedPrefixes) {
    const std::string line = "第一行\n第二行";
    const std::string cut = line.substr(0, line.size() - 1);  // inside the last 行
    EXPECT_EQ(decode(cut, std::nullopt, true), "第一行\n第二");
    // The same bytes as a complete file lose their incomplete last line.
    EXPECT_EQ(decode(cut + "", std::nullopt, false), "第一行");
    EXPECT_EQ(decode("第二行\n" + std::string("\xE8\xA1"), std::nullopt, false), "第二行");
    EXPECT_EQ(decode("abc\r\n" + std::string("\xE8\xA1"), std::nullopt, false), "abc");
    // Without any line break nothing is left.
    EXPECT_EQ(decode("第二" + std::string("\xE8\xA1"), std::nullopt, false), "");
    // A one-byte input has no allowance.
    EXPECT_EQ(decode("\xE8", std::nullopt, true), std::nullopt);
}

TEST(DictionaryText, RepairsOnlyATailThatIsTheStartOfAUTF8Character) {
    // An ASCII file in GB 18030 whose one Chinese word ends it: the two bytes are
    // a whole GB 18030 character, not a cut UTF-8 one, so the last line stays.
    const std::string file = "# words\nabc\t" + encoded("你", "gb18030");
    EXPECT_EQ(decode(file, InputMode::chinese), "# words\nabc\t你");
    // Fewer than four bytes skip the repair and go to the legacy encodings.
    EXPECT_EQ(decode(encoded("你", "gb18030") + "a", InputMode::chinese), "你a");
}

TEST(DictionaryText, AnInvalidByteInTheMiddleIsNotRepaired) {
    const std::string bytes = "good\n\xFF\nline\n";
    const auto text = decode(bytes);
    EXPECT_NE(text, "good");
    EXPECT_EQ(text, std::nullopt);  // 0xFF is neither Shift-JIS nor GB 18030
}

TEST(DictionaryText, ChoosesTheLegacyEncodingByMode) {
    // Four halfwidth katakana in Shift-JIS, two ideographs in GB 18030.
    const std::string both = "\xB1\xA1\xCB\xC4";
    const std::string chinese = testing::decoded(both, "gb18030");
    ASSERT_NE(chinese, testing::decoded(both, "windows-31j"));
    EXPECT_EQ(decode(both, InputMode::chinese), chinese);
    EXPECT_EQ(decode(both, InputMode::japanese), "ｱ｡ﾋﾄ");
    // Without a mode, halfwidth katakana send the text to GB 18030.
    EXPECT_EQ(decode(both), chinese);
    EXPECT_EQ(decode(both, InputMode::english), chinese);
    // Text Shift-JIS reads without halfwidth katakana stays Shift-JIS.
    EXPECT_EQ(decode(encoded("日本語の辞書", "windows-31j")), "日本語の辞書");
    EXPECT_EQ(decode(encoded("中文词库", "gb18030"), InputMode::chinese), "中文词库");
}

TEST(DictionaryText, FallsBackToTheOtherLegacyEncoding) {
    // A halfwidth katakana ending the file is a cut GB 18030 pair.
    EXPECT_EQ(decode("abcd\xB1", InputMode::chinese), "abcdｱ");
    // 0xFD leads no Shift-JIS character.
    const std::string gbOnly = "\xFD\xA1\xFD\xA2";
    EXPECT_EQ(decode(gbOnly, InputMode::japanese), testing::decoded(gbOnly, "gb18030"));
    // Neither: nothing.
    EXPECT_EQ(decode("abcd\x80\xFF"), std::nullopt);
    // Without a mode and when GB 18030 fails too, Shift-JIS wins even with halfwidth katakana.
    EXPECT_EQ(decode("abcd\xB1"), "abcdｱ");
}

TEST(DictionaryText, LineBreaks) {
    struct Case {
        std::string_view text;
        std::size_t at, length;
    } cases[] = {{"a\nb", 1, 1}, {"a\r\nb", 1, 2}, {"a\rb", 1, 1}, {"\v", 0, 1},        {"\f", 0, 1},
                 {"\u0085", 0, 2}, {"\u2028", 0, 3}, {"\u2029", 0, 3}, {"\u2027", 0, 0}, {"a", 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(DictionaryText::lineBreakLength(c.text, c.at), c.length) << c.text;
}

}  // namespace
}  // namespace ravo
