#include "lm/character_language_model.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include <filesystem>

#include "lm/ngram_hash.h"
#include "lm/tests/model_files.h"

namespace ravo {
namespace {
using testing::ModelEntry;
using testing::ModelHeader;
namespace fs = std::filesystem;

class CharacterLanguageModelTest : public testing::TemporaryFolderTest {
protected:
    fs::path write(ModelHeader header, std::vector<ModelEntry> entries) {
        return testing::writeModel(folder / "model.lm", header, std::move(entries));
    }
};

TEST(NGramHash, IsFnv1aOverLittleEndianScalarBytes) {
    EXPECT_EQ(ngramHash(std::u32string_view()), 0xcbf29ce484222325ULL);
    // Known FNV-1a value of the four bytes 61 00 00 00.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char b : {0x61, 0x00, 0x00, 0x00}) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    EXPECT_EQ(ngramHash(std::u32string_view(U"a")), h);
    EXPECT_NE(ngramHash(std::u32string_view(U"ab")), ngramHash(std::u32string_view(U"ba")));
}

std::string withWord(std::string bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
}

TEST_F(CharacterLanguageModelTest, RejectsMalformedFiles) {
    const std::string valid = testing::modelBytes({}, {{U"a", -100}});
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string badMagic = valid;
    badMagic[0] = 'X';
    const Case cases[] = {
        {"31 bytes", valid.substr(0, 31)},
        {"magic", badMagic},
        {"version 1 (hashes, then probabilities, then backoffs)", testing::modelBytes({.version = 1}, {})},
        {"version 2 (one table, bucketed by each n-gram's own hash)", testing::modelBytes({.version = 2}, {})},
        {"version 4", testing::modelBytes({.version = 4}, {})},
        {"n-gram bucket bits 25", withWord(valid, 20, 25)},
        {"context bucket bits 25", withWord(valid, 28, 25)},
        {"one context more than the file holds", withWord(valid, 24, 2)},
        {"order 1", testing::modelBytes({.order = 1}, {})},
        {"order 9", testing::modelBytes({.order = 9}, {})},
        {"one byte too long", valid + '\0'},
        {"one entry short", valid.substr(0, valid.size() - 1)},
    };
    for (const auto& c : cases) {
        platform::atomicWrite(folder / "bad.lm", c.bytes);
        try {
            CharacterLanguageModel model(folder / "bad.lm");
            ADD_FAILURE() << c.name << " loaded";
        } catch (const CharacterLanguageModel::ModelError& e) {
            EXPECT_EQ(e.code(), CharacterLanguageModel::ModelError::Code::malformed) << c.name;
        }
    }
    EXPECT_THROW(CharacterLanguageModel(folder / "missing.lm"), platform::FileError);
}

TEST_F(CharacterLanguageModelTest, EmptyTableScoresUnseenForEveryScalar) {
    CharacterLanguageModel model(write({.order = 8, .unseen = -7.5f}, {}));
    EXPECT_EQ(model.order(), 8);
    EXPECT_EQ(model.count(), 0u);
    EXPECT_FLOAT_EQ(model.logProbability("ab", ""), -15.0f);
    EXPECT_EQ(model.contexts(), 0u);
    EXPECT_FALSE(model.storedLogProbability(U""));
    EXPECT_FALSE(model.storedLogProbability(U"a"));
    EXPECT_FALSE(model.storedBackoff(U"a"));
}

TEST_F(CharacterLanguageModelTest, StoredThousandthsAndLookups) {
    std::vector<ModelEntry> entries = {{U"a", -32767, 1}, {U"b", 1, -1}, {U"c", -500}, {U"d", -600}, {U"cd", -700}};
    CharacterLanguageModel model(write({}, entries));
    ASSERT_EQ(model.count(), 5u);
    // a and b have backoffs; c is the context of cd, with a backoff of 0.
    ASSERT_EQ(model.contexts(), 3u);
    EXPECT_FLOAT_EQ(*model.storedLogProbability(U"a"), -32.767f);
    EXPECT_FLOAT_EQ(*model.storedBackoff(U"a"), 0.001f);
    EXPECT_FLOAT_EQ(*model.storedLogProbability(U"b"), 0.001f);
    EXPECT_FLOAT_EQ(*model.storedBackoff(U"b"), -0.001f);
    EXPECT_FLOAT_EQ(*model.storedBackoff(U"c"), 0.0f);
    EXPECT_FLOAT_EQ(*model.storedLogProbability(U"cd"), -0.7f);
    EXPECT_FALSE(model.storedBackoff(U"d"));
    EXPECT_FALSE(model.storedBackoff(U"cd"));
    for (const char32_t* absent : {U"e", U"ab", U"dc", U"acd", U""}) {
        EXPECT_FALSE(model.storedLogProbability(absent)) << static_cast<std::uint32_t>(absent[0]);
        EXPECT_FALSE(model.storedBackoff(absent));
    }
}

// Enough n-grams for directories of many buckets: each is found in its
// context's bucket with its own values, absent ones are not, and a damaged
// directory (loading does not read it) gives empty buckets, never a read
// outside the file.
TEST_F(CharacterLanguageModelTest, EveryNGramIsFoundInItsBucketAndNoOtherIs) {
    std::vector<ModelEntry> entries;
    for (char32_t a = 0x4E00; a < 0x4E00 + 100; ++a)
        for (char32_t b = 0x4E00; b < 0x4E00 + 50; ++b)
            entries.push_back({std::u32string{a, b}, static_cast<std::int16_t>(-static_cast<int>(a % 997)),
                               static_cast<std::int16_t>(-static_cast<int>(b % 89) - 1)});
    const std::string bytes = testing::modelBytes({}, entries);
    std::uint32_t ngramBits = 0, contextBits = 0;
    std::memcpy(&ngramBits, bytes.data() + 20, sizeof ngramBits);
    std::memcpy(&contextBits, bytes.data() + 28, sizeof contextBits);
    ASSERT_GE(ngramBits, 4u) << "about four contexts a bucket";
    ASSERT_GE(contextBits, 4u);
    // Every bigram is a context, and so is each first scalar.
    const std::size_t contexts = entries.size() + 100;
    EXPECT_EQ(bytes.size(), CharacterLanguageModel::headerSize +
                                CharacterLanguageModel::slotSize * ((std::size_t{1} << ngramBits) + (std::size_t{1} << contextBits)) +
                                CharacterLanguageModel::recordSize * (entries.size() + contexts));
    platform::atomicWrite(folder / "model.lm", bytes);
    const CharacterLanguageModel model(folder / "model.lm");
    ASSERT_EQ(model.count(), entries.size());
    ASSERT_EQ(model.contexts(), contexts);
    for (const auto& e : entries) {
        const auto p = model.storedLogProbability(e.gram);
        const auto b = model.storedBackoff(e.gram);
        ASSERT_TRUE(p && b);
        EXPECT_EQ(std::lround(*p * 1000), e.logProbability);
        EXPECT_EQ(std::lround(*b * 1000), e.backoff);
    }
    for (char32_t a = 0x5000; a < 0x5000 + 200; ++a) {
        EXPECT_FALSE(model.storedLogProbability(std::u32string{a, a}));
        EXPECT_FALSE(model.storedLogProbability(std::u32string{0x4E00, a}));
        EXPECT_FALSE(model.storedBackoff(std::u32string{0x4E00, a}));
    }

    // Every third slot of both directories pointing past the records.
    std::string damaged = bytes;
    const std::size_t slots = (std::size_t{1} << ngramBits) + (std::size_t{1} << contextBits);
    for (std::size_t s = 0; s < slots; s += 3) {
        const std::uint32_t past = 0xFFFFFFF0u;
        std::memcpy(damaged.data() + CharacterLanguageModel::headerSize + CharacterLanguageModel::slotSize * s + (s % 2) * 4,
                    &past, sizeof past);
    }
    platform::atomicWrite(folder / "damaged.lm", damaged);
    const CharacterLanguageModel broken(folder / "damaged.lm");
    for (const auto& e : entries) {
        (void)broken.storedLogProbability(e.gram);
        (void)broken.storedBackoff(e.gram);
    }
    EXPECT_LT(broken.logProbability("一丁七", "万"), 0.0f);
}

TEST_F(CharacterLanguageModelTest, BacksOffFromTheLongestMatchAndPadsOnlyAnEmptyContext) {
    const std::u32string pad(4, U'\u0002');
    CharacterLanguageModel model(write({.order = 5, .unseen = -9.0f},
                                       {
                                           {pad + U"x", -100},         // x at the start of a text
                                           {U"x", -2000},              // x anywhere
                                           {U"ax", -300},              // x after a
                                           {U"a", -1000, -50},         // a, as a context
                                           {U"bc", -700},              //
                                           {U"c", -1500},              //
                                           {U"b", -1200, -200},        //
                                           {U"abc", -400},             //
                                           {U"ab", -800, -30},         //
                                       }));
    EXPECT_FLOAT_EQ(model.logProbability("", "anything"), 0.0f);
    // Empty context: the padded five-gram is found first.
    EXPECT_FLOAT_EQ(model.logProbability("x", ""), -0.1f);
    // A one-scalar context is not padded.
    EXPECT_FLOAT_EQ(model.logProbability("x", "a"), -0.3f);
    // Context z is unknown: it adds nothing, x alone is found.
    EXPECT_FLOAT_EQ(model.logProbability("x", "z"), -2.0f);
    // c after ab: abc found directly.
    EXPECT_FLOAT_EQ(model.logProbability("c", "ab"), -0.4f);
    // Absent at every length: the contexts ab, b contribute their backoffs.
    EXPECT_FLOAT_EQ(model.scalarLogProbability(U'q', std::u32string_view(U"ab")), -0.03f - 0.2f - 9.0f);
    EXPECT_FLOAT_EQ(model.scalarLogProbability(U'q', std::u32string_view(U"")), -9.0f);
    // Full-width letters score as their ASCII forms (NFKC), in text and context.
    EXPECT_FLOAT_EQ(model.logProbability("\uFF58", "\uFF41"), model.logProbability("x", "a"));
}

TEST_F(CharacterLanguageModelTest, HistorySlidesOverLongTexts) {
    // Order 3: the fifth scalar of "abcde" is looked up after c and d only.
    CharacterLanguageModel model(write({.order = 3, .unseen = -5.0f}, {{U"cde", -100}, {U"bcde", -9}}));
    const float withoutE = model.logProbability("abcd", "");
    EXPECT_NEAR(model.logProbability("abcde", "") - withoutE, -0.1f, 1e-5);
}

}  // namespace
}  // namespace ravo
