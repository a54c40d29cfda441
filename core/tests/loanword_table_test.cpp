/*
 * Exercises LoanwordTable from both ends: entries go through encode() into one byte string, and a
 * table built over that string answers entry() for a key. Tests of the good path compare what
 * comes back with what went in. The others damage the bytes between those two steps and expect an
 * invalidFormat refusal or, where a damaged copy still loads, lookups that stay in bounds. The
 * layout the damage relies on is a 4-byte magic, a 4-byte count, then two offset lists of count +
 * 1 numbers each.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/text_analysis/loanword_table.h"
#include "core/tests/text_analysis_fixtures.h"
#include "platform/files.h"

using namespace ravo;
using Entry = LoanwordTable::Entry;

namespace {

bool isInvalidFormat(const std::string& bytes) { return ravo::testing::isInvalidFormat<LoanwordTable>(bytes); }

// The keys come out unsorted and distinct: 7919 shares no factor with 1000, so i = 0, 1, 2 give
// word0, word919, word838 and no remainder repeats within 150 steps. Lookups in the tests below
// therefore also show that encode() copes with entries in no particular order.
std::vector<Entry> sampleEntries() {
    std::vector<Entry> entries;
    for (int i = 0; i < 150; ++i) {
        std::string key = "word" + std::to_string(i * 7919 % 1000);
        entries.push_back({key, {"ワード" + std::to_string(i), "ことば"}, i % 3 == 0});
    }
    entries.push_back({"cafe", {"カフェ"}, false});
    entries.push_back({"pan", {"パン"}, true});
    return entries;
}

}  // namespace

TEST(LoanwordTable, SizesOfSmallTables) {
    std::string empty = LoanwordTable::encode({});
    EXPECT_EQ(empty.size(), 16u);
    LoanwordTable none(empty);
    EXPECT_EQ(none.count(), 0u);
    EXPECT_EQ(none.entry("a"), std::nullopt);
    EXPECT_EQ(none.entry(""), std::nullopt);

    std::string one = LoanwordTable::encode({{"a", {"b"}, true}});
    // Magic and count take 8 bytes and the two lists of two offsets take 16, which leaves 6 for
    // the contents. A change to the layout shows up here first.
    EXPECT_EQ(one.size(), 30u);
    EXPECT_EQ(LoanwordTable(one).entry("a"), (Entry{"a", {"b"}, true}));
}

TEST(LoanwordTable, LookupFindsExactKeysOnly) {
    std::vector<Entry> entries = {
        {"cafe", {"カフェ"}, false},       {"caf", {"キャフ"}, false}, {"cafeteria", {"カフェテリア"}, false},
        {"empty", {""}, true},             {"none", {}, false},        {"lines", {"ア\nイ", "", "ウ"}, false},
        {"z", {"ゼット"}, false},           {"\xC3\xA9", {"é"}, false},
    };
    LoanwordTable table(LoanwordTable::encode(entries));
    EXPECT_EQ(table.count(), entries.size());
    EXPECT_EQ(table.entry("cafe"), (Entry{"cafe", {"カフェ"}, false}));
    EXPECT_EQ(table.entry("caf"), (Entry{"caf", {"キャフ"}, false}));
    EXPECT_EQ(table.entry("cafeteria")->words, std::vector<std::string>{"カフェテリア"});
    EXPECT_EQ(table.entry("cafet"), std::nullopt);
    EXPECT_EQ(table.entry("ca"), std::nullopt);
    // An empty word is not kept, so {""} reads back as no words, while the flag beside it
    // survives.
    EXPECT_EQ(table.entry("empty"), (Entry{"empty", {}, true}));
    EXPECT_EQ(table.entry("none"), (Entry{"none", {}, false}));
    // A line break inside a word splits it on reading: "ア\nイ" becomes two words and the empty one
    // disappears.
    EXPECT_EQ(table.entry("lines")->words, (std::vector<std::string>{"ア", "イ", "ウ"}));
    EXPECT_EQ(table.entry("z")->words, std::vector<std::string>{"ゼット"});
    EXPECT_EQ(table.entry("\xC3\xA9")->words, std::vector<std::string>{"é"});
    EXPECT_EQ(table.entry("a"), std::nullopt);
    EXPECT_EQ(table.entry("zz"), std::nullopt);
    EXPECT_EQ(table.entry(""), std::nullopt);

    LoanwordTable twice(LoanwordTable::encode({{"k", {"1"}, false}, {"k", {"2"}, false}}));
    auto found = twice.entry("k");
    ASSERT_TRUE(found);
    // With a duplicate key either entry may answer, so callers must not count on the first or the
    // last one winning.
    EXPECT_TRUE(found->words == std::vector<std::string>{"1"} || found->words == std::vector<std::string>{"2"});
}

TEST(LoanwordTable, InvalidWordBytesAreReplaced) {
    std::string bytes = LoanwordTable::encode({{"k", {"ab"}, false}});
    // The word text lies at the end of the file, so the last byte is the "b" of "ab". As 0xFF it
    // is not valid UTF-8 and reads back as U+FFFD; the file still loads.
    bytes[bytes.size() - 1] = '\xFF';
    EXPECT_EQ(LoanwordTable(bytes).entry("k")->words, std::vector<std::string>{"a\xEF\xBF\xBD"});
}

TEST(LoanwordTable, LengthAndMagicAreChecked) {
    std::string good = LoanwordTable::encode(sampleEntries());
    EXPECT_FALSE(isInvalidFormat(good));
    EXPECT_TRUE(isInvalidFormat(good + '\0'));
    EXPECT_TRUE(isInvalidFormat(good.substr(0, good.size() - 1)));
    EXPECT_TRUE(isInvalidFormat(""));
    EXPECT_TRUE(isInvalidFormat("RVL1\0\0\0"));
    std::string wrongMagic = good;
    wrongMagic[3] = '2';
    EXPECT_TRUE(isInvalidFormat(wrongMagic));
}

TEST(LoanwordTable, OffsetsOutOfOrderOrOutsideTheirAreaAreRefused) {
    std::string good = LoanwordTable::encode({{"aa", {"x"}, false}, {"bb", {"y"}, false}, {"cc", {"z"}, false}});
    // Takes the bytes by value, so each case below damages its own copy of the good file. The
    // number is written with its low byte first.
    auto setU32 = [](std::string bytes, std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return bytes;
    };
    // Key offsets at 8 (four of them), word offsets at 24.
    EXPECT_TRUE(isInvalidFormat(setU32(good, 8, 1)));           // first key offset not 0
    EXPECT_TRUE(isInvalidFormat(setU32(good, 12, 5)));          // key 1 after key 2
    EXPECT_TRUE(isInvalidFormat(setU32(good, 16, 0xFFFFFFF0)));  // past the key area
    EXPECT_TRUE(isInvalidFormat(setU32(good, 28, 3)));          // word offsets decrease
    EXPECT_TRUE(isInvalidFormat(setU32(good, 4, 0xFFFFFFFF)));   // count beyond the file
    // 8 · 0x40000000 is 2^33, whose low 32 bits are zero. A size check done in 32 bits would see
    // no offset lists at all and accept the count.
    EXPECT_TRUE(isInvalidFormat(setU32(good, 4, 0x40000000)));   // 8·c wraps in 32 bits
}

TEST(LoanwordTable, ContentsOfAFile) {
    ravo::testing::TempFolder dir;
    platform::atomicWrite(dir.path / "t.bin", LoanwordTable::encode(sampleEntries()));
    LoanwordTable table = LoanwordTable::contentsOf(dir.path / "t.bin");
    EXPECT_EQ(table.entry("cafe")->words, std::vector<std::string>{"カフェ"});
    EXPECT_TRUE(table.entry("pan")->alsoJapanese);
    // A file that cannot be read gives the platform's error, not the table's own LoadError, so
    // callers of contentsOf have two kinds of failure to handle.
    EXPECT_THROW(LoanwordTable::contentsOf(dir.path / "missing.bin"), platform::FileError);
}

// A damaged file either fails with invalidFormat or loads and answers every
// lookup from inside its own bytes (the sanitizers catch any stray read).
TEST(LoanwordTable, CorruptedCopiesNeverReadOutOfBounds) {
    const std::vector<Entry> entries = sampleEntries();
    const std::string good = LoanwordTable::encode(entries);
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(20240517);
    auto probe = [&](const std::string& bytes) {
        try {
            LoanwordTable table(bytes);
            // Results are ignored because a damaged table may answer wrongly; only finishing the
            // lookup matters.
            for (const auto& e : entries) (void)table.entry(e.key);
            (void)table.entry("zzzz");
            (void)table.entry("");
        } catch (const LoanwordTable::LoadError& e) {
            EXPECT_EQ(e.code(), LoanwordTable::LoadErrorCode::invalidFormat);
        }
    };
    // The step grows with the length (1 at first, 2 from 16, 11 at 160), so short cuts through the
    // header are tried closely and long ones sparsely.
    for (std::size_t length = 0; length < good.size(); length += 1 + length / 16) probe(good.substr(0, length));
    const std::uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFC};
    // Starts behind the magic and covers the count and both offset lists.
    for (std::size_t offset = 4; offset + 4 <= 16 + 8 * (entries.size() + 1); offset += 4)
        for (std::uint32_t v : extremes) {
            std::string copy = good;
            for (int i = 0; i < 4; ++i) copy[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
            probe(copy);
        }
    for (int round = 0; round < 3000; ++round) {
        std::string copy = good;
        int flips = 1 + static_cast<int>(random() % 6);
        for (int f = 0; f < flips; ++f) {
            // Mostly the header and offset lists, where damage changes what is read.
            std::size_t limit = random() % 4 == 0 ? copy.size() : std::min<std::size_t>(copy.size(), 1300);
            // The 152 sample entries end their offset lists at 8 + 8 · 153 = 1232, so the limit of
            // 1300 takes them in. Keep it above that end if the sample grows.
            copy[random() % limit] = static_cast<char>(random());
        }
        probe(copy);
    }
}
