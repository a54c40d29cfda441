/*
 * Writes small dictionary folders to disk, opens a DicdataStore on them and checks what its
 * lookups return. Cost, prediction and removal tests ask the store directly. Trie tests turn a
 * reading into character ids, find its node with perfectMatchNodeIndex and pass that node to
 * getDicdataFromLoudstxt3, sharing one state from prepareState. Several tests change or delete
 * files after a first lookup, so the order of writing, opening and querying is part of what they
 * check.
 */
#include "kanakanji/dictionary/dicdata_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "kanakanji/dictionary/tests/dictionary_fixture.h"

using namespace kanakanji;
using namespace kanakanji::testing;
namespace fs = std::filesystem;

namespace {

// Packs each pair into 8 bytes, a 32-bit column and then a 32-bit float, in the byte order of the
// host. Copying with memcpy keeps the exact bit patterns.
std::string costRecords(std::initializer_list<std::pair<std::int32_t, float>> records) {
    std::string out;
    for (auto [column, cost] : records) {
        char buffer[8];
        std::memcpy(buffer, &column, 4);
        std::memcpy(buffer + 4, &cost, 4);
        // The explicit length is needed because the records contain zero bytes, for example in
        // column 0, where a C string append would stop.
        out.append(buffer, 8);
    }
    return out;
}

}  // namespace

TEST(DicdataStoreCosts, ConnectionRows) {
    TemporaryFolder folder;
    writeFixtureDictionary(folder.path(), {});
    // The single record names column 99, yet columns 0 and 1318 are expected to read -2 as well,
    // so its cost also serves columns without a record.
    platform::atomicWrite(folder / "cb/1.binary", costRecords({{99, -2.0f}}));
    platform::atomicWrite(folder / "cb/1285.binary", costRecords({{0, -3.0f}, {7, -1.0f}, {7, -0.5f}}));
    // A record outside the class range is dropped; a short tail is ignored.
    platform::atomicWrite(folder / "cb/2.binary", costRecords({{0, -3.0f}, {5000, -1.0f}, {-1, -1.0f}}) + "abc");
    DicdataStore store(folder.path(), false);
    for (int column : {0, 99, 1318}) EXPECT_FLOAT_EQ(store.getCCValue(1, column), -2.0f);
    EXPECT_FLOAT_EQ(store.getCCValue(1285, 7), -0.5f);  // the later record wins
    // Column 8 has no record, so it takes the -3 of the row's first record rather than the -25 of
    // a row without a file.
    EXPECT_FLOAT_EQ(store.getCCValue(1285, 8), -3.0f);
    EXPECT_FLOAT_EQ(store.getCCValue(2, 1318), -3.0f);
    EXPECT_FLOAT_EQ(store.getCCValue(3, 3), -25.0f);
    EXPECT_EQ(store.connectionCostRow(3), nullptr);
    ASSERT_NE(store.connectionCostRow(1285), nullptr);
    // Rows have 1319 columns, so 1318 is the last valid one, and the 5000 and -1 written for row 2
    // fall outside.
    EXPECT_EQ(store.connectionCostRow(1285)->size(), 1319u);

    // A missing row is not looked for again.
    platform::atomicWrite(folder / "cb/3.binary", costRecords({{0, -1.0f}}));
    EXPECT_FLOAT_EQ(store.getCCValue(3, 3), -25.0f);
}

TEST(DicdataStoreCosts, MeaningMatrix) {
    TemporaryFolder folder;
    writeFixtureDictionary(folder.path(), {});
    // The matrix is stored row by row with 502 columns, so the pair (3, 4) sits at 3 * 502 + 4 =
    // 1510. The order of the pair matters: (4, 3) is another cell and stays 0.
    std::vector<float> matrix(502 * 502, 0.0f);
    matrix[3 * 502 + 4] = -1.5f;
    // This cell holds -9, but the lookup for (500, 4) must still give 0: the stored cost of that
    // row is ignored.
    matrix[500 * 502 + 4] = -9.0f;
    matrix[5 * 502 + 6] = std::numeric_limits<float>::quiet_NaN();
    matrix[6 * 502 + 5] = -std::numeric_limits<float>::infinity();
    const std::string bytes(reinterpret_cast<const char*>(matrix.data()), matrix.size() * 4);
    platform::atomicWrite(folder / "mm.binary", bytes);
    {
        // The inner block destroys this store before mm.binary is replaced below.
        DicdataStore store(folder.path(), false);
        EXPECT_FLOAT_EQ(store.getMMValue(3, 4), -1.5f);
        EXPECT_FLOAT_EQ(store.getMMValue(500, 4), 0.0f);
        EXPECT_FLOAT_EQ(store.getMMValue(4, 3), 0.0f);
        // Read in place: values that are not numbers count as nothing.
        EXPECT_FLOAT_EQ(store.getMMValue(5, 6), 0.0f);
        EXPECT_FLOAT_EQ(store.getMMValue(6, 5), 0.0f);
    }
    // A short matrix is not this format and reads as zeros.
    platform::atomicWrite(folder / "mm.binary", bytes.substr(0, bytes.size() - 4));
    // Each check opens a new store, so it meets the file as it is at that moment: one float too
    // short here, deleted in the next check.
    EXPECT_FLOAT_EQ(DicdataStore(folder.path(), false).getMMValue(3, 4), 0.0f);
    fs::remove(folder / "mm.binary");
    EXPECT_FLOAT_EQ(DicdataStore(folder.path(), false).getMMValue(3, 4), 0.0f);
}

