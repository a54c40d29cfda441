#include "lm/character_language_model_builder.h"

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "lm/character_language_model.h"
#include "lm/ngram_hash.h"
#include "lm/tests/model_files.h"
#include "platform/files.h"
#include "platform/text.h"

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
        std::uint32_t ngramBits = 0, contexts = 0, contextBits = 0;
        std::memcpy(&ngramBits, model->data.data() + 20, sizeof ngramBits);
        std::memcpy(&contexts, model->data.data() + 24, sizeof contexts);
        std::memcpy(&contextBits, model->data.data() + 28, sizeof contextBits);
        EXPECT_EQ(model->data.size(),
                  CharacterLanguageModel::headerSize +
                      CharacterLanguageModel::slotSize * ((std::size_t{1} << ngramBits) + (std::size_t{1} << contextBits)) +
                      CharacterLanguageModel::recordSize * (model->entries + contexts));
        EXPECT_EQ(loaded.count(), model->entries);
        EXPECT_EQ(loaded.contexts(), contexts);
        return loaded;
    }
};

std::int64_t entryOf(const CharacterLanguageModel& model, std::u32string_view gram, bool backoff = false) {
    const auto value = backoff ? model.storedBackoff(gram) : model.storedLogProbability(gram);
    if (!value) return INT64_MIN;
    return std::lround(*value * 1000);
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
    // The empty context is where every lookup starts and needs no record (its
    // backoff, ln(0.375 / 0.625), is never added); pad stays an n-gram too.
    EXPECT_EQ(model.count(), 3u);
    EXPECT_EQ(model.contexts(), 1u);
    EXPECT_EQ(entryOf(model, U"a"), -470);
    EXPECT_EQ(entryOf(model, U"a", true), INT64_MIN);  // no context
    EXPECT_EQ(entryOf(model, std::u32string{pad, U'a'}), -330);
    EXPECT_EQ(entryOf(model, U""), INT64_MIN);
    EXPECT_EQ(entryOf(model, U"", true), INT64_MIN);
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

TEST_F(BuilderTest, BuildsTheSameBytesTwice) {
    CharacterLanguageModelBuilder builder(4);
    for (const char* s : {"今日は晴れ", "今日は雨", "明日は晴れ", "hello world", "help"}) builder.add(s);
    const auto first = builder.build(), second = builder.build();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->data, second->data);
    const CharacterLanguageModel model = load(builder);
    EXPECT_NE(entryOf(model, std::u32string{pad}, true), INT64_MIN);  // a text's start is always a context
}

// With backoff weights, every history gives a distribution: over the
// vocabulary plus one unseen scalar the probabilities add up to one (up to the
// rounding of stored values to thousandths).
TEST_F(BuilderTest, EveryHistoryGivesAProbabilityDistribution) {
    const char* corpus[] = {"abracadabra", "abacus", "cabbage", "bad", "dab", "arcade", "barcarolle",
                            "cobra", "crab", "abc", "abd", "bcd"};
    for (int minimum : {1, 2}) {
        CharacterLanguageModelBuilder builder(3);
        builder.minimumCount = minimum;
        for (const char* s : corpus) builder.add(s);
        const CharacterLanguageModel model = load(builder);
        const std::u32string vocabulary = U"abcdeglorsu";
        for (std::u32string history : {std::u32string{pad, pad}, std::u32string(U"a"), std::u32string(U"ab"),
                                       std::u32string(U"ra"), std::u32string(U"zz"), std::u32string{pad, U'c'}}) {
            double sum = std::exp(model.scalarLogProbability(U'Q', history));
            for (char32_t v : vocabulary) sum += std::exp(model.scalarLogProbability(v, history));
            EXPECT_NEAR(sum, 1.0, 0.002) << "minimum " << minimum << " history size " << history.size();
        }
    }
}

// Sentences of words from a small list, drawn by a fixed generator: enough
// repetition for pruning and long contexts, enough variety for misses.
std::vector<std::string> generatedSentences(std::size_t count) {
    const char* words[] = {"我们", "一起", "去", "今天", "天气", "很好", "中国", "人民", "的", "了",
                           "是", "不", "学习", "工作", "时间", "问题", "文件", "打开", "保存", "设置"};
    std::vector<std::string> out;
    std::uint64_t state = 12345;
    const auto next = [&state](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::string sentence;
        const std::uint64_t length = 1 + next(6);
        for (std::uint64_t w = 0; w < length; ++w) sentence += words[next(next(2) ? 6 : std::size(words))];
        out.push_back(sentence);
    }
    return out;
}

