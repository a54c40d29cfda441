#include "lm/character_language_model_builder.h"

#include <cstring>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lm/character_language_model.h"
#include "lm/ngram_hash.h"
#include "lm/tests/model_files.h"
#include "platform/files.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;

constexpr char32_t pad = U'\u0002';

class BuilderTest : public testing::TemporaryFolderTest {
protected:
    CharacterLanguageModel load(const CharacterLanguageModelBuilder& builder) {
        auto model = builder.build();
        EXPECT_TRUE(model);
        const fs::path path = folder / "built.lm";
        platform::atomicWrite(path, model->data);
        CharacterLanguageModel loaded(path);
        EXPECT_EQ(model->data.size(), testing::sizeFromHeader(model->data));
        EXPECT_EQ(loaded.count(), model->entries);
        return loaded;
    }
};

std::int64_t entryOf(const CharacterLanguageModel& model, std::u32string_view gram, bool backoff = false) {
    auto i = model.findHash(ngramHash(gram));
    if (!i) return INT64_MIN;
    return std::lround((backoff ? model.backoff(*i) : model.logProbability(*i)) * 1000);
}

TEST(CharacterLanguageModelBuilder, OrdersOutsideTwoToEightAreRefused) {
    EXPECT_THROW(CharacterLanguageModelBuilder(1), std::invalid_argument);
    EXPECT_THROW(CharacterLanguageModelBuilder(9), std::invalid_argument);
}

TEST(CharacterLanguageModelBuilder, CountsPaddedNGramsOfTrimmedNormalisedSentences) {
    CharacterLanguageModelBuilder builder(3);
    builder.add(" \n\t ");
    EXPECT_EQ(builder.sentences(), 0);
    EXPECT_FALSE(builder.build());

    builder.add("  ab\n");
    EXPECT_EQ(builder.sentences(), 1);
    for (std::u32string gram : {std::u32string(U"a"), std::u32string{pad, U'a'}, std::u32string{pad, pad, U'a'}, std::u32string(U"b"),
                                std::u32string(U"ab"), std::u32string{pad, U'a', U'b'}})
        EXPECT_EQ(builder.count(gram), 1);
    EXPECT_EQ(builder.count(std::u32string{pad}), 0);

    // Full-width forms count as their half-width forms.
    builder.add("\uFF41\uFF42");
    EXPECT_EQ(builder.count(U"ab"), 2);
    builder.add("ab", 5);
    EXPECT_EQ(builder.count(U"ab"), 7);
    EXPECT_EQ(builder.sentences(), 7);
}

TEST_F(BuilderTest, SingleSentenceGivesTheHandComputedModel) {
    // One sentence "a", order 2: no length has K values 1 and 2, so every
    // discount is 0.75. K(a) = 1, K(pad a) = 1, V = 1.
    CharacterLanguageModelBuilder builder(2);
    builder.add("a");
    const CharacterLanguageModel model = load(builder);
    EXPECT_FLOAT_EQ(model.unseen(), static_cast<float>(std::log(0.375)));  // ln(0.75 x 1 / 1 / 2)
    // Kept: a (P 0.625) and pad-a (P 0.71875); contexts: the empty one and pad.
    EXPECT_EQ(model.count(), 4u);
    EXPECT_EQ(entryOf(model, U"a"), -470);
    EXPECT_EQ(entryOf(model, U"a", true), 0);
    EXPECT_EQ(entryOf(model, std::u32string{pad, U'a'}), -330);
    EXPECT_EQ(entryOf(model, U""), -32767);
    EXPECT_EQ(entryOf(model, U"", true), -511);  // alpha 0.375 / 0.625
    EXPECT_EQ(entryOf(model, std::u32string{pad}), -32767);
    EXPECT_EQ(entryOf(model, std::u32string{pad}, true), -288);  // alpha 0.28125 / 0.375
    EXPECT_FLOAT_EQ(model.logProbability("a", ""), -0.33f);
    EXPECT_FLOAT_EQ(model.logProbability("b", ""), -0.288f + model.unseen());
}

TEST_F(BuilderTest, PrunesRareLongNGramsOnly) {
    CharacterLanguageModelBuilder builder(3);
    builder.add("xyz");
    builder.add("xy");
    const std::u32string trigram = U"xyz";
    {
        const CharacterLanguageModel model = load(builder);
        EXPECT_EQ(entryOf(model, trigram), INT64_MIN);
        EXPECT_NE(entryOf(model, U"yz"), INT64_MIN);
        EXPECT_NE(entryOf(model, U"z"), INT64_MIN);
        EXPECT_NE(entryOf(model, std::u32string{pad, U'x', U'y'}), INT64_MIN);  // seen twice
    }
    builder.minimumCount = 1;
    const CharacterLanguageModel model = load(builder);
    EXPECT_NE(entryOf(model, trigram), INT64_MIN);
}