// The reading is ジ in each case, so the different verdicts at -15.5 come from the word: one
// character is removed there, while two characters are still kept at -16 and go by -17.5. An empty
// word is removed even at -1.
TEST(DicdataStoreCosts, RemovalByValueAndLength) {
    TemporaryFolder folder;
    DicdataStore store(folder.path(), false);
    struct Case {
        const char* word;
        float value;
        bool removed;
    } cases[] = {{"字", -15.5f, true}, {"字", -14.9f, false}, {"漢字", -15.5f, false},
                 {"漢字", -17.5f, true}, {"", -1.0f, true}, {"漢字", -16.0f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(store.shouldBeRemoved(DicdataElement(c.word, "ジ", 1, 1, 501, c.value)), c.removed)
            << c.word << " " << c.value;
    EXPECT_FLOAT_EQ(DicdataStore::getPenalty(DicdataElement("漢字", "カンジ", 1, 1, 501, 0)), -1.0f);
}

TEST(DicdataStorePrediction, EntriesFromClassFiles) {
    TemporaryFolder folder;
    // The fields are reading, word, left class, right class, meaning id and value. Of the five
    // non-empty lines three survive: the ア line has five fields instead of six, and the イ line has
    // class 9999, beyond the last class. A leading plus sign is accepted in numbers.
    platform::atomicWrite(folder / "p/pc_1285.csv",
                          "ハ,は,261,261,501,-3.5\n\nネ,,5,,,\nア,亜,1,1,501\nイ,胃,9999,1,501,-1\nガ,が,+12,12,501,+1.5");
    DicdataStore store(folder.path(), false);
    const auto entries = store.postCompositionPredictionEntries(1285);
    ASSERT_EQ(entries.size(), 3u);
    // The expected element has value 0 while the entry holds -3.5, so equality leaves the value
    // out and the next line has to check it separately.
    EXPECT_EQ(entries[0], DicdataElement("は", "ハ", 261, 261, 501, 0));
    EXPECT_FLOAT_EQ(entries[0].baseValue, -3.5f);
    // Empty fields fall back: the word to the reading, the right class to the left one, the
    // meaning id to 0 and the value to -30.
    EXPECT_EQ(entries[1].word, "ネ");
    EXPECT_EQ(entries[1].lcid, 5);
    EXPECT_EQ(entries[1].rcid, 5);
    EXPECT_EQ(entries[1].mid, 0);
    EXPECT_FLOAT_EQ(entries[1].baseValue, -30.0f);
    EXPECT_EQ(entries[2].lcid, 12);  // last line without a final line feed
    EXPECT_FLOAT_EQ(entries[2].baseValue, 1.5f);
    EXPECT_TRUE(store.postCompositionPredictionEntries(1).empty());
    // 0xFF never occurs in UTF-8, and the line has two fields where six are needed. The result is
    // an empty list, not an exception.
    platform::atomicWrite(folder / "p/pc_2.csv", bytes({'a', ',', 0xFF, '\n'}));
    EXPECT_TRUE(store.postCompositionPredictionEntries(2).empty());
}

namespace {

DicdataElement noun(const std::string& word, const std::string& ruby, float value = -5) {
    return DicdataElement(word, ruby, 1285, 1285, 501, value);
}

}  // namespace

TEST(DicdataStoreTries, SystemTriesAreLookedForOnce) {
    TemporaryFolder folder;
    writeFixtureDictionary(folder.path(), {noun("蚊", "カ"), noun("仮名", "カナ")});
    DicdataStore store(folder.path(), false);
    auto state = store.prepareState();
    EXPECT_FALSE(store.loadLOUDS("ア", *state).has_value());
    // The key is the code point of ア in hexadecimal, U+30A2, in brackets, as in the shard file
    // names. It is recorded even though the lookup found nothing.
    EXPECT_TRUE(store.hasLookedFor("[30A2]"));
    // Files appearing later are not looked for again.
    writeFixtureDictionary(folder.path(), {noun("亜", "ア")});
    EXPECT_FALSE(store.loadLOUDS("ア", *state).has_value());

    // The カ files of the first export are still in the folder, since the second one wrote a shard
    // for ア alone.
    const auto ids = DictionaryBuilder::charIDs("カナ", store.charsID());
    // Nodes 0 and 1 come before the first character, so カ is node 2 and カナ node 3. An empty path
    // therefore ends at node 1, and a path longer than the trie gives no node.
    EXPECT_EQ(store.perfectMatchNodeIndex("カ", *ids, *state), std::vector<std::int64_t>{3});
    EXPECT_EQ(store.perfectMatchNodeIndex("カ", std::vector<std::uint8_t>{}, *state), std::vector<std::int64_t>{1});
    const auto longer = DictionaryBuilder::charIDs("カナア", store.charsID());
    EXPECT_TRUE(store.perfectMatchNodeIndex("カ", *longer, *state).empty());
    EXPECT_TRUE(store.perfectMatchNodeIndex("ア", *ids, *state).empty());
    // Index 3 is given twice and its word comes back twice, so duplicates are not merged.
    const auto words = store.getDicdataFromLoudstxt3("カ", std::vector<std::int64_t>{2, 3, 3}, *state);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].word, "蚊");
    EXPECT_EQ(words[2].word, "仮名");
    EXPECT_TRUE(words[0].metadata.isEmpty());
    // The system entry file stays mapped for later lookups.
    EXPECT_EQ(store.mappedEntryFileCount(), 1u);
    fs::remove(folder / "louds/[30AB]0.loudstxt3");
    EXPECT_EQ(store.getDicdataFromLoudstxt3("カ", std::vector<std::int64_t>{2}, *state).size(), 1u);
}

