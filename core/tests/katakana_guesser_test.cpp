/*
 * Checks a model that cuts a Latin word into graphones, pairs of letters and kana, and ranks the
 * katakana spellings by log probability. Small models are built by hand so that scores can be
 * worked out on paper, then encoded and loaded from the bytes. The remaining tests treat those
 * bytes as a file: size and magic must fit exactly, and damaged copies must be refused or stay
 * harmless. Those tests compute offsets from the layout, so a change of format must be carried
 * into them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/text_analysis/katakana_guesser.h"
#include "core/tests/text_analysis_fixtures.h"
#include "platform/files.h"

using namespace ravo;
using Model = KatakanaGuesser::Model;
using G = Model::Graphone;
using ravo::testing::texts;

namespace {

bool isInvalidFormat(const std::string& bytes) { return ravo::testing::isInvalidFormat<KatakanaGuesser>(bytes); }

// Without backoffs every step's probability is the graphone's unigram.
Model unigramModel(std::vector<G> letters) {
    Model m;
    m.graphones = {G{"", "", 0, 0}, G{"", "", 0.5f, 0}};
    for (auto& g : letters) m.graphones.push_back(std::move(g));
    return m;
}

}  // namespace

TEST(KatakanaGuesser, FileSizes) {
    // The header, the chunk table and three empty bucket directories of one start each.
    std::string smallest(157512, '\0');
    smallest.replace(0, 4, "RVK2");
    KatakanaGuesser empty(smallest);
    EXPECT_EQ(empty.header().graphones, 0u);
    EXPECT_TRUE(empty.guesses("cafe", 5).empty());
    // The size must equal what the header's counts call for, so one byte too many is refused like
    // one too few. The 31 bytes below do not even fill the header.
    EXPECT_TRUE(isInvalidFormat(smallest + std::string(1, '\0')));
    EXPECT_TRUE(isInvalidFormat(smallest.substr(0, smallest.size() - 1)));
    EXPECT_TRUE(isInvalidFormat(smallest.substr(0, 31)));
    std::string wrongMagic = smallest;
    wrongMagic[0] = 'X';
    EXPECT_TRUE(isInvalidFormat(wrongMagic));
    // The hash-table layout before the sorted tables.
    std::string hashTables = smallest;
    hashTables.replace(0, 4, "RVK1");
    EXPECT_TRUE(isInvalidFormat(hashTables));

    std::string encoded = KatakanaGuesser::encode(Model{});
    EXPECT_EQ(encoded.size(), 157512u);
    KatakanaGuesser loaded(encoded);
    EXPECT_EQ(loaded.header().bigrams, 0u);
    EXPECT_EQ(loaded.header().backoffs, 0u);
}

TEST(KatakanaGuesser, ChunkIndex) {
    // Letters are digits from 1 to 26 in base 27, which keeps chunks of different lengths apart:
    // ab is 1 · 27 + 2 = 29, and zzz is 26 · 729 + 26 · 27 + 26 = 19682, the last entry.
    EXPECT_EQ(KatakanaGuesser::chunkIndex(""), 0u);
    EXPECT_EQ(KatakanaGuesser::chunkIndex("a"), 1u);
    EXPECT_EQ(KatakanaGuesser::chunkIndex("ab"), 29u);
    EXPECT_EQ(KatakanaGuesser::chunkIndex("zzz"), 19682u);
}

TEST(KatakanaGuesser, CutsWithTheSameKanaAreMerged) {
    Model m = unigramModel({G{"a", "ア", 0.5f, 0}, G{"b", "ブ", 0.5f, 0}, G{"ab", "アブ", 0.25f, 0}});
    KatakanaGuesser guesser(KatakanaGuesser::encode(m));
    auto guesses = guesser.guesses("ab", 5);
    ASSERT_EQ(guesses.size(), 1u);
    // Both cuts spell アブ with probability 0.125 each. They are added, not listed twice, so the
    // score is the logarithm of 0.25.
    EXPECT_EQ(guesses[0].text, "アブ");
    // a|b: 0.5 · 0.5 · 0.5; ab: 0.25 · 0.5.
    EXPECT_NEAR(guesses[0].score, std::log(0.25f), 1e-5);
}

TEST(KatakanaGuesser, EqualScoresInTextOrderAndBeamOfOne) {
    // イ comes before ア on purpose: sorting by text then gives another order than building, and the
    // beam of one below can show which of the two decides.
    Model m = unigramModel({G{"a", "イ", 0.5f, 0}, G{"a", "ア", 0.5f, 0}});
    KatakanaGuesser guesser(KatakanaGuesser::encode(m));
    EXPECT_EQ(texts(guesser.guesses("a", 5)), (std::vector<std::string>{"ア", "イ"}));
    EXPECT_EQ(texts(guesser.guesses("aa", 5)), (std::vector<std::string>{"アア", "アイ", "イア", "イイ"}));
    // The limit of results cuts the sorted list, so it keeps the first two in text order. The beam
    // works earlier, while guesses are being built.
    EXPECT_EQ(texts(guesser.guesses("aa", 2)), (std::vector<std::string>{"アア", "アイ"}));
    // Beam 1 keeps the first built of equals at each position: イ, then イイ.
    EXPECT_EQ(texts(guesser.guesses("aa", 5, 1)), std::vector<std::string>{"イイ"});
    EXPECT_TRUE(guesser.guesses("aa", 0).empty());
    EXPECT_TRUE(guesser.guesses("ab", 5).empty());  // no graphone for b
}

TEST(KatakanaGuesser, BackoffsBigramsAndTrigrams) {
    Model m = unigramModel({G{"a", "ア", 0.5f, 0.5f}, G{"b", "ブ", 0.4f, 0}});
    // Graphone 2 is a and 3 is b, so this raises b after a. The trigram below raises a after two
    // starts.
    m.bigrams = {{2, 3, 0.2f}};
    m.trigrams = {{0, 0, 2, 0.3f}};
    m.secondOrderBackoffs = {{0, 0, 0.5f}};  // the start context, stored under key 1
    KatakanaGuesser guesser(KatakanaGuesser::encode(m));
    // The lower-order probability is scaled by the context's backoff, then the stored value is
    // added. A context without a backoff leaves it unscaled, which is why the end after b keeps
    // its 0.5.
    auto guesses = guesser.guesses("ab", 5);
    ASSERT_EQ(guesses.size(), 1u);
    // a after the start: 0.5 · 0.5 + 0.3; b after a: 0.5 · 0.4 + 0.2; the end after b: 0.5.
    EXPECT_NEAR(guesses[0].score, std::log(0.55f) + std::log(0.4f) + std::log(0.5f), 1e-5);
}

TEST(KatakanaGuesser, UnsuitableWords) {
    KatakanaGuesser guesser(KatakanaGuesser::encode(ravo::testing::smallGuesserModel()));
    EXPECT_EQ(guesser.guesses("cafe", 5).front().text, "カフェ");
    // Words need 1 to 32 lower-case ASCII letters. Others give an empty list instead of an
    // exception, so callers need no check of their own. With 32 letters the word is accepted, and
    // only the number of guesses is bounded.
    for (const std::string& word : {std::string(33, 'a'), std::string("Cafe"), std::string("caf3"),
                                   std::string("caf'e"), std::string(""), std::string("café")})
        EXPECT_TRUE(guesser.guesses(word, 5).empty()) << word;
    EXPECT_LE(guesser.guesses(std::string(32, 'a'), 5).size(), 5u);
}

TEST(KatakanaGuesser, ContentsOfAFile) {
    ravo::testing::TempFolder dir;
    EXPECT_THROW(KatakanaGuesser::contentsOf(dir.path / "missing.bin"), platform::FileError);
}

// A damaged model either fails with invalidFormat or guesses from inside its own
// bytes, with probe loops that end even in a full table.
TEST(KatakanaGuesser, CorruptedCopiesNeverReadOutOfBounds) {
    const std::string good = KatakanaGuesser::encode(ravo::testing::smallGuesserModel());
    // The graphone count of the small model. The offsets below depend on it: the chunk table
    // starts after the header and 16 bytes for each graphone, at 32 + 176 = 208.
    const std::uint32_t n = 11;
    const std::size_t chunks = 32 + 16 * n;
    // Writes the lowest byte first, the byte order of the format.
    auto setU32 = [](std::string& bytes, std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Succeeds when the copy loads and guesses anything, or fails with invalidFormat. Another
    // exception type escapes and fails the test.
    auto probe = [&](const std::string& bytes) {
        try {
            KatakanaGuesser guesser(bytes);
            for (const char* word : {"cafe", "ca", "fe", "a", "zzzzzzzz"}) (void)guesser.guesses(word, 5);
        } catch (const KatakanaGuesser::LoadError& e) {
            EXPECT_EQ(e.code(), KatakanaGuesser::LoadErrorCode::invalidFormat);
        }
    };
    const std::uint32_t extremes[] = {0, 1, 2, 3, 11, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
    // Header, graphone tables and the chunk entries of c, a, ca, f, fe, e.
    std::vector<std::size_t> offsets;
    // Starts at 4 because a changed magic would be refused before the damaged field is looked at.
    for (std::size_t o = 4; o < chunks; o += 4) offsets.push_back(o);
    for (const char* letters : {"c", "a", "ca", "f", "fe", "e"}) {
        // A chunk entry is two 32-bit numbers, damaged one at a time. These are the chunks that
        // cafe is cut into, so the lookups in probe reach them.
        offsets.push_back(chunks + 8 * KatakanaGuesser::chunkIndex(letters));
        offsets.push_back(chunks + 8 * KatakanaGuesser::chunkIndex(letters) + 4);
    }
    for (std::size_t offset : offsets)
        for (std::uint32_t v : extremes) {
            std::string copy = good;
            setU32(copy, offset, v);
            probe(copy);
        }
    // Every bucket start of the three directories set to extremes: the bucket reads as empty.
    {
        const auto u32At = [&](std::size_t at) {
            std::uint32_t v = 0;
            // The cast to unsigned char matters: where char is signed, a byte from 0x80 up would
            // spread ones over the higher bytes.
            for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(good[at + i])) << (8 * i);
            return std::size_t{v};
        };
        // The directories follow the chunk table and a block whose length in bytes stands at
        // offset 20 of the header.
        std::size_t directory = chunks + 157464 + u32At(20);
        for (const auto& [count, restBytes] : {std::pair(u32At(8), 2), std::pair(u32At(12), 4), std::pair(u32At(16), 2)}) {
            // A directory has n + 1 starts, so that the last bucket has an end too. The value
            // count + 1 is the smallest one beyond the table, which an off-by-one check would let
            // through.
            for (std::size_t slot = 0; slot <= n; ++slot)
                for (std::uint32_t v : {0xFFFFFFFFu, static_cast<std::uint32_t>(count + 1)}) {
                    std::string copy = good;
                    setU32(copy, directory + 4 * slot, v);
                    probe(copy);
                }
            // Steps over this directory and its entries, each restBytes of key and 4 bytes of
            // value, to reach the next directory.
            directory += 4 * (n + 1) + (restBytes + 4) * count;
        }
    }
    // The tables' last bytes (keys, values) overwritten: lookups must still end within the image.
    {
        std::string full = good;
        for (std::size_t o = good.size() - 16 * 3 - 8; o + 8 <= good.size(); o += 8) setU32(full, o, 0x12345);
        probe(full);
    }
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::string copy = good;
        for (int f = 0; f < 4; ++f) {
            // Half of the hits go to the header and graphones, the rest behind the chunk table.
            // Spread evenly, nearly all would land in that large table and seldom in an entry that
            // the words use.
            std::size_t at = random() % 2 ? random() % chunks : chunks + 157464 + random() % (good.size() - chunks - 157464);
            copy[at] = static_cast<char>(random());
        }
        probe(copy);
    }
}
