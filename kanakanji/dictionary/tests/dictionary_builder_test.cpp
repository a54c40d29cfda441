/*
 * Builds dictionary files with DictionaryBuilder and Loudstxt3Builder and reads them back through
 * LOUDS. Readings become character ids, the ids become trie nodes stored as packed bits plus one
 * character byte per node, and the words of each node go into numbered entry files of 2048
 * entries. The node number ties the parts together: its upper bits choose the file and its low 11
 * bits the entry. Some tests compare exact bytes and so pin the format, while others compare the
 * words that come back or expect bad input to be refused.
 */
#include "kanakanji/dictionary/dictionary_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "kanakanji/dictionary/louds.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"
#include "platform/text.h"

using namespace kanakanji;
using namespace kanakanji::testing;
namespace fs = std::filesystem;

namespace {

// The indices are positions within this one file, not node numbers of the whole trie. The span
// only views the bytes, so they are held in a local until parsing is done.
std::vector<DicdataElement> entriesAt(const fs::path& file, std::vector<int> indices) {
    const auto bytes = readBytes(file);
    return LOUDS::parseEntries(detail::byteSpan(bytes), indices);
}

}  // namespace

TEST(DictionaryBuilder, CharacterIDTable) {
    // A character's position is its id. The bytes after イ are カ followed by the combining voiced
    // sound mark, which count as one character, so five scalars give four ids and Z gets 3.
    const auto map = parseCharacterIDTable("アイ\xE3\x82\xAB\xE3\x82\x99Z");
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->size(), 4u);
    EXPECT_EQ(map->at(Character("ア")), 0);
    EXPECT_EQ(map->at(Character("カ\xE3\x82\x99")), 2);  // one character of two scalars
    EXPECT_EQ(map->at(Character("Z")), 3);
    EXPECT_FALSE(parseCharacterIDTable("アイア").has_value());

    // 255 characters fit; the 256th would take the id that means "none".
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 255; ++c) text += platform::text::fromScalar(c);
    EXPECT_TRUE(parseCharacterIDTable(text).has_value());
    // ア lies outside the range added above, so the refusal comes from the number of characters and
    // not from a duplicate.
    text += "ア";
    EXPECT_FALSE(parseCharacterIDTable(text).has_value());
}

TEST(DictionaryBuilder, CharIDsAndBits) {
    const auto map = fixtureCharIDs();
    // An empty reading gives an empty id list, which differs from the nullopt that a reading with
    // an unmapped character gives.
    EXPECT_EQ(DictionaryBuilder::charIDs("", map), std::vector<std::uint8_t>{});
    EXPECT_EQ(DictionaryBuilder::charIDs("アa", map),
              (std::vector<std::uint8_t>{map.at(Character("ア")), map.at(Character("a"))}));
    EXPECT_EQ(DictionaryBuilder::charIDs("ア漢", map), std::nullopt);
    EXPECT_EQ(DictionaryBuilder::packBits({}), "");
    // Bits fill 64-bit words from the highest bit down, the rest is padded with ones, and each
    // word is stored low byte first. So 1, 0, 0 becomes 1001 1111, or 0x9F, in the last of eight
    // bytes.
    EXPECT_EQ(DictionaryBuilder::packBits({true, false, false}), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x9F}));
    std::vector<bool> sixtyFive(65, false);
    // The 65th bit opens a second word, hence 16 bytes.
    EXPECT_EQ(DictionaryBuilder::packBits(sixtyFive).size(), 16u);
}

TEST(DictionaryBuilder, WritesTrieAndFixedSizeEntryFile) {
    TemporaryFolder folder;
    const auto map = fixtureCharIDs();
    DictionaryBuilder::exportDictionary(
        {DicdataElement("蚊", "カ", 1285, 1285, 501, -5), DicdataElement("仮名", "カナ", 1285, 1285, 501, -6),
         DicdataElement("カ", "カ", 5, 5, 501, -5, 7), DicdataElement("漢", "カン漢", 1, 1, 501, -1)},
        folder.path(), "base", false, map);
    // Each node writes a one for each child and then a zero, after an opening 10. Root, カ and ナ
    // give 10 10 10 0, and one padding bit completes 0xA9. The reading カン漢 has an unmapped
    // character, so no node for ン appears.
    EXPECT_EQ(readBytes(folder / "base.louds"), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA9}));
    // Nodes 0 and 1 have no character of their own and hold 0 as a placeholder.
    EXPECT_EQ(readBytes(folder / "base.loudschars2"), bytes({0, 0, map.at(Character("カ")), map.at(Character("ナ"))}));

    const auto file = readBytes(folder / "base0.loudstxt3");
    LOUDS::EntryTable table(detail::byteSpan(file));
    ASSERT_TRUE(table.valid());
    // The file has 2048 entries although the trie has four nodes. An entry without words is just
    // its two-byte count of 0.
    EXPECT_EQ(table.count(), 2048);
    for (int empty : {0, 1, 4, 2047}) EXPECT_EQ(table.entry(empty)->size(), 2u) << empty;

    const auto ka = entriesAt(folder / "base0.loudstxt3", {2});
    ASSERT_EQ(ka.size(), 2u);
    EXPECT_EQ(ka[0].word, "蚊");
    EXPECT_EQ(ka[1].word, "カ");  // written as an empty piece, read back as the reading
    EXPECT_EQ(ka[1].baseValue, 0.0f);  // -5 + 7 is capped at 0
    EXPECT_EQ(ka[1].lcid, 5);
    const auto kana = entriesAt(folder / "base0.loudstxt3", {3});
    ASSERT_EQ(kana.size(), 1u);
    EXPECT_EQ(kana[0].word, "仮名");
    EXPECT_FALSE(fs::exists(folder / "base1.loudstxt3"));
}

