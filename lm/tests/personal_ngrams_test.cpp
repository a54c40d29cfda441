#include "lm/personal_ngrams.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>

#include "lm/blended_language_model.h"
#include "lm/tests/model_files.h"
#include "platform/text.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;

TEST(PersonalNGrams, OrdersOutsideTheModelsRangeAreRefused) {
    EXPECT_THROW(PersonalNGrams(1), std::invalid_argument);
    EXPECT_THROW(PersonalNGrams(9), std::invalid_argument);
    EXPECT_THROW(PersonalNGrams::grams("ab", "", 1), std::invalid_argument);
}

TEST(PersonalNGrams, GramsReachBackIntoTheContextWithoutPadding) {
    using V = std::vector<std::string>;
    EXPECT_EQ(PersonalNGrams::grams("", "ab", 3), V{});
    EXPECT_EQ(PersonalNGrams::grams("a", "", 5), V{});
    EXPECT_EQ(PersonalNGrams::grams("cd", "ab", 3), (V{"bc", "abc", "cd", "bcd"}));
    EXPECT_EQ(PersonalNGrams::grams("\uFF43", "\uFF42", 2), (V{"bc"}));
}

TEST(PersonalNGrams, CountsNeverGoBelowZeroAndOnlyChangesAdvanceTheVersion) {
    PersonalNGrams grams(3);
    EXPECT_TRUE(grams.isEmpty());
    grams.add("ab", 1);
    grams.add("ab", 1);
    EXPECT_EQ(grams.count("ab"), 2);
    EXPECT_EQ(grams.version(), 2u);
    grams.add("ab", -5);
    EXPECT_EQ(grams.count("ab"), 0);
    EXPECT_EQ(grams.version(), 3u);
    EXPECT_TRUE(grams.isEmpty());
    // The context total fell by the clamped amount: nothing remains after a.
    EXPECT_FALSE(grams.personalLookup(U'b', std::u32string_view(U"a")));

    for (auto [gram, delta] : {std::pair{"ab", -1}, {"ab", 0}, {"a", 1}, {"abcd", 1}}) grams.add(gram, delta);
    EXPECT_EQ(grams.version(), 3u);
    grams.removeAll();
    EXPECT_EQ(grams.version(), 4u);
    // Full-width and half-width forms share counts.
    grams.add("\uFF41\uFF42", 1);
    EXPECT_EQ(grams.count("ab"), 1);
}

