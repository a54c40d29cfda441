/*
 * Checks how learned words are written to disk, aged, merged, forgotten and recovered. The tests
 * build a small trie with trieOf, store it with write, change it with update and look at the
 * outcome through readBack and find, or compare the file bytes directly. readBack itself runs an
 * update before reading, so the day passed to it decides whether words age on the way. Tests that
 * touch files each work in a temporary folder of their own.
 */
#include "kanakanji/dictionary/long_term_learning_memory.h"

#include <gtest/gtest.h>

#include "kanakanji/dictionary/louds.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"

using namespace kanakanji;
using namespace kanakanji::testing;
namespace fs = std::filesystem;
namespace memory = kanakanji::LongTermLearningMemory;

namespace {

// The result is dereferenced unchecked, so every letter of a reading used here must be among the
// fixture characters.
std::vector<std::uint8_t> ids(const std::string& ruby) { return *DictionaryBuilder::charIDs(ruby, fixtureCharIDs()); }

// The value -5 does not survive storage: words read back are expected to carry learnedValue of
// their use count.
DicdataElement noun(const std::string& word, const std::string& ruby) {
    return DicdataElement(word, ruby, 1285, 1285, 501, -5);
}

// A trie holding one word per (word, reading, use data).
TemporalLearningMemoryTrie trieOf(const std::vector<std::tuple<std::string, std::string, MetadataElement>>& words) {
    TemporalLearningMemoryTrie trie;
    // Words are merged one at a time, so several words may share a reading and one surface may
    // have several readings.
    for (const auto& [word, ruby, m] : words) trie.merge({{noun(word, ruby), m}}, ids(ruby));
    return trie;
}

// Every word in the memory files, with its use data, read back through a fresh merge.
TemporalLearningMemoryTrie readBack(const fs::path& folder, std::uint16_t today, std::int64_t limit = 1'000'000) {
    // A rewrite of an empty trie with nothing to forget is a read and a rewrite.
    memory::update({}, {}, folder, limit, fixtureCharIDs(), today);
    TemporalLearningMemoryTrie trie;
    const auto louds = LOUDS::loadMemory(folder);
    // A folder whose trie does not load gives an empty result, the same as a memory without words.
    if (!louds) return trie;
    const auto metadata = readBytes(folder / "memory.memorymetadata");
    // The use data starts with the node count in four bytes; the records of node 0 follow
    // directly.
    std::size_t cursor = 4;
    // Nodes must be visited in order with none skipped, because the use data has no offsets: the
    // place of a node is known only after stepping over those before it.
    for (std::int64_t node = 0; node < louds->nodeCount(); ++node) {
        // An entry file covers 2048 nodes, so node 2050 is entry 2 of file 1.
        const auto file = readBytes(folder / ("memory" + std::to_string(node >> 11) + ".loudstxt3"));
        const auto words = LOUDS::parseEntries(detail::byteSpan(file), std::vector<std::int64_t>{node & 2047});
        const std::size_t m = static_cast<unsigned char>(metadata[cursor]);
        for (std::size_t p = 0; p < words.size(); ++p) {
            // A node stores one count byte and then five bytes per word: last used day, last
            // updated day, use count. Word p of the entry belongs to record p. With two words at
            // cursor 4 the records start at 5 and 10, and the next node at 15.
            const auto* b = reinterpret_cast<const std::uint8_t*>(metadata.data()) + cursor + 1 + 5 * p;
            trie.merge({{words[p], MetadataElement{detail::readUInt16(b), detail::readUInt16(b + 2), b[4]}}},
                       ids(words[p].ruby));
        }
        cursor += 1 + 5 * m;
    }
    return trie;
}

// Only the surface is compared and the first match wins. Nodes are numbered level by level, so of
// two readings of one surface the shorter is found first.
std::optional<std::pair<DicdataElement, MetadataElement>> find(const TemporalLearningMemoryTrie& trie,
                                                               const std::string& word) {
    for (std::size_t i = 0; i < trie.dicdata.size(); ++i)
        if (trie.dicdata[i].word == word) return std::make_pair(trie.dicdata[i], trie.metadata[i]);
    return std::nullopt;
}

}  // namespace

