/*
 * Checks the trie behind the dictionary lookups and the files it is read from. DictionaryBuilder
 * turns readings into a bit vector and one character id per node, and LOUDS answers child, search
 * and prefix queries from those two. Nodes are numbered level by level; 0 and 1 come before any
 * letter, and node 1 is where the empty reading ends. The LOUDSFiles tests cover the entry files,
 * which hold the words of each node, and loading from a folder, with damaged input either refused
 * or read in part.
 */
#include "kanakanji/dictionary/louds.h"

#include <gtest/gtest.h>

#include <random>

#include "kanakanji/dictionary/dictionary_builder.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"

using namespace kanakanji;
using namespace kanakanji::testing;

namespace {

// Builds the trie in memory without files. The readings may come unsorted and repeated, as the
// random tests pass them.
LOUDS trieOf(const std::vector<std::vector<std::uint8_t>>& readings) {
    const auto layout = DictionaryBuilder::layout(readings);
    return LOUDS(DictionaryBuilder::packWords(layout.bits), layout.nodeIDs);
}

// Characters other than 0 and 1 are skipped, so a pattern may be spaced out.
std::vector<bool> bitList(const char* text) {
    std::vector<bool> bits;
    for (const char* p = text; *p != 0; ++p)
        if (*p == '0' || *p == '1') bits.push_back(*p == '1');
    return bits;
}

}  // namespace

TEST(LOUDS, TwoReadingTrie) {
    const auto layout = DictionaryBuilder::layout({{1}, {1, 2}});
    // Each node writes a 1 per child and then a 0. Nodes 0, 1 and 2 have one child each (10 10 10)
    // and node 3 has none (0). The k-th 1 stands for node k, so three ones and node 0 make four
    // nodes.
    EXPECT_EQ(layout.bits, bitList("1010100"));
    EXPECT_EQ(layout.nodeIDs, (std::vector<std::uint8_t>{0, 0, 1, 2}));
    const LOUDS louds(DictionaryBuilder::packWords(layout.bits), layout.nodeIDs);
    // Ranges are half open: node 1 has the single child 2.
    EXPECT_EQ(louds.childNodeIndices(1), (LOUDS::NodeRange{2, 3}));
    EXPECT_EQ(louds.childNodeIndices(2), (LOUDS::NodeRange{3, 4}));
    EXPECT_TRUE(louds.childNodeIndices(3).empty());
    // 4 is the node count, one past the last node, and gives an empty range instead of a read
    // beyond the bits.
    EXPECT_TRUE(louds.childNodeIndices(4).empty());
    EXPECT_EQ(louds.searchNodeIndex(std::vector<std::uint8_t>{1, 2}), 3);
    EXPECT_EQ(louds.searchNodeIndex(std::vector<std::uint8_t>{2}), std::nullopt);
    EXPECT_EQ(louds.searchNodeIndex(std::vector<std::uint8_t>{}), 1);

    // Each node's child is found by its character only.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(louds.searchCharNodeIndex(1, static_cast<std::uint8_t>(c)), c == 1 ? std::optional<std::int64_t>(2) : std::nullopt);
        EXPECT_EQ(louds.searchCharNodeIndex(2, static_cast<std::uint8_t>(c)), c == 2 ? std::optional<std::int64_t>(3) : std::nullopt);
    }
    // These are running counts of zeros before each 64-bit word, closed by the total. 1010100 has
    // four zeros, and filling the word with ones leaves that total right.
    EXPECT_EQ(louds.rankLarge(), (std::vector<std::uint32_t>{0, 4}));
}

TEST(LOUDS, ChildrenEndFoundAcrossAllOnesWords) {
    // The root has 200 children, so its run of ones fills whole words and the
    // zero that ends it lies three words later.
    std::vector<std::vector<std::uint8_t>> readings;
    // The run starts at bit 2, after the 1 0 of node 0, and its closing zero is bit 202, in the
    // fourth word. The two words between are all ones.
    for (int c = 1; c <= 200; ++c) readings.push_back({static_cast<std::uint8_t>(c)});
    // This adds a child below the last of the 200, so a node after the long run is looked up too.
    readings.push_back({200, 7});
    const LOUDS louds = trieOf(readings);
    EXPECT_EQ(louds.childNodeIndices(1), (LOUDS::NodeRange{2, 202}));
    for (int c = 1; c <= 200; ++c)
        EXPECT_EQ(louds.searchCharNodeIndex(1, static_cast<std::uint8_t>(c)), c + 1);
    // Character 200 is node 201, the last child of the root, so its child is the next node, 202.
    EXPECT_EQ(louds.searchNodeIndex(std::vector<std::uint8_t>{200, 7}), 202);
    EXPECT_EQ(louds.childNodeIndices(201), (LOUDS::NodeRange{202, 203}));
}

