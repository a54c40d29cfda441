#include <gtest/gtest.h>

#include "rime/chinese_readings.h"

using namespace ravo;
using Syllables = std::optional<std::vector<std::string>>;

TEST(ChineseReadingsTest, ReadsTheMostProbableSegmentation) {
    const std::string list = "银\tyin\t10\n行\txing\t30\n银行\tyin hang\t20\n";
    struct Case {
        const char* text;
        std::string list;
        Syllables expected;
    } cases[] = {
        {"银行", list, Syllables({"yin", "hang"})},
        {"行", list, Syllables({"xing"})},
        {"银行行", list, Syllables({"yin", "hang", "xing"})},
        {"银河", list, std::nullopt},
        {"", list, std::nullopt},
        // Lines of other words weigh in the total.
        {"银行", list + "好\thao\t1000\n", Syllables({"yin", "hang"})},
        {"银行", "银\tyin\t10\r\n行\txing\t30\r\n银行\tyin hang\t20", Syllables({"yin", "hang"})},
        // A word needs one syllable per character; a later higher count replaces.
        {"银行", "银\tyin\t10\n行\txing\t30\n银行\tyinhang\t90\n", Syllables({"yin", "xing"})},
        {"银行", "银\tyin\t1\n行\txing\t1\n银行\tyin hang\t2\n银行\tyin xing\t3\n银行\tyin hang\t3\n",
         Syllables({"yin", "xing"})},
        {"银行", "银\tyin\t0\n", std::nullopt},
        {"银行", "malformed\nlines only\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ChineseReadings::syllables(c.text, c.list), c.expected) << c.text;
}

TEST(ChineseReadingsTest, SharesTheWordListParserOfTheWordTable) {
    // Counts are whole fields of finite positive numbers, as the word table reads them.
    EXPECT_EQ(ChineseReadings::syllables("银", "银\tyin\t12 x\n"), std::nullopt);
    EXPECT_EQ(ChineseReadings::syllables("银", "银\tyin\tinf\n"), std::nullopt);
    EXPECT_EQ(ChineseReadings::syllables("银", "银\tyin\t2.5\n"), Syllables({"yin"}));
    EXPECT_EQ(ChineseReadings::syllables("银行", "银\tyin\t1\n行\txing\t1\n银行\tyin hang\t1e999\n"),
              Syllables({"yin", "xing"}));
}