// The file scores every scalar exactly as the plain backoff walk over the
// builder's n-grams does (longest context first, each missing length adding
// its context's backoff), after texts it counted, the same texts reversed and
// short histories that are not padded.
TEST_F(BuilderTest, ScoresEqualTheLongestFirstWalkOverTheNGrams) {
    for (int order : {3, 5}) {
        CharacterLanguageModelBuilder builder(order);
        const auto sentences = generatedSentences(600);
        for (const auto& s : sentences) builder.add(s);
        const auto table = builder.table();
        ASSERT_TRUE(table);
        std::map<std::u32string, CharacterLanguageModel::Entry> byGram;
        for (const auto& e : table->entries) byGram.emplace(e.gram, e);
        const CharacterLanguageModel model = load(builder);
        const auto reference = [&](char32_t scalar, std::u32string_view history) {
            float backoffSum = 0;
            for (std::size_t k = history.size() + 1; k-- > 0;) {
                const std::u32string_view context = history.substr(history.size() - k);
                auto it = byGram.find(std::u32string(context) + scalar);
                if (it != byGram.end()) return backoffSum + static_cast<float>(it->second.logProbability) / 1000.0f;
                if (k > 0)
                    if (auto c = byGram.find(std::u32string(context)); c != byGram.end())
                        backoffSum += static_cast<float>(c->second.backoff) / 1000.0f;
            }
            return backoffSum + table->unseen;
        };
        std::size_t compared = 0, backedOff = 0;
        for (std::size_t i = 0; i < sentences.size(); i += 3) {
            std::u32string text = platform::text::scalars(sentences[i]);
            for (int pass = 0; pass < 2; ++pass) {
                if (pass) std::reverse(text.begin(), text.end());
                std::u32string padded(static_cast<std::size_t>(order - 1), pad);
                padded += text;
                for (std::size_t at = static_cast<std::size_t>(order - 1); at < padded.size(); ++at) {
                    for (std::size_t length = 0; length < static_cast<std::size_t>(order); ++length) {
                        const std::u32string_view history = std::u32string_view(padded).substr(at - length, length);
                        const float expected = reference(padded[at], history);
                        ASSERT_EQ(model.scalarLogProbability(padded[at], history), expected)
                            << "order " << order << " sentence " << i << " at " << at << " history " << length;
                        ++compared;
                        if (!byGram.contains(std::u32string(history) + padded[at])) ++backedOff;
                    }
                }
            }
        }
        EXPECT_GT(compared, 5000u);
        EXPECT_GT(backedOff, compared / 4) << "the sample backs off often";
    }
}

// The records typing reads first lie at the front of each table: the bucket
// of the empty context (where every lookup starts) first, and the buckets of
// common contexts before those of rare ones.
TEST_F(BuilderTest, CommonContextsComeFirstInEachTable) {
    CharacterLanguageModelBuilder builder(3);
    builder.minimumCount = 1;
    for (const auto& s : generatedSentences(400)) builder.add(s);
    builder.add("罕见的句子");
    const auto model = builder.build();
    ASSERT_TRUE(model);
    const std::string& bytes = model->data;
    const auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        return v;
    };
    const std::uint32_t ngramBits = word(20), contextBits = word(28);
    ASSERT_GE(ngramBits, 3u);
    ASSERT_GE(contextBits, 3u);
    const auto bucketStart = [&](bool contexts, std::u32string_view group) {
        const std::uint32_t bits = contexts ? contextBits : ngramBits;
        const std::size_t directory = CharacterLanguageModel::headerSize +
                                      (contexts ? CharacterLanguageModel::slotSize << ngramBits : 0);
        const std::uint64_t bucket = ngramHash(group) >> (64 - bits);
        return word(directory + CharacterLanguageModel::slotSize * bucket);
    };
    EXPECT_EQ(bucketStart(false, U""), 0u);
    EXPECT_EQ(bucketStart(true, U""), 0u);
    // 的 follows most words of the sentences; 罕 was counted once.
    EXPECT_LT(bucketStart(false, U"的"), bucketStart(false, U"罕"));
    EXPECT_LT(bucketStart(false, U"的"), bucketStart(false, U"见的"));
}

}  // namespace
}  // namespace ravo