TEST(LOUDS, AgreesWithADirectTrieOnRandomReadings) {
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> readings;
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> r(1 + random() % 6);
        // Letters run from 0 to 11, so character 0 is a real letter here although nodes 0 and 1
        // carry id 0 as well. Short readings repeat often: only 12 have one letter.
        for (auto& c : r) c = static_cast<std::uint8_t>(random() % 12);
        readings.push_back(r);
    }
    const LOUDS louds = trieOf(readings);
    for (const auto& r : readings) {
        const auto node = louds.searchNodeIndex(r);
        ASSERT_TRUE(node.has_value());
        // Walking the found path again from its prefix gives the same node.
        auto prefix = r;
        // For a reading of one letter the prefix is empty, and its search gives node 1.
        prefix.pop_back();
        const auto parent = louds.searchNodeIndex(prefix);
        ASSERT_TRUE(parent.has_value());
        EXPECT_EQ(louds.searchCharNodeIndex(*parent, r.back()), node);
    }
    // Character 12 is never drawn, so the search must fail at the first letter.
    std::vector<std::uint8_t> missing{12, 0};
    EXPECT_EQ(louds.searchNodeIndex(missing), std::nullopt);
}

TEST(LOUDS, PrefixNodeIndices) {
    // Readings 1, 1 2, 1 3, 1 2 4.
    const LOUDS louds = trieOf({{1}, {1, 2}, {1, 3}, {1, 2, 4}});
    const std::vector<std::uint8_t> one{1};
    // Reading 1 is node 2, its children are 3 and 4, and 1 2 4 is node 5. Depth 0 takes the
    // children only and depth 1 goes one level further; the starting node is not part of the
    // result.
    EXPECT_EQ(louds.prefixNodeIndices(one, 0, 100), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(louds.prefixNodeIndices(one, 1, 100), (std::vector<std::int64_t>{3, 4, 5}));
    // A budget of 0 still takes every child and descends into none.
    EXPECT_EQ(louds.prefixNodeIndices(2, 0, 5, 0), (std::vector<std::int64_t>{3, 4}));
    // A prefix that is not in the trie gives an empty list.
    EXPECT_TRUE(louds.prefixNodeIndices(std::vector<std::uint8_t>{9}, 3, 10).empty());
}

TEST(LOUDS, MovingTowardPrefixSearchHelper) {
    // A=1 B=2 C=3 D=4: readings ABC and ABD.
    const LOUDS louds = trieOf({{1, 2, 3}, {1, 2, 4}});
    LOUDS::MovingTowardPrefixSearchHelper helper(louds);
    auto r = helper.update(std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_TRUE(r.found);
    // Depth counts from 0, so the third letter is reached at depth 2.
    EXPECT_EQ(r.depth, 2);
    ASSERT_EQ(helper.indices.size(), 3u);
    r = helper.update(std::vector<std::uint8_t>{1, 2, 4});
    EXPECT_TRUE(r.found);
    // A and B are already listed, so the second walk adds only the node of D.
    ASSERT_EQ(helper.indices.size(), 4u);
    EXPECT_EQ(helper.indices.back().depth, 2);
    // The depths form a half-open range: 2 to 3 means depth 2 alone, the nodes of C and D.
    EXPECT_EQ(helper.nodeIndices(2, 3).size(), 2u);
    // Walking an already walked prefix finds nothing new.
    r = helper.update(std::vector<std::uint8_t>{1, 2});
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.depth, 1);
    r = helper.update(std::vector<std::uint8_t>{3});
    EXPECT_FALSE(r.found);
    // A depth of -1 means that not even the first letter matched; a walk that reaches A and B
    // reports 1.
    EXPECT_EQ(r.depth, -1);
}

// Walks that turn back and come again (surface readings, then typo
// readings of the same span) list each node once, where it was first reached.
TEST(LOUDS, AWalkThatTurnsBackListsEachNodeOnce) {
    // A=1 B=2 C=3 D=4: readings ABC and ABD.
    const LOUDS louds = trieOf({{1, 2, 3}, {1, 2, 4}});
    LOUDS::MovingTowardPrefixSearchHelper helper(louds);
    helper.update(std::vector<std::uint8_t>{1, 2, 3});
    const auto once = helper.nodeIndices(0, 3);
    ASSERT_EQ(once.size(), 3u);
    helper.update(std::vector<std::uint8_t>{1, 2, 4});
    // D was reached last, so it stands at the end of its depth.
    const auto d = helper.nodeIndices(2, 3).back();
    // These two walks go back to C and then to D. A helper that compared only with the walk just
    // before would list both again.
    helper.update(std::vector<std::uint8_t>{1, 2, 3});
    helper.update(std::vector<std::uint8_t>{1, 2, 4});
    EXPECT_EQ(helper.nodeIndices(0, 3), (std::vector<std::int64_t>{once[0], once[1], once[2], d}));
    EXPECT_EQ(helper.nodeIndices(2, 3), (std::vector<std::int64_t>{once[2], d}));
}

TEST(LOUDSFiles, EscapedIdentifiers) {
    // Plain names stay as they are, while kana and other characters become their UTF-16 units in
    // hexadecimal, in brackets.
    EXPECT_EQ(escapedIdentifier("user_shortcuts"), "user_shortcuts");
    EXPECT_EQ(escapedIdentifier("memory"), "memory");
    EXPECT_EQ(escapedIdentifier("ユ"), "[30E6]");
    EXPECT_EQ(escapedIdentifier("あ"), "[3042]");
    // U+1F34E lies beyond 16 bits, so it is written as its surrogate pair joined by an underscore.
    EXPECT_EQ(escapedIdentifier("\xF0\x9F\x8D\x8E"), "[D83C_DF4E]");
    // か with a combining voiced mark stays two units; it is not composed into が, which would name
    // a different file.
    EXPECT_EQ(escapedIdentifier("か\xE3\x82\x99"), "[304B_3099]");
}

TEST(LOUDSFiles, EntryGoldenBytes) {
    const std::string entry = Loudstxt3Builder::encodeEntry(
        {"カンジ", {{"漢字", 1285, 1285, 501, -10.5f}, {"カンジ", 1285, 1285, 501, -12.0f}}});
    // The word count comes first, then ten bytes per word: left id, right id and meaning id in two
    // bytes each and a float value. 1285 is 05 05, 501 is F5 01 and -10.5 is 00 00 28 C1. The text
    // follows as the reading and then the words, separated by tabs.
    const std::string expected = bytes({0x02, 0x00, 0x05, 0x05, 0x05, 0x05, 0xF5, 0x01, 0x00, 0x00,
                                        0x28, 0xC1, 0x05, 0x05, 0x05, 0x05, 0xF5, 0x01, 0x00, 0x00,
                                        0x40, 0xC1}) +
                                 "カンジ\t漢字\t";
    EXPECT_EQ(entry, expected);
    const auto words = LOUDS::parseBinary(detail::byteSpan(entry));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].word, "漢字");
    EXPECT_EQ(words[0].ruby, "カンジ");
    EXPECT_FLOAT_EQ(words[0].baseValue, -10.5f);
    // This word equals its reading, so it is stored as an empty piece and restored from the
    // reading.
    EXPECT_EQ(words[1].word, "カンジ");
    EXPECT_EQ(words[1].mid, 501);
    EXPECT_TRUE(LOUDS::parseBinary(detail::byteSpan(bytes({0, 0}))).empty());
}