TEST(LongTermLearningMemory, EmptyMemoryGoldenBytes) {
    TemporaryFolder folder;
    memory::update({}, {}, folder.path(), 100, fixtureCharIDs(), 10);
    // The file is one little-endian 64-bit word, read from its top bit: 9F starts with 1 0 0, and
    // the rest is filled with ones. Node 0 has node 1 as its child, and node 1 has none.
    EXPECT_EQ(readBytes(folder / "memory.louds"), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x9F}));
    EXPECT_EQ(readBytes(folder / "memory.loudschars2"), bytes({0, 0}));
    EXPECT_EQ(readBytes(folder / "memory.memorymetadata"), bytes({2, 0, 0, 0, 0, 0}));
    // Entry count 2, offsets 10 and 12, then two entries that are just a word count of 0. The
    // first offset is 10 because the header takes 2 + 4 * 2 bytes.
    EXPECT_EQ(readBytes(folder / "memory0.loudstxt3"), bytes({2, 0, 10, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(fs::exists(folder / "memory1.loudstxt3"));
    EXPECT_FALSE(fs::exists(folder / ".pause"));
    // The temporaries stay until the next rewrite.
    EXPECT_TRUE(fs::exists(folder / "memory.louds.2"));
}

TEST(LongTermLearningMemory, AgeingOnRewrite) {
    TemporaryFolder folder;
    const std::uint16_t today = 1000;
    // write is given no day, so these use data reach the files as they stand; ageing happens in
    // the update that readBack runs.
    memory::write(trieOf({{"二十日", "ハツカ", {980, 980, 8}},
                          {"四十日", "ヨソカ", {960, 960, 8}},
                          {"古い", "フルイ", {872, 872, 9}},
                          {"一回", "イッカイ", {960, 960, 1}},
                          {"未来", "ミライ", {1005, 990, 7}},
                          {"長期", "チョウキ", {990, 900, 100}}}),
                  folder.path());
    const auto trie = readBack(folder.path(), today);
    EXPECT_EQ(find(trie, "二十日")->second, (MetadataElement{980, 980, 8}));
    // Ageing goes in steps of 32 days: after 40 days one step makes 960 into 992 and halves 8 to
    // 4. The 8 days left are too few for another step.
    EXPECT_EQ(find(trie, "四十日")->second, (MetadataElement{960, 992, 4}));
    EXPECT_FALSE(find(trie, "古い").has_value());  // unused for 128 days
    EXPECT_FALSE(find(trie, "一回").has_value());  // halved to 0
    EXPECT_EQ(find(trie, "未来")->second, (MetadataElement{1000, 1000, 1}));  // the clock went back
    // Aged three times: 900 → 996, 100 → 12.
    EXPECT_EQ(find(trie, "長期")->second, (MetadataElement{990, 996, 12}));
    // The value follows the halved count, not the 8 that was written.
    EXPECT_FLOAT_EQ(find(trie, "四十日")->first.baseValue, learnedValue(3, 4));
}

TEST(LongTermLearningMemory, MergesTheTemporaryTrieAndForgets) {
    TemporaryFolder folder;
    memory::write(trieOf({{"今日", "キョウ", {90, 90, 3}}, {"今日", "コンニチ", {90, 90, 1}}, {"京", "キョウ", {95, 95, 2}}}),
                  folder.path());
    // For キョウ the days merge to max(90, 100) and max(90, 80), and the count 3 + 254 = 257 stops at
    // 255, the most its one byte can hold.
    const auto temporary = trieOf({{"今日", "キョウ", {100, 80, 254}}, {"犬", "イヌ", {100, 100, 1}}});
    memory::update(temporary, {}, folder.path(), 1000, fixtureCharIDs(), 100);
    // The oldest update lies 10 days back, so no ageing blurs the merged numbers.
    auto trie = readBack(folder.path(), 100);
    // This finds the キョウ entry, not コンニチ, because three-letter readings come before four-letter
    // ones.
    const auto kyou = find(trie, "今日");
    ASSERT_TRUE(kyou.has_value());
    EXPECT_EQ(kyou->second, (MetadataElement{100, 90, 255}));  // later days, summed count capped
    EXPECT_FLOAT_EQ(kyou->first.baseValue, learnedValue(3, 255));
    EXPECT_TRUE(find(trie, "犬").has_value());

    // A forgotten surface goes from every reading.
    memory::update({}, {noun("今日", "")}, folder.path(), 1000, fixtureCharIDs(), 100);
    trie = readBack(folder.path(), 100);
    // The forgotten word was given with an empty reading, so the surface alone must match. 京
    // shares the reading キョウ and has to stay.
    EXPECT_FALSE(find(trie, "今日").has_value());
    EXPECT_TRUE(find(trie, "京").has_value());
}

TEST(LongTermLearningMemory, PauseMarker) {
    TemporaryFolder folder;
    memory::write(trieOf({{"今日", "キョウ", {90, 90, 3}}}), folder.path());
    // A marker left in place imitates a move from the temporaries that was cut off. write refuses
    // to start then, since it would overwrite the files needed to finish that move.
    platform::atomicWrite(folder / ".pause", "");
    try {
        memory::write({}, folder.path());
        FAIL() << "write with a marker present";
    } catch (const LongTermLearningMemoryError& e) {
        EXPECT_EQ(e.code(), UpdateErrorCode::pauseFileExist);
    }
    // The update first finishes the move from the temporaries, then goes on.
    fs::remove(folder / "memory0.loudstxt3");
    memory::update(trieOf({{"犬", "イヌ", {90, 90, 1}}}), {}, folder.path(), 1000, fixtureCharIDs(), 90);
    EXPECT_FALSE(fs::exists(folder / ".pause"));
    const auto trie = readBack(folder.path(), 90);
    // After the removal above, the text of this word was left only in memory0.loudstxt3.2, so
    // finding it shows that the temporaries were moved first.
    EXPECT_TRUE(find(trie, "今日").has_value());
    EXPECT_TRUE(find(trie, "犬").has_value());
}

TEST(LongTermLearningMemory, SmallerMemoryLeavesNoStaleEntryFiles) {
    TemporaryFolder folder;
    std::vector<std::tuple<std::string, std::string, MetadataElement>> many;
    const auto letters = characters(fixtureCharacters);
    // Two entry files need more than 2048 nodes. Here there are 2531: nodes 0 and 1, ア, 28 second
    // letters (2499 / 90 is 27) and 2500 words.
    for (std::size_t i = 0; i < 2500; ++i)
        many.emplace_back("w" + std::to_string(i), "ア" + letters[i / 90 % 90].text() + letters[i % 90].text(),
                          MetadataElement{100, 100, 1});
    memory::write(trieOf(many), folder.path());
    ASSERT_TRUE(fs::exists(folder / "memory1.loudstxt3"));
    ASSERT_TRUE(fs::exists(folder / "memory1.loudstxt3.2"));

    // Forgetting everything shrinks the memory to one entry file.
    std::vector<DicdataElement> forget;
    for (const auto& [word, ruby, m] : many) forget.push_back(noun(word, ruby));
    // The limit is far above the number of words, so the memory shrinks through forgetting alone.
    memory::update({}, forget, folder.path(), 1'000'000, fixtureCharIDs(), 100);
    EXPECT_FALSE(fs::exists(folder / "memory1.loudstxt3"));
    EXPECT_FALSE(fs::exists(folder / "memory1.loudstxt3.2"));
    EXPECT_EQ(readBytes(folder / "memory.memorymetadata").substr(0, 4), bytes({2, 0, 0, 0}));

    // An old higher-numbered file the use data does not cover is never read.
    platform::atomicWrite(folder / "memory1.loudstxt3", Loudstxt3Builder::makeBinary({{"イ", {{"胃", 1, 1, 501, -1}}}}));
    // Two nodes remain, all in file 0, so neither the update nor the loop in readBack has a reason
    // to open file 1.
    const auto trie = readBack(folder.path(), 100);
    EXPECT_TRUE(trie.dicdata.empty());
}

TEST(LongTermLearningMemory, AtMostTwoHundredFiftyFiveWordsUnderOneReading) {
    TemporaryFolder folder;
    std::vector<std::tuple<std::string, std::string, MetadataElement>> words;
    // Counts run from 1 to 250 for the first 250 words and from 1 to 50 for the last 50, so the
    // low counts occur twice.
    for (int i = 0; i < 300; ++i)
        words.emplace_back("w" + std::to_string(i), "キョウ", MetadataElement{100, 100, static_cast<std::uint8_t>(i % 250 + 1)});
    memory::write(trieOf(words), folder.path());
    const auto trie = readBack(folder.path(), 100);
    // The number of words under a node is a single byte in the use data, so 45 of the 300 must go.
    EXPECT_EQ(trie.dicdata.size(), 255u);
    // The least used are dropped: counts 1 to 23 of the first 250, 1 to 22 of the rest.
    EXPECT_FALSE(find(trie, "w0").has_value());
    EXPECT_TRUE(find(trie, "w249").has_value());
    std::size_t minimum = 255;
    for (const auto& m : trie.metadata) minimum = std::min<std::size_t>(minimum, m.count);
    // The 45 dropped are 23 + 22 words, which leaves one word with count 23, the lowest that may
    // remain.
    EXPECT_GE(minimum, 23u);
}

TEST(LongTermLearningMemory, SizeLimitStopsAfterTheFileThatPassesIt) {
    TemporaryFolder folder;
    memory::write(trieOf({{"今日", "キョウ", {90, 90, 3}}, {"犬", "イヌ", {90, 90, 1}}}), folder.path());
    // A limit of 0 is passed by the first file, so the result depends on when it is compared: the
    // two stored words and 猫 make three.
    memory::update(trieOf({{"猫", "ネコ", {90, 90, 1}}}), {}, folder.path(), 0, fixtureCharIDs(), 90);
    // The limit is compared after each entry file, so file 0 is still merged whole.
    EXPECT_EQ(readBack(folder.path(), 90).dicdata.size(), 3u);
}

TEST(LongTermLearningMemory, ResetRemovesOnlyMemoryFiles) {
    for (const char* name : {"memory.louds", "memory.loudschars2", "memory.memorymetadata", "memory0.loudstxt3",
                             "memory12.loudstxt3.2", "memory.louds.2", ".pause", "learningMemory.txt"})
        EXPECT_TRUE(memory::isMemoryFileName(name)) << name;
    // User dictionary files may lie in the same folder. The near misses need digits between
    // "memory" and the suffix, a known suffix, and a match from the start of the name.
    for (const char* name : {"user.louds", "user0.loudstxt3", "user_shortcuts.loudschars2", "x.loudstxt3.2", "memory",
                             "memoryx.loudstxt3", "memory.txt", "amemory.louds"})
        EXPECT_FALSE(memory::isMemoryFileName(name)) << name;
}

// A mapped memory file replaced in place could be cut short under its reader
// (SIGBUS); the copy is renamed over it, so the reader keeps the old file whole.
TEST(LongTermLearningMemory, ReplacingAFileLeavesItsReadersTheOldOneAndAFailedCopyChangesNothing) {
    TemporaryFolder folder;
    // The old file is much longer than the new one, so cutting it in place would take away bytes
    // that the mapping still covers.
    platform::atomicWrite(folder / "memory.louds", std::string(8192, 'o'));
    platform::atomicWrite(folder / "memory.louds.2", "new");
    // The mapping must be opened before the replacement, or it would show the new file.
    const auto mapped = platform::MappedFile::open(folder / "memory.louds");
    memory::replaceFile(folder / "memory.louds.2", folder / "memory.louds");
    EXPECT_EQ(mapped.bytes(), std::string(8192, 'o'));
    EXPECT_EQ(platform::readFile(folder / "memory.louds"), "new");
    EXPECT_EQ(platform::readFile(folder / "memory.louds.2"), "new");  // the source stays for a repair
    // With the source missing, the copy fails before the rename, so the target must keep the
    // content of the last good replacement.
    EXPECT_THROW(memory::replaceFile(folder / "missing.2", folder / "memory.louds"), platform::FileError);
    EXPECT_EQ(platform::readFile(folder / "memory.louds"), "new");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++files;
    EXPECT_EQ(files, 2u);  // no temporary left behind
}