// After "a" come "b" and "c" as often whatever came before, so the back-off
// to "a" already gives "xab" and "yac" their probability; "d" follows "a"
// only after "q", which the back-off cannot know.
TEST_F(BuilderTest, PrunesTheNGramsTheBackoffAlreadyPredicts) {
    std::vector<std::string> corpus{"qad"};
    for (char before : std::string("stuvwxyz"))
        for (const char* after : {"ab", "ac"}) corpus.push_back(before + std::string(after));
    const auto builderWith = [&](std::optional<double> threshold) {
        CharacterLanguageModelBuilder builder(3);
        builder.minimumCount = 1;
        if (threshold) builder.pruneThreshold = *threshold;
        for (const auto& s : corpus) builder.add(s, 20);
        return builder;
    };
    const CharacterLanguageModel full = load(builderWith(std::nullopt));
    const CharacterLanguageModel pruned = load(builderWith(0.01));
    EXPECT_LT(pruned.count(), full.count());
    struct Case {
        std::u32string gram;
        bool kept;
    };
    for (const Case& c : std::initializer_list<Case>{
             {U"xab", false},
             {U"yac", false},
             {U"sab", false},
             {U"qad", true},
             {U"qa", true},  // the history of the kept "qad"
             {U"ab", true},
             {U"a", true},  // single scalars always stay
         }) {
        const std::string name(c.gram.begin(), c.gram.end());
        EXPECT_NE(entryOf(full, c.gram), INT64_MIN) << name;
        EXPECT_EQ(entryOf(pruned, c.gram) != INT64_MIN, c.kept) << name;
        // What the model gives a pruned n-gram is near what it gave with the n-gram.
        const std::u32string history = c.gram.substr(0, c.gram.size() - 1);
        const float before = full.scalarLogProbability(c.gram.back(), history);
        const float after = pruned.scalarLogProbability(c.gram.back(), history);
        EXPECT_NEAR(after, before, c.kept ? 0.002 : 0.15) << name;
    }
    const std::u32string afterQ = U"qa";
    EXPECT_GT(pruned.scalarLogProbability(U'd', afterQ), pruned.scalarLogProbability(U'b', afterQ) + 2);

    // A threshold of 0 is no pruning at all: the same bytes as a builder never told to prune.
    EXPECT_EQ(builderWith(0.0).build()->data, builderWith(std::nullopt).build()->data);
}

TEST_F(BuilderTest, BuildsTheSameBytesTwice) {
    CharacterLanguageModelBuilder builder(4);
    for (const char* s : {"今日は晴れ", "今日は雨", "明日は晴れ", "hello world", "help"}) builder.add(s);
    const auto first = builder.build(), second = builder.build();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->data, second->data);
    const CharacterLanguageModel model = load(builder);
    EXPECT_NE(entryOf(model, U""), INT64_MIN);  // the empty context is always present
}

// With backoff weights, every history gives a distribution: over the
// vocabulary plus one unseen scalar the probabilities add up to one (up to the
// rounding of stored values to thousandths).
TEST_F(BuilderTest, EveryHistoryGivesAProbabilityDistribution) {
    const char* corpus[] = {"abracadabra", "abacus", "cabbage", "bad", "dab", "arcade", "barcarolle",
                            "cobra", "crab", "abc", "abd", "bcd"};
    for (const auto [minimum, threshold] : {std::pair(1, 0.0), std::pair(2, 0.0), std::pair(1, 1e-3), std::pair(2, 1e-2)}) {
        CharacterLanguageModelBuilder builder(3);
        builder.minimumCount = minimum;
        builder.pruneThreshold = threshold;
        for (const char* s : corpus) builder.add(s);
        const CharacterLanguageModel model = load(builder);
        const std::u32string vocabulary = U"abcdeglorsu";
        for (std::u32string history : {std::u32string{pad, pad}, std::u32string(U"a"), std::u32string(U"ab"),
                                       std::u32string(U"ra"), std::u32string(U"zz"), std::u32string{pad, U'c'}}) {
            double sum = std::exp(model.scalarLogProbability(U'Q', history));
            for (char32_t v : vocabulary) sum += std::exp(model.scalarLogProbability(v, history));
            EXPECT_NEAR(sum, 1.0, 0.002) << "minimum " << minimum << " threshold " << threshold << " history size "
                                         << history.size();
        }
    }
}

}  // namespace
}  // namespace ravo