TEST(LOUDSFiles, EntryFileTable) {
    EXPECT_EQ(Loudstxt3Builder::makeBinary({}), bytes({0, 0}));
    const std::string file = Loudstxt3Builder::makeBinary(
        {{"ア", {{"亜", 1, 1, 501, -1}}}, {"", {}}, {"イ", {{"伊", 2, 2, 501, -2}, {"井", 3, 3, 501, -3}}}});
    const auto span = detail::byteSpan(file);
    const std::vector<int> wanted{2, 0, 2};
    // The result follows the order of the indices, and a repeated index gives its words again: 2,
    // 0, 2 yields 2 + 1 + 2 words.
    const auto words = LOUDS::parseEntries(span, wanted);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[0].word, "伊");
    EXPECT_EQ(words[1].word, "井");  // the last entry runs to the end of the file
    EXPECT_EQ(words[2].word, "亜");
    EXPECT_EQ(words[4].word, "井");
    // An index at or beyond the entry count gives nothing.
    EXPECT_TRUE(LOUDS::parseEntries(span, std::vector<int>{3, 70000}).empty());
}

TEST(LOUDSFiles, DamagedEntriesGiveNothing) {
    const std::string good = Loudstxt3Builder::makeBinary({{"ア", {{"亜", 1, 1, 501, -1}}}});
    const std::vector<int> zero{0};
    // Offset past the end.
    std::string bad = good;
    // Byte 2 is the low byte of the first offset, which turns from 6 into 255 in a file of 25
    // bytes.
    bad[2] = static_cast<char>(0xFF);
    EXPECT_TRUE(LOUDS::parseEntries(detail::byteSpan(bad), zero).empty());
    // Header claims more entries than the table holds.
    bad = good;
    // Nine entries would need a header of 2 + 4 * 9 = 38 bytes, more than the whole file.
    bad[0] = 9;
    EXPECT_TRUE(LOUDS::parseEntries(detail::byteSpan(bad), zero).empty());
    // A damaged offset costs only the entries it bounds: the others of the file are read.
    const std::string three = Loudstxt3Builder::makeBinary(
        {{"ア", {{"亜", 1, 1, 501, -1}}}, {"イ", {{"伊", 2, 2, 501, -2}}}, {"ウ", {{"宇", 3, 3, 501, -3}}}});
    bad = three;
    // The second offset becomes 65535. It is both the end of entry 0 and the start of entry 1, so
    // those two are lost, while entry 2 depends only on its own offset and the end of the file.
    bad[2 + 4 * 1] = static_cast<char>(0xFF);
    bad[2 + 4 * 1 + 1] = static_cast<char>(0xFF);
    EXPECT_TRUE(LOUDS::parseEntries(detail::byteSpan(bad), std::vector<int>{0, 1}).empty());
    const auto third = LOUDS::parseEntries(detail::byteSpan(bad), std::vector<int>{2});
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].word, "宇");
    // An entry with more words than bytes, or more text pieces than words.
    EXPECT_TRUE(LOUDS::parseBinary(detail::byteSpan(bytes({5, 0, 1, 0}))).empty());
    // One word allows one piece after the reading; the extra tab makes two, and the whole entry is
    // refused.
    const std::string extra = Loudstxt3Builder::encodeEntry({"ア", {{"亜", 1, 1, 501, -1}}}) + "\tx";
    EXPECT_TRUE(LOUDS::parseBinary(detail::byteSpan(extra)).empty());
    // Words with ids outside the id spaces are dropped, the others kept.
    const std::string ids = Loudstxt3Builder::encodeEntry(
        {"ア", {{"亜", 1319, 1, 501, -1}, {"阿", 1, 1, 502, -1}, {"吾", 1318, 1318, 501, -1}}});
    const auto kept = LOUDS::parseBinary(detail::byteSpan(ids));
    // 1318 and 501 are the highest ids accepted, so only the last word stays.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].word, "吾");
    // Invalid UTF-8 is replaced, not trusted.
    const std::string invalid = bytes({1, 0, 1, 0, 1, 0, 0xF5, 1, 0, 0, 0x80, 0xBF, 0xC3, 0xFF, '\t'});
    const auto replaced = LOUDS::parseBinary(detail::byteSpan(invalid));
    ASSERT_EQ(replaced.size(), 1u);
    // C3 starts a two-byte character that FF cannot continue, so each becomes one U+FFFD. The word
    // piece after the tab is empty and would repeat the reading.
    EXPECT_EQ(replaced[0].ruby, "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_FLOAT_EQ(replaced[0].baseValue, -1.0f);
}