// A gram counts under its NFKC form whatever form it comes in (rows another
// device or build wrote, text typed in compatibility forms), as long as that
// form has 2 to `order` scalars.
TEST(PersonalNGrams, EveryFormOfAGramCountsAsItsNFKCForm) {
    struct Case {
        const char* given;
        const char* normal;  // none: not a gram of order 5
    };
    const Case cases[] = {
        {"学校", "学校"},
        {"\uFF76\uFF9E\uFF6F\uFF7A\uFF73", "\u30AC\u30C3\u30B3\u30A6"},  // half-width katakana
        {"\uFF21\uFF22", "AB"},                                                    // full-width letters
        {"\u304B\u3099\u304D", "\u304C\u304D"},                                 // a combining sound mark
        {"\uFB01x", "fix"},                                                         // a ligature
        {"\u337F", "\u682A\u5F0F\u4F1A\u793E"},                                 // one scalar, four in NFKC
        {"a\xFF" "b", "a\uFFFDb"},                                                  // ill-formed bytes
        {"\u3231\u3231", nullptr},                                                 // six scalars in NFKC
        {"abcdef", nullptr},
        {"\uFF76", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        PersonalNGrams given(5), normal(5);
        given.add(c.given, 3);
        if (!c.normal) {
            EXPECT_TRUE(given.isEmpty());
            EXPECT_EQ(given.version(), 0u);
            continue;
        }
        normal.add(c.normal, 3);
        EXPECT_EQ(given.count(c.given), 3);
        EXPECT_EQ(given.count(c.normal), 3);
        EXPECT_EQ(normal.count(c.given), 3);
        const std::u32string scalars = platform::text::scalars(c.normal);
        const auto history = std::u32string_view(scalars).substr(0, scalars.size() - 1);
        const auto estimate = given.personalLookup(scalars.back(), history);
        ASSERT_TRUE(estimate.has_value());
        EXPECT_EQ(estimate, normal.personalLookup(scalars.back(), history));
        EXPECT_EQ(estimate->probability, 1.0f);
        given.add(c.normal, -3);
        EXPECT_TRUE(given.isEmpty());
    }
}

TEST(PersonalNGrams, LongestRecordedContextDecides) {
    PersonalNGrams grams(3);
    grams.add("ab", 1);
    grams.add("xab", 3);
    // Context "xa" recorded three times, always followed by b.
    EXPECT_EQ(grams.personalLookup(U'b', std::u32string_view(U"xa")), (PersonalNGrams::Estimate{1.0f, 0.375f}));
    // ... and decides alone, even for a scalar never seen after it.
    EXPECT_EQ(grams.personalLookup(U'c', std::u32string_view(U"xa")), (PersonalNGrams::Estimate{0.0f, 0.375f}));
    // Context "a" has a total of 1 (only "ab" was recorded with it).
    EXPECT_EQ(grams.personalLookup(U'c', std::u32string_view(U"ya")), (PersonalNGrams::Estimate{0.0f, 0.25f}));
    EXPECT_FALSE(grams.personalLookup(U'b', std::u32string_view(U"")));
    EXPECT_FALSE(grams.personalLookup(U'b', std::u32string_view(U"q")));
}

class BlendedLanguageModelTest : public testing::TemporaryFolderTest {
protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        base = std::make_shared<CharacterLanguageModel>(testing::writeModel(
            folder / "base.lm", {.order = 3, .unseen = -20.0f}, {{U"a", -1000}, {U"b", -2000}, {U"c", -3000}}));
    }
    std::shared_ptr<CharacterLanguageModel> base;
};

TEST_F(BlendedLanguageModelTest, WithoutPersonalCountsScoresAsTheBase) {
    BlendedLanguageModel none(base);
    auto empty = std::make_shared<PersonalNGrams>(3);
    BlendedLanguageModel withEmpty(base, empty);
    for (const char* text : {"abc", "cab", ""}) {
        EXPECT_EQ(none.logProbability(text, "a"), base->logProbability(text, "a"));
        EXPECT_EQ(withEmpty.logProbability(text, ""), base->logProbability(text, ""));
    }
    EXPECT_EQ(none.version(), 0u);
    EXPECT_EQ(withEmpty.version(), 1u);
}

TEST_F(BlendedLanguageModelTest, MixesThePersonalEstimateScalarByScalar) {
    auto personal = std::make_shared<PersonalNGrams>(3);
    BlendedLanguageModel model(base, personal);
    personal->add("ab", 1);
    // After a (total 1), c was never seen: ln(0.75 x e^b).
    EXPECT_NEAR(model.logProbability("c", "a"), std::log(0.75f * std::exp(-3.0f)), 1e-6);
    EXPECT_NEAR(model.logProbability("c", "a") - base->logProbability("c", "a"), -0.2877f, 1e-4);
    personal->add("ab", 2);
    EXPECT_NEAR(model.logProbability("b", "a"), std::log(0.375f + 0.625f * std::exp(-2.0f)), 1e-6);
    EXPECT_EQ(model.version(), personal->version() + 1);
    // An empty context is all padding, which no recorded context contains.
    EXPECT_EQ(model.logProbability("b", ""), base->logProbability("b", ""));
    // When e^b underflows and the personal probability is 0, the floor is ln(FLT_MIN).
    auto tiny = std::make_shared<CharacterLanguageModel>(
        testing::writeModel(folder / "tiny.lm", {.order = 3, .unseen = -200.0f}, {}));
    BlendedLanguageModel floor(tiny, personal);
    EXPECT_NEAR(floor.logProbability("c", "a"), std::log(FLT_MIN), 1e-4);
    EXPECT_NEAR(std::log(FLT_MIN), -87.33655f, 1e-4);
}

}  // namespace
}  // namespace ravo
