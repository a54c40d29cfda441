#include "kanakanji/dictionary/dictionary_builder.h"

#include <gtest/gtest.h>

#include "kanakanji/dictionary/louds.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"
#include "platform/text.h"

using namespace kanakanji;
using namespace kanakanji::testing;
namespace fs = std::filesystem;

namespace {

std::vector<DicdataElement> entriesAt(const fs::path& file, std::vector<int> indices) {
    const auto bytes = readBytes(file);
    return LOUDS::parseEntries(detail::byteSpan(bytes), indices);
}

}  // namespace

TEST(DictionaryBuilder, CharacterIDTable) {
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
    text += "ア";
    EXPECT_FALSE(parseCharacterIDTable(text).has_value());
}

TEST(DictionaryBuilder, CharIDsAndBits) {
    const auto map = fixtureCharIDs();
    EXPECT_EQ(DictionaryBuilder::charIDs("", map), std::vector<std::uint8_t>{});
    EXPECT_EQ(DictionaryBuilder::charIDs("アa", map),
              (std::vector<std::uint8_t>{map.at(Character("ア")), map.at(Character("a"))}));
    EXPECT_EQ(DictionaryBuilder::charIDs("ア漢", map), std::nullopt);
    EXPECT_EQ(DictionaryBuilder::packBits({}), "");
    EXPECT_EQ(DictionaryBuilder::packBits({true, false, false}), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x9F}));
    std::vector<bool> sixtyFive(65, false);
    EXPECT_EQ(DictionaryBuilder::packBits(sixtyFive).size(), 16u);
}

TEST(DictionaryBuilder, WritesTrieAndFixedSizeEntryFile) {
    TemporaryFolder folder;
    const auto map = fixtureCharIDs();
    DictionaryBuilder::exportDictionary(
        {DicdataElement("蚊", "カ", 1285, 1285, 501, -5), DicdataElement("仮名", "カナ", 1285, 1285, 501, -6),
         DicdataElement("カ", "カ", 5, 5, 501, -5, 7), DicdataElement("漢", "カン漢", 1, 1, 501, -1)},
        folder.path(), "base", false, map);
    EXPECT_EQ(readBytes(folder / "base.louds"), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA9}));
    EXPECT_EQ(readBytes(folder / "base.loudschars2"), bytes({0, 0, map.at(Character("カ")), map.at(Character("ナ"))}));

    const auto file = readBytes(folder / "base0.loudstxt3");
    LOUDS::EntryTable table(detail::byteSpan(file));
    ASSERT_TRUE(table.valid());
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

TEST(DictionaryBuilder, ShardsByFirstCharacter) {
    TemporaryFolder folder;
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
    EXPECT_EQ(LOUDS::loadFiles(folder / "b.loudschars2", folder / "b.louds")->nodeCount(), 3);

    EXPECT_THROW(DictionaryBuilder::exportDictionary({DicdataElement("x", "ア", 70000, 1, 501, -1)},
                                                     folder.path(), "c", false, fixtureCharIDs()),
                 DictionaryBuildError);
    EXPECT_THROW(DictionaryBuilder::exportDictionary({}, folder.path(), "c", false, fixtureCharIDs(), 16),
                 DictionaryBuildError);
    EXPECT_THROW(DictionaryBuilder::exportDictionary({}, folder.path(), "c", false, folder / "missing.chid"),
                 platform::FileError);
    platform::atomicWrite(folder / "bad.chid", bytes({0xFF, 0xFE}));
    EXPECT_THROW(DictionaryBuilder::exportDictionary({}, folder.path(), "c", false, folder / "bad.chid"),
                 DictionaryBuildError);
    std::vector<Loudstxt3Builder::Row> tooMany(65536, Loudstxt3Builder::Row{"a", 1, 1, 1, -1});
    EXPECT_THROW(Loudstxt3Builder::encodeEntry({"ア", tooMany}), DictionaryBuildError);
}
