/*
 * Checks how a dictionary folder and an emoji table are chosen, then looks words up in the built
 * dictionary. The folder test writes small dictionaries into temporary folders, while the last
 * test needs the generated one. There a reading becomes character ids, the ids become trie nodes
 * and the nodes become words, with one state passed through each lookup.
 */
#include "kanakanji/dictionary/default_dictionary.h"

#include <gtest/gtest.h>

#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"
#include "platform/text.h"

using namespace kanakanji;
using namespace kanakanji::testing;

TEST(DefaultDictionary, LocatesTheFirstFolderHoldingADictionary) {
    TemporaryFolder empty, second, third;
    // The files go into a "Dictionary" subfolder, but locate takes and returns the folder above
    // it.
    writeFixtureDictionary(second.path() / "Dictionary", {});
    writeFixtureDictionary(third.path() / "Dictionary", {});
    // The second and third folders both qualify, so this result shows that the order of the list
    // decides.
    EXPECT_EQ(DefaultDictionary::locate({empty.path(), second.path(), third.path()}), second.path());
    EXPECT_EQ(DefaultDictionary::locate({empty.path()}), std::nullopt);
    // A character table that does not read is no dictionary.
    platform::atomicWrite(second / "Dictionary/louds/charID.chid", "アア");
    // The second folder still exists but no longer counts, so the search has to go on to the third
    // instead of stopping.
    EXPECT_EQ(DefaultDictionary::locate({second.path(), third.path()}), third.path());
}

TEST(DefaultDictionary, EmojiTableForTheSystemsEmojiVersion) {
    EXPECT_EQ(DefaultDictionary::emojiTableName(14, 0), "emoji_all_E15.0.txt");
    EXPECT_EQ(DefaultDictionary::emojiTableName(15, 0), "emoji_all_E15.0.txt");
    EXPECT_EQ(DefaultDictionary::emojiTableName(15, 1), "emoji_all_E15.1.txt");
    EXPECT_EQ(DefaultDictionary::emojiTableName(16, 0), "emoji_all_E16.0.txt");
    EXPECT_EQ(DefaultDictionary::emojiDictionaryURL().parent_path().filename(), "EmojiDictionary");
}

// The dictionary generated from mecab-ipadic by the build.
TEST(DefaultDictionary, GeneratedDictionaryLoadsAndFindsWords) {
    const auto store = DicdataStore::withDefaultDictionary(false);
    const auto other = DicdataStore::withDefaultDictionary(false);
    EXPECT_NE(store, other);
    // A trie node stores its character id in one byte, so the table must stay within 8 bits.
    EXPECT_GT(store->charsID().size(), 200u);
    EXPECT_LE(store->charsID().size(), 255u);

    auto state = store->prepareState();
    const auto ids = DictionaryBuilder::charIDs("キョウ", store->charsID());
    ASSERT_TRUE(ids.has_value());
    // The trie is named by the first character of the reading, キ, while the ids cover the whole
    // reading.
    const auto words = store->getDicdataFromLoudstxt3("キ", store->perfectMatchNodeIndex("キ", *ids, *state), *state);
    std::vector<std::string> surfaces;
    for (const auto& w : words) {
        EXPECT_EQ(w.ruby, "キョウ");
        surfaces.push_back(w.word);
    }
    for (const char* word : {"今日", "京"})
        EXPECT_NE(std::find(surfaces.begin(), surfaces.end(), word), surfaces.end()) << word;

    // The span lookup of the typed kana finds them too.
    const auto nodes = store->lookupDicdata(ComposingText(0, {}, "きょうは"), std::nullopt, SpanWindow{0, std::nullopt},
                                            false, *state);
    // The input is hiragana and one kana longer than the reading, so these words are found just by
    // matching its first part, きょう, against キョウ.
    std::vector<std::string> found;
    for (const auto& n : nodes) found.push_back(n->data.word);
    for (const char* word : {"今日", "京"})
        EXPECT_NE(std::find(found.begin(), found.end(), word), found.end()) << word;

    // Nouns connect to particles better than to the end of a sentence.
    EXPECT_GT(store->getCCValue(1285, 261), store->getCCValue(1285, 1316));
    EXPECT_FALSE(store->postCompositionPredictionEntries(1285).empty());
}