// The compact layout reads back every entry as the plain layout does (an entry
// without words as a count of 0), whichever entries of which 64-bit word hold
// words, and damage to its bits, ranks or offsets makes entries unreadable,
// never read outside the file.
TEST(DictionaryBuilder, CompactEntryFilesReadAsPlainOnes) {
    // Makes n entries and gives one row to those the predicate picks. Reading, word and value all
    // contain the index, so an entry returned for the wrong position shows up as a difference.
    const auto words = [](std::size_t n, auto holds) {
        std::vector<Loudstxt3Builder::Entry> entries(n);
        for (std::size_t i = 0; i < n; ++i)
            if (holds(i)) entries[i] = {"カ" + std::to_string(i), {{"蚊" + std::to_string(i), 1, 2, 501, -0.5f * static_cast<float>(i)}}};
        return entries;
    };
    struct Case {
        const char* name;
        std::vector<Loudstxt3Builder::Entry> entries;
    };
    const Case cases[] = {
        {"one entry with words", words(1, [](std::size_t) { return true; })},
        {"none with words", words(2048, [](std::size_t) { return false; })},
        {"first and last of each word of bits", words(2048, [](std::size_t i) { return i % 64 == 0 || i % 64 == 63; })},
        {"every one", words(130, [](std::size_t) { return true; })},
        {"sparse, count not a multiple of 64", words(1000, [](std::size_t i) { return i * 7919 % 13 == 0; })},
        {"the largest file", words(65535, [](std::size_t i) { return i % 1000 == 999; })},
    };
    for (const auto& c : cases) {
        const std::string plain = Loudstxt3Builder::makeBinary(c.entries), compact = Loudstxt3Builder::makeCompactBinary(c.entries);
        const LOUDS::EntryTable plainTable(detail::byteSpan(plain)), compactTable(detail::byteSpan(compact));
        ASSERT_TRUE(compactTable.valid()) << c.name;
        ASSERT_EQ(compactTable.count(), plainTable.count()) << c.name;
        for (std::int64_t i = 0; i < plainTable.count(); ++i) {
            const auto p = plainTable.entry(i), k = compactTable.entry(i);
            ASSERT_TRUE(p && k) << c.name << " " << i;
            if (c.entries[static_cast<std::size_t>(i)].rows.empty()) {
                EXPECT_EQ(std::string(k->begin(), k->end()), std::string(2, '\0')) << c.name << " " << i;
            } else {
                // Entries with words must match the plain layout byte for byte, while empty ones
                // are compared with two zero bytes in the branch above.
                EXPECT_EQ(std::string(k->begin(), k->end()), std::string(p->begin(), p->end())) << c.name << " " << i;
            }
            const auto words = LOUDS::parseEntries(compactTable, std::array{i});
            EXPECT_EQ(words, LOUDS::parseEntries(plainTable, std::array{i})) << c.name << " " << i;
        }
        EXPECT_FALSE(compactTable.entry(compactTable.count()));
        EXPECT_FALSE(compactTable.entry(-1));
        // The compact file must be smaller once more than a quarter of the entries are empty. In
        // the sparse case 77 of 1000 entries hold words, so 4 * 923 is well over 1000, while the
        // case with words everywhere is not held to this.
        const auto empty = std::count_if(c.entries.begin(), c.entries.end(), [](const auto& e) { return e.rows.empty(); });
        if (4 * empty > static_cast<std::ptrdiff_t>(c.entries.size())) EXPECT_LT(compact.size(), plain.size()) << c.name;

        // Header bytes (count, bits, ranks, first offsets) set to extremes: entries are read or refused within the file.
        for (std::size_t at = 0; at < std::min<std::size_t>(compact.size(), 400); at += 3) {
            for (int value : {0x00, 0x01, 0x7F, 0xFF}) {
                std::string damaged = compact;
                damaged[at] = static_cast<char>(value);
                const LOUDS::EntryTable table(detail::byteSpan(damaged));
                // Damage to the count can make the table claim far more entries, so the scan stops
                // at 3000 and looks at each seventh one.
                for (std::int64_t i = 0; i < std::min<std::int64_t>(table.count(), 3000); i += 7) {
                    if (const auto e = table.entry(i)) {
                        const bool inside = e->data() >= reinterpret_cast<const std::uint8_t*>(damaged.data()) &&
                                            e->data() + e->size() <= reinterpret_cast<const std::uint8_t*>(damaged.data()) + damaged.size();
                        // A span outside the buffer is accepted only if it is two bytes long, the
                        // size of an entry without words.
                        EXPECT_TRUE(inside || e->size() == 2) << c.name << " byte " << at;
                    }
                }
            }
        }
    }
    // Too many entries for the count.
    EXPECT_THROW(Loudstxt3Builder::makeCompactBinary(std::vector<Loudstxt3Builder::Entry>(65536)), DictionaryBuildError);
}