TEST(DicdataStoreTries, PreloadedDictionaryNeedsNoFiles) {
    TemporaryFolder folder;
    writeFixtureDictionary(folder.path(), {noun("蚊", "カ"), noun("亜", "ア")});
    // This file lies beside the shards but must not be counted as a system trie, so the count
    // below stays at 2.
    platform::atomicWrite(folder / "louds/user.louds", "ignored");
    DicdataStore store(folder.path(), true);
    EXPECT_EQ(store.systemTrieCount(), 2u);
    EXPECT_EQ(store.preloadedEntryFileCount(), 2u);
    // The files go before the first lookup, so the answers can come only from what the constructor
    // loaded.
    fs::remove_all(folder / "louds");
    auto state = store.prepareState();
    const auto louds = store.loadLOUDS("カ", *state);
    ASSERT_TRUE(louds.has_value());
    const auto words = store.getDicdataFromLoudstxt3("カ", std::vector<std::int64_t>{2}, *state);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].word, "蚊");
}

TEST(DicdataStoreTries, UserAndMemoryWordsCarryTheirOrigin) {
    TemporaryFolder folder, user, memoryFolder;
    // The dictionary has no words, but this call also writes charID.chid, which the store needs to
    // turn the readings below into ids.
    writeFixtureDictionary(folder.path(), {});
    DicdataElement flagged = noun("犬", "イヌ");
    // The flag set here is not expected back: a word read from the user list carries the user
    // dictionary flag alone.
    flagged.metadata = DicdataElementMetadata::isLearned;
    writeFixtureList(user.path(), "user", {flagged});
    writeFixtureList(memoryFolder.path(), "memory", {noun("猫", "ネコ")});
    DicdataStore store(folder.path(), false);
    auto state = store.prepareState();
    state->updateUserDictionaryURL(user.path());
    state->updateLearningConfig({LearningType::onlyOutput, 10, memoryFolder.path()});
    const auto inu = DictionaryBuilder::charIDs("イヌ", store.charsID());
    // The names "user" and "memory" select these lists in place of a first character's shard.
    const auto userWords = store.getDicdataFromLoudstxt3("user", store.perfectMatchNodeIndex("user", *inu, *state), *state);
    ASSERT_EQ(userWords.size(), 1u);
    EXPECT_EQ(userWords[0].metadata, DicdataElementMetadata::isFromUserDictionary);
    const auto neko = DictionaryBuilder::charIDs("ネコ", store.charsID());
    const auto learned =
        store.getDicdataFromLoudstxt3("memory", store.perfectMatchNodeIndex("memory", *neko, *state), *state);
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0].metadata, DicdataElementMetadata::isLearned);
}

TEST(DicdataStoreTries, DamagedCharacterTableKeysNothing) {
    TemporaryFolder folder;
    writeFixtureDictionary(folder.path(), {noun("蚊", "カ")});
    // A repeated character would need two ids, so the table is refused as a whole, and カ itself
    // gets no id.
    platform::atomicWrite(folder / "louds/charID.chid", "カカ");
    DicdataStore store(folder.path(), false);
    EXPECT_TRUE(store.charsID().empty());
    EXPECT_EQ(store.characterID(Character("カ")), noCharacterID);
}
