#include "lm/character_language_model.h"

#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include <filesystem>

#include "lm/ngram_hash.h"
#include "lm/tests/model_files.h"
#include "platform/testing/mapping_flags.h"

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

// Lookups jump across the whole file: the model's mapping is advised for
// random reads, so only the pages the lookups touch are read in.
TEST_F(CharacterLanguageModelTest, TheFileIsMappedForRandomReads) {
    const CharacterLanguageModel model(write({}, {{U"a", -100}, {U"ab", -200, -10}}));
    EXPECT_NE(platform::testing::mappingFlags(folder / "model.lm").find(" rr "), std::string::npos);
    EXPECT_FLOAT_EQ(model.logProbability("b", "a"), -0.2f);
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
        {"version 2 (one table of 8-byte records)", testing::modelBytes({.version = 2}, {})},
        {"version 3 (32-bit keys in 6- and 8-byte records)", testing::modelBytes({.version = 3}, {})},
        {"version 4 (16-bit values in 5- and 7-byte records)", testing::modelBytes({.version = 4}, {})},
        {"version 6", testing::modelBytes({.version = 6}, {})},
        {"no codebooks", valid.substr(0, valid.size() - CharacterLanguageModel::codebooksSize)},
        {"context bucket bits 25", withWord(valid, 20, 25)},
        {"n-gram bucket bits 25", withWord(valid, 28, 25)},
        {"one context more", withWord(valid, 12, 1)},
        {"counts past 32 bits", withWord(withWord(valid, 12, 0xFFFFFFFFu), 24, 2)},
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
    EXPECT_FALSE(model.findHash(ngramHashBasis));
}

TEST_F(CharacterLanguageModelTest, StoredThousandthsAndHashLookups) {
    std::vector<ModelEntry> entries = {{U"a", -32767, 1}, {U"b", 1, -1}, {U"c", -500}, {U"d", -600}};
    CharacterLanguageModel model(write({}, entries));
    ASSERT_EQ(model.count(), 4u);
    for (std::uint32_t i = 0; i < model.count(); ++i) {
        ASSERT_EQ(model.findHash(model.hash(i)), i);
        if (i > 0 && model.hash(i) - model.hash(i - 1) > 1) {
            EXPECT_FALSE(model.findHash(model.hash(i) - 1));
        }
    }
    EXPECT_FALSE(model.findHash(model.hash(0) - 1));
    EXPECT_FALSE(model.findHash(model.hash(3) + 1));
    const auto a = *model.findHash(ngramHash(std::u32string_view(U"a")));
    EXPECT_FLOAT_EQ(model.logProbability(a), -32.767f);
    EXPECT_FLOAT_EQ(model.backoff(a), 0.001f);
    const auto b = *model.findHash(ngramHash(std::u32string_view(U"b")));
    EXPECT_FLOAT_EQ(model.logProbability(b), 0.001f);
    EXPECT_FLOAT_EQ(model.backoff(b), -0.001f);
    // c and d have no backoff: they take the short records.
    EXPECT_EQ(model.contexts(), 2u);
    const auto c = *model.findHash(ngramHash(std::u32string_view(U"c")));
    EXPECT_GE(c, model.contexts());
    EXPECT_FLOAT_EQ(model.logProbability(c), -0.5f);
    EXPECT_FLOAT_EQ(model.backoff(c), 0.0f);
    EXPECT_FLOAT_EQ(model.logProbability(model.count()), model.unseen());
}