TEST(LOUDSFiles, LoadsTriesAndRefusesDamagedOnes) {
    TemporaryFolder folder;
    writeFixtureList(folder.path(), "user", {DicdataElement("蚊", "カ", 1, 1, 501, -1),
                                             DicdataElement("仮名", "カナ", 1, 1, 501, -1)});
    const auto loaded = LOUDS::loadUserDictionary(folder.path());
    ASSERT_TRUE(loaded.has_value());
    // Nodes 0 and 1 come first, then one each for カ and カナ, which share their first letter.
    EXPECT_EQ(loaded->nodeCount(), 4);
    EXPECT_FALSE(LOUDS::loadUserShortcuts(folder.path()).has_value());

    // A bit vector of 12 bytes is read as one word.
    auto louds = readBytes(folder / "user.louds");
    // The last byte is the top of the little-endian word: A9 is 1010100 and one filling bit, the
    // same shape as in TwoReadingTrie.
    EXPECT_EQ(louds, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA9}));
    const auto chars = readBytes(folder / "user.loudschars2");
    // Only whole words of eight bytes count, so the four bytes appended here are ignored.
    EXPECT_TRUE(LOUDS::fromFileBytes(detail::byteSpan(chars), detail::byteSpan(louds + "abcd")).has_value());

    // The number of nodes in the bits must match the number of ids, and each child must come after
    // its parent. The self loop has the right number of ones, so only the second rule catches it;
    // a walk down from node 2 would otherwise never end.
    struct Case {
        const char* name;
        std::string chars, louds;
    } cases[] = {
        {"no node ids", "", louds},
        {"one node id too many", chars + std::string(1, '\0'), louds},
        {"one node id too few", chars.substr(0, 3), louds},
        {"empty bit vector", chars, ""},
        {"all zeros", chars, std::string(8, '\0')},
        // 1 0 1 0 0 0: fewer children than nodes.
        {"too few ones", chars, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA3})},
        // 1 0 0 1 1 0 ... : node 2 hangs below itself.
        {"self loop", chars, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x99})},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(LOUDS::fromFileBytes(detail::byteSpan(c.chars), detail::byteSpan(c.louds)).has_value())
            << c.name;
}

