/*
 * Checks how a test set's tab-separated text is read into cases and how those cases are scored
 * against the candidates a callback returns. The callbacks are lambdas with fixed answers, so the
 * expected scores can be worked out by hand. The last test feeds damaged text to the parser alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "platform/testing/mutation.h"
#include "tools/kanakanji_convert/conversion_evaluation.h"

using namespace kanakanji_convert;

TEST(ConversionEvaluation, ReadsReadingsWithTheirAnswers) {
    // The comment line and the empty line yield no case, and the carriage return before the last
    // line feed must not stay in the answer 雨.
    const auto cases = parseTestSet("# comment\nきょう\t今日\t京\n\nあめ\t雨\r\n");
    EXPECT_EQ(cases, (std::vector<TestCase>{{"きょう", {"今日", "京"}}, {"あめ", {"雨"}}}));
    EXPECT_THROW(parseTestSet("きょう\n"), std::invalid_argument);
}

TEST(ConversionEvaluation, CountsCharactersNotBytes) {
    EXPECT_EQ(characterDistance("日本語", "日本誤"), 1u);
    EXPECT_EQ(characterDistance("", "入力"), 2u);
    // No kana matches a kanji, so two characters are replaced and two removed.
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
    EXPECT_EQ(result.top1, 1.0);
    EXPECT_EQ(result.top10, 2.0);
    // The first candidate of b differs from its answer in one character; c has no candidates and
    // is charged both characters of its answer.
    EXPECT_EQ(result.errors, 0.0 + 1.0 + 2.0);
    EXPECT_EQ(result.characters, 6.0);
    EXPECT_DOUBLE_EQ(result.characterErrorRate(), 0.5);
    EXPECT_EQ(misses, (std::vector<std::string>{"b", "c"}));
}

TEST(ConversionEvaluation, WeightedSetsCountEachCaseByItsWeight) {
    const auto cases = parseTestSet("# a set\n# weighted: reading, text, times\nきょう\t今日\t3\nあめ\t雨\t飴\t1\n");
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0], (TestCase{"きょう", {"今日"}, 3}));
    EXPECT_EQ(cases[1], (TestCase{"あめ", {"雨", "飴"}, 1}));
    // Refused in turn: a last field that is no number, a weight of zero, a negative weight, and a
    // line whose weight leaves no answer.
    for (const char* bad : {"# weighted\nきょう\t今日\n", "# weighted\nきょう\t今日\t0\n", "# weighted\nきょう\t今日\t-2\n",
                            "# weighted\nきょう\t3\n"})
        EXPECT_THROW(parseTestSet(bad), std::invalid_argument) << bad;
    // The marker counts only before the first case.
    EXPECT_EQ(parseTestSet("あめ\t雨\n# weighted\nきょう\t今日\t3\n")[1].answers, (std::vector<std::string>{"今日", "3"}));

    const auto result = evaluate(cases, [](const std::string& r) {
        return r == "きょう" ? std::vector<std::string>{"今日"} : std::vector<std::string>{"アメ"};
    });
    EXPECT_EQ(result.cases, 2u);
    // Only きょう is right at first place, with 3 of the total weight 3 + 1.
    EXPECT_DOUBLE_EQ(result.top1Accuracy(), 0.75);
    EXPECT_DOUBLE_EQ(result.characterErrorRate(), 2.0 / 7.0);  // アメ is 2 edits from 雨, over 3 × 2 + 1 characters
}

// Damaged test sets parse or are refused (a short seeded fuzz loop).
TEST(ConversionEvaluation, DamagedSetsParseOrAreRefused) {
    platform::testing::fuzz({"# weighted: x\nきょう\t今日\t3\nあめ\t雨\t飴\t1.5\n", "きょう\t今日\t京\n"}, 300, 34,
                            [](const std::string& bytes, int) {
                                try {
                                    // Only std::invalid_argument is caught below, so an exception
                                    // of another kind would escape.
                                    for (const auto& c : parseTestSet(bytes)) EXPECT_GT(c.weight, 0);
                                } catch (const std::invalid_argument&) {
                                }
                            });
}