// Enough n-grams for directories of many buckets, a fifth of them without a
// backoff: each is found by its own hash with its own values, absent ones are
// not, and a damaged directory (loading does not read it) gives empty
// buckets, never a read outside the file.
TEST_F(CharacterLanguageModelTest, EveryNGramIsFoundInItsBucketAndNoOtherIs) {
    std::vector<ModelEntry> entries;
    for (char32_t a = 0x4E00; a < 0x4E00 + 100; ++a)
        for (char32_t b = 0x4E00; b < 0x4E00 + 50; ++b)
            entries.push_back({std::u32string{a, b}, static_cast<std::int16_t>(-static_cast<int>(a % 997)),
                               static_cast<std::int16_t>(-static_cast<int>(b % 5))});
    const std::string bytes = testing::modelBytes({}, entries);
    std::uint32_t contextBits = 0, plainBits = 0;
    std::memcpy(&contextBits, bytes.data() + 20, sizeof contextBits);
    std::memcpy(&plainBits, bytes.data() + 28, sizeof plainBits);
    ASSERT_GE(contextBits, 7u) << "about 16 n-grams a bucket";
    ASSERT_GE(plainBits, 5u);
    EXPECT_EQ(bytes.size(), testing::sizeFromHeader(bytes));
    // Only the n-grams with a backoff take the 5-byte records.
    EXPECT_EQ(bytes.size() - CharacterLanguageModel::headerSize - CharacterLanguageModel::codebooksSize - 4 * ((std::size_t{1} << contextBits) + (std::size_t{1} << plainBits) + 2),
              CharacterLanguageModel::contextRecordSize * 4000 + CharacterLanguageModel::plainRecordSize * 1000);
    platform::atomicWrite(folder / "model.lm", bytes);
    const CharacterLanguageModel model(folder / "model.lm");
    ASSERT_EQ(model.count(), entries.size());
    ASSERT_EQ(model.contexts(), 4000u);
    for (const auto& e : entries) {
        const auto i = model.findHash(ngramHash(e.gram));
        ASSERT_TRUE(i);
        EXPECT_EQ(std::lround(model.logProbability(*i) * 1000), e.logProbability);
        EXPECT_EQ(std::lround(model.backoff(*i) * 1000), e.backoff);
        EXPECT_EQ(model.findHash(model.hash(*i)), i);
    }
    for (char32_t a = 0x5000; a < 0x5000 + 200; ++a) EXPECT_FALSE(model.findHash(ngramHash(std::u32string{a, a})));

    // Every bucket start past the records.
    std::string damaged = bytes;
    for (std::size_t b = 0; b < (std::size_t{1} << contextBits) + (std::size_t{1} << plainBits) + 2; b += 3) {
        const std::uint32_t past = 0xFFFFFFF0u;
        std::memcpy(damaged.data() + CharacterLanguageModel::headerSize + CharacterLanguageModel::codebooksSize + 4 * b,
                    &past, sizeof past);
    }
    platform::atomicWrite(folder / "damaged.lm", damaged);
    const CharacterLanguageModel broken(folder / "damaged.lm");
    for (const auto& e : entries) (void)broken.findHash(ngramHash(e.gram));
    for (std::uint32_t i = 0; i < broken.count(); i += 11) (void)broken.hash(i);
    EXPECT_LT(broken.logProbability("一丁七", "万"), 0.0f);
}

// More distinct values than a codebook holds: each is read back as a level
// near it, the extremes exactly, and the levels follow where the values
// crowd, so the typical error stays far below the even spacing's.
TEST_F(CharacterLanguageModelTest, ManyDistinctValuesAreReadBackNearTheirOwn) {
    struct Case {
        const char* name;
        std::function<std::int16_t(int)> probability, backoff;
        double meanError, maximumError;  // thousandths
    };
    const Case cases[] = {
        {"spread evenly", [](int i) { return static_cast<std::int16_t>(-(i * 7919 % 20000)); },
         [](int i) { return static_cast<std::int16_t>(std::int64_t{i} * 104729 % 6000 - 3000); }, 15, 60},
        {"crowded near zero with far outliers",
         [](int i) { return static_cast<std::int16_t>(i % 97 == 0 ? -32767 + i % 1000 : -(i * 7919 % 3000) / (1 + i % 7)); },
         [](int i) { return static_cast<std::int16_t>(i % 50 == 0 ? -9000 - i % 5000 : -(i * 31 % 700)); }, 5, 1000},
    };
    for (const auto& c : cases) {
        std::vector<ModelEntry> entries;
        std::int16_t lowest = 0, highest = -32767;
        for (int i = 0; i < 30000; ++i) {
            const char32_t a = static_cast<char32_t>(0x4E00 + i / 150), b = static_cast<char32_t>(0x4E00 + i % 150);
            // Every third n-gram is a context.
            entries.push_back({std::u32string{a, b}, c.probability(i), i % 3 == 0 ? c.backoff(i) : std::int16_t{0}});
            if (i % 3 != 0) {
                lowest = std::min(lowest, c.probability(i));
                highest = std::max(highest, c.probability(i));
            }
        }
        const CharacterLanguageModel model(write({}, entries));
        double total = 0, worst = 0;
        std::size_t read = 0;
        for (const auto& e : entries) {
            const auto i = model.findHash(ngramHash(e.gram));
            ASSERT_TRUE(i) << c.name;
            for (const auto& [stored, wanted] : {std::pair(model.logProbability(*i), e.logProbability),
                                                  std::pair(model.backoff(*i), e.backoff)}) {
                const double error = std::abs(stored * 1000.0 - wanted);
                total += error;
                worst = std::max(worst, error);
                ++read;
            }
            if (e.backoff == 0 && (e.logProbability == lowest || e.logProbability == highest)) {
                EXPECT_FLOAT_EQ(model.logProbability(*i), e.logProbability / 1000.0f) << c.name;
            }
        }
        EXPECT_LT(total / static_cast<double>(read), c.meanError) << c.name;
        EXPECT_LT(worst, c.maximumError) << c.name;
    }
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