TEST(LOUDSFiles, ATrieReadInPlaceAnswersAsACopiedOne) {
    std::mt19937 random(11);
    std::vector<std::vector<std::uint8_t>> readings;
    for (int i = 0; i < 2000; ++i) {
        std::vector<std::uint8_t> r(1 + random() % 5);
        for (auto& c : r) c = static_cast<std::uint8_t>(random() % 40);
        readings.push_back(r);
    }
    const auto layout = DictionaryBuilder::layout(readings);
    const LOUDS copied = trieOf(readings);
    TemporaryFolder folder;
    platform::atomicWrite(folder / "user.louds", DictionaryBuilder::packBits(layout.bits));
    platform::atomicWrite(folder / "user.loudschars2",
                          std::string(layout.nodeIDs.begin(), layout.nodeIDs.end()));
    // The same bytes one byte off a word's alignment are copied, not read in place.
    const std::string bits = DictionaryBuilder::packBits(layout.bits);
    // The leading space pushes the bits to an odd address once subspan(1) skips it. The pointer is
    // passed along as the owner, so alignment is the only reason left to copy.
    auto unaligned = std::make_shared<std::string>(" " + bits);
    const std::span<const std::uint8_t> chars(layout.nodeIDs);

    // The tries are loaded as this array is filled, so it has to stand before the files are
    // replaced below. Without an owner nothing keeps the bytes alive for the trie, so they must be
    // copied.
    struct Case {
        const char* name;
        std::optional<LOUDS> louds;
        bool inPlace;
    } cases[] = {
        {"mapped files", LOUDS::loadUserDictionary(folder.path()), true},
        {"unaligned bytes", LOUDS::fromFileBytes(chars, detail::byteSpan(*unaligned).subspan(1), unaligned), false},
        {"no owner", LOUDS::fromFileBytes(chars, detail::byteSpan(bits)), false},
    };
    // Files replaced after loading leave the loaded trie as it was.
    platform::atomicWrite(folder / "user.louds", DictionaryBuilder::packBits(DictionaryBuilder::layout({{1}}).bits));
    // The length is given because the ids start with zero bytes, where a plain C string would end.
    platform::atomicWrite(folder / "user.loudschars2", std::string("\0\0\1", 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.louds.has_value());
        // Equal answers would not show which way a trie was read, so that is checked separately.
        EXPECT_EQ(c.louds->readsInPlace(), c.inPlace);
        ASSERT_EQ(c.louds->nodeCount(), copied.nodeCount());
        for (std::int64_t node = 1; node < copied.nodeCount(); ++node) {
            ASSERT_EQ(c.louds->childNodeIndices(node), copied.childNodeIndices(node)) << node;
            // 0 and 39 are the ends of the letters drawn, and 40 never occurs, so a failed search
            // is compared as well.
            for (std::uint8_t ch : {0, 1, 17, 39, 40})
                ASSERT_EQ(c.louds->searchCharNodeIndex(node, ch), copied.searchCharNodeIndex(node, ch)) << node;
        }
        for (const auto& r : readings) EXPECT_EQ(c.louds->searchNodeIndex(r), copied.searchNodeIndex(r));
        EXPECT_EQ(c.louds->prefixNodeIndices(std::vector<std::uint8_t>{3}, 3, 50),
                  copied.prefixNodeIndices(std::vector<std::uint8_t>{3}, 3, 50));
    }
}