TEST(DictionaryBuilder, ShardsByFirstCharacter) {
    TemporaryFolder folder;
    // With splitting on, each first character gets its own set of files, named by its code point
    // in hexadecimal. The base name is then not used.
    DictionaryBuilder::exportDictionary(
        {DicdataElement("亜", "ア", 1, 1, 501, -1), DicdataElement("胃", "イ", 1, 1, 501, -1)},
        folder.path(), "ignored", true, fixtureCharIDs());
    for (const char* name : {"[30A2].louds", "[30A2].loudschars2", "[30A2]0.loudstxt3", "[30A4].louds",
                             "[30A4]0.loudstxt3"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_FALSE(fs::exists(folder / "ignored.louds"));
}

TEST(DictionaryBuilder, NodesBeyondTheFirstFileGoToTheNextOne) {
    // 3000 distinct two-character readings under ア: nodes run past 2047.
    TemporaryFolder folder;
    const std::vector<std::string> letters = platform::text::characters(fixtureCharacters);
    std::vector<DicdataElement> words;
    for (std::size_t i = 0; i < 3000; ++i) {
        // The index is written as two digits in base 97, the number of fixture characters. Entry
        // 1500 is 15 * 97 + 45 and reads アグノ. Readings would repeat only from 97 * 97 = 9409 on,
        // so the 3000 here are distinct.
        const std::string reading = "ア" + letters[i / letters.size() % letters.size()] + letters[i % letters.size()];
        words.push_back(DicdataElement("w" + std::to_string(i), reading, 1, 1, 501, -1));
    }
    DictionaryBuilder::exportDictionary(words, folder.path(), "big", false, fixtureCharIDs());
    const auto louds = LOUDS::loadFiles(folder / "big.loudschars2", folder / "big.louds");
    ASSERT_TRUE(louds.has_value());
    ASSERT_GT(louds->nodeCount(), 2048);
    EXPECT_TRUE(fs::exists(folder / "big1.loudstxt3"));
    for (std::size_t i : {0, 1500, 2999}) {
        const auto ids = DictionaryBuilder::charIDs(words[i].ruby, fixtureCharIDs());
        const auto node = louds->searchNodeIndex(*ids);
        ASSERT_TRUE(node.has_value());
        // Shifting by 11 divides by 2048 and the mask keeps the remainder: node 3033 would be
        // entry 985 of file 1.
        const auto found = entriesAt(folder / ("big" + std::to_string(*node >> 11) + ".loudstxt3"),
                                     {static_cast<int>(*node & 2047)});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].word, words[i].word);
    }
}

TEST(DictionaryBuilder, SkipsUnmappedReadingsAndRefusesOutOfRangeInput) {
    TemporaryFolder folder;
    DictionaryBuilder::exportDictionary({DicdataElement("x", "漢", 1, 1, 501, -1),
                                         DicdataElement("y", "ア", 1, 1, 501, -1)},
                                        folder.path(), "b", false, fixtureCharIDs());
    // The word read 漢 is skipped without an error, which leaves nodes 0 and 1 and the one for ア.
    EXPECT_EQ(LOUDS::loadFiles(folder / "b.loudschars2", folder / "b.louds")->nodeCount(), 3);

    // A class id is stored in 16 bits, so 70000 is refused rather than cut down to another class.
    EXPECT_THROW(DictionaryBuilder::exportDictionary({DicdataElement("x", "ア", 70000, 1, 501, -1)},
                                                     folder.path(), "c", false, fixtureCharIDs()),
                 DictionaryBuildError);
    // The word list is empty, so the refusal comes from the last argument and not from a word.
    EXPECT_THROW(DictionaryBuilder::exportDictionary({}, folder.path(), "c", false, fixtureCharIDs(), 16),
                 DictionaryBuildError);
    // Here the character table is given as a path. A file that cannot be read raises the file
    // error, while one that is not valid UTF-8, as below, raises the builder's own error.
    EXPECT_THROW(DictionaryBuilder::exportDictionary({}, folder.path(), "c", false, folder / "missing.chid"),
                 platform::FileError);
    platform::atomicWrite(folder / "bad.chid", bytes({0xFF, 0xFE}));
    EXPECT_THROW(DictionaryBuilder::exportDictionary({}, folder.path(), "c", false, folder / "bad.chid"),
                 DictionaryBuildError);
    // The row count of an entry takes two bytes, so 65536 rows are one too many.
    std::vector<Loudstxt3Builder::Row> tooMany(65536, Loudstxt3Builder::Row{"a", 1, 1, 1, -1});
    EXPECT_THROW(Loudstxt3Builder::encodeEntry({"ア", tooMany}), DictionaryBuildError);
}
