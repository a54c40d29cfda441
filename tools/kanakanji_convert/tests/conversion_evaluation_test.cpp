#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "tools/kanakanji_convert/conversion_evaluation.h"

using namespace kanakanji_convert;

TEST(ConversionEvaluation, ReadsReadingsWithTheirAnswers) {
    const auto cases = parseTestSet("# comment\nきょう\t今日\t京\n\nあめ\t雨\r\n");
    EXPECT_EQ(cases, (std::vector<TestCase>{{"きょう", {"今日", "京"}}, {"あめ", {"雨"}}}));
    EXPECT_THROW(parseTestSet("きょう\n"), std::invalid_argument);
}

TEST(ConversionEvaluation, CountsCharactersNotBytes) {
    EXPECT_EQ(characterDistance("日本語", "日本誤"), 1u);
    EXPECT_EQ(characterDistance("", "入力"), 2u);
    EXPECT_EQ(characterDistance("がっこう", "学校"), 4u);
}

TEST(ConversionEvaluation, ScoresTopOneTopTenAndCharacterErrors) {
    const std::map<std::string, std::vector<std::string>> answers = {
        {"a", {"正解", "x"}}, {"b", {"誤答", "正答"}}, {"c", {}}};
    const std::vector<TestCase> cases = {{"a", {"正解"}}, {"b", {"正答"}}, {"c", {"答え"}}};
    std::vector<std::string> misses;
    const auto result = evaluate(
        cases, [&](const std::string& r) { return answers.at(r); },
        [&](const TestCase& c, const std::vector<std::string>&) { misses.push_back(c.reading); });
    EXPECT_EQ(result.top1, 1u);
    EXPECT_EQ(result.top10, 2u);
    EXPECT_EQ(result.errors, 0u + 1u + 2u);
    EXPECT_EQ(result.characters, 6u);
    EXPECT_DOUBLE_EQ(result.characterErrorRate(), 0.5);
    EXPECT_EQ(misses, (std::vector<std::string>{"b", "c"}));
}
