/*
 * Checks the three stages of building a Chinese evaluation set: pulling translations from message
 * catalogues, cutting them into Han clauses, and giving each clause its pinyin before it is
 * formatted.
 */
#include "tools/chinese_eval/dev_set.h"

#include <gtest/gtest.h>

#include "tools/chinese_eval/tests/mo_file.h"

namespace ravo::chineseeval {
namespace {

using test::moFile;

TEST(DevSet, ReadsTranslationsAndTheirPluralForms) {
    // The explicit length 25 keeps the NUL that separates plural forms: 12 bytes, the NUL, then 12
    // more.
    const auto mo = moFile({{"file", "文件"}, {"one", std::string("一个文件\0多个文件", 25)}});
    EXPECT_EQ(moTranslations(mo), (std::vector<std::string>{"文件", "一个文件", "多个文件"}));
    EXPECT_TRUE(moTranslations("not a catalogue").empty());
    // Thirty bytes keep the 28-byte header but cut into the first string table.
    EXPECT_TRUE(moTranslations(mo.substr(0, 30)).empty());
}

TEST(DevSet, CutsHanRunsOfTheGivenLengths) {
    // The lone 好 falls below the minimum of two characters.
    EXPECT_EQ(clauses("无法打开文件：%s，请检查权限。好", 2, 6),
              (std::vector<std::string>{"无法打开文件", "请检查权限"}));
    EXPECT_EQ(clauses("使用Git管理仓库", 4, 6), (std::vector<std::string>{"管理仓库"}));
    EXPECT_EQ(clauses("使用Git管理仓库", 2, 6), (std::vector<std::string>{"使用", "管理仓库"}));
}

TEST(DevSet, ReadsClausesThroughTheirWords) {
    const Readings readings("行\thang\t10\n行\txing\t100\n银\tyin\t5\n银行\tyin hang\t50\n不\tbu\t9\n");
    EXPECT_EQ(readings.pinyin("银行"), "yin hang");  // the word settles the polyphone
    EXPECT_EQ(readings.pinyin("行"), "xing");        // alone, the likelier reading
    EXPECT_EQ(readings.pinyin("不行"), "bu xing");
    EXPECT_EQ(readings.pinyin("不好"), "");          // an unknown character
    const std::vector<Clause> set{{"银行", "yin hang"}, {"不行", "bu xing"}};
    EXPECT_EQ(format(set), "yin hang\t银行\nbu xing\t不行\n");
}

}  // namespace
}  // namespace ravo::chineseeval
