/*
 * Follows the per-session state as options, learned words and the user's own words change it, and
 * checks what lookups then find. Options set the folders and the learning configuration; the tries
 * are loaded later, when a lookup first asks for them, so many checks depend on whether a lookup
 * came before. Learned words go through temporary memory to the memory folder. Words set at run
 * time are held in a list with an index of positions, which the last test compares with plain
 * walks over the same list.
 */
#include "kanakanji/dictionary/dicdata_store_state.h"

#include <gtest/gtest.h>

#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"

using namespace kanakanji;
using namespace kanakanji::testing;
namespace fs = std::filesystem;

namespace {

// The fields of a conversion request the state reads.
struct Options {
    // Tests fill these fields by position, as in {en_US, first.path()}, so their order matters.
    KeyboardLanguage keyboardLanguage = KeyboardLanguage::ja_JP;
    fs::path sharedContainerURL;
    LearningType learningType = LearningType::inputAndOutput;
    int maxMemoryCount = 100;
    fs::path memoryDirectoryURL;
};

// Carries what learnCommittedCandidate needs from a candidate: whether it may be learned, and its
// words in order.
struct Committed {
    bool isLearningTarget;
    std::vector<DicdataElement> data;
};

DicdataElement noun(const std::string& word, const std::string& ruby) {
    return DicdataElement(word, ruby, 1285, 1285, 501, -5);
}

// Gives each test a store over a one-word dictionary and a fresh state. The two user folders hold
// different words under different readings, so a word that is found tells which folder was read.
class StoreState : public ::testing::Test {
protected:
    void SetUp() override {
        writeFixtureDictionary(dictionary.path(), {noun("蚊", "カ")});
        writeFixtureList(first.path(), "user", {noun("犬", "イヌ")});
        writeFixtureList(first.path(), "user_shortcuts", {noun("おはようございます", "オハ")});
        writeFixtureList(second.path(), "user", {noun("猫", "ネコ")});
        writeFixtureList(second.path(), "user_shortcuts", {noun("こんばんは", "コバ")});
        store = std::make_shared<DicdataStore>(dictionary.path(), false);
        state = store->prepareState();
    }

    // Looks a reading up in the named trie and returns its words, or nothing when the trie has no
    // such reading or does not exist. The lookup loads the trie into the state if needed, which
    // sets the matching HasLoaded flag. The reading must consist of characters in the store's
    // table, since the ids are dereferenced directly.
    std::vector<std::string> wordsOf(const std::string& identifier, const std::string& ruby) {
        const auto ids = DictionaryBuilder::charIDs(ruby, store->charsID());
        const auto nodes = store->perfectMatchNodeIndex(identifier, *ids, *state);
        std::vector<std::string> out;
        for (const auto& w : store->getDicdataFromLoudstxt3(identifier, nodes, *state)) out.push_back(w.word);
        return out;
    }

    // Members are destroyed in reverse order, so the folders, declared first, outlive the store
    // and state that read from them.
    TemporaryFolder dictionary, first, second;
    std::shared_ptr<DicdataStore> store;
    std::shared_ptr<DicdataStoreState> state;
};

}  // namespace

TEST_F(StoreState, StartsWithLearningOffAndNoUserFolder) {
    EXPECT_EQ(state->keyboardLanguage, KeyboardLanguage::ja_JP);
    // Options default to inputAndOutput, but a new state learns nothing until updateFromOptions
    // has run.
    EXPECT_EQ(state->learningMemoryManager.config().learningType, LearningType::nothing);
    EXPECT_FALSE(state->userDictionaryURL.has_value());
    EXPECT_TRUE(wordsOf("user", "イヌ").empty());
    EXPECT_EQ(state->typoCorrectionTable, TypoCorrectionGenerator::Table::defaultTable());
}

TEST_F(StoreState, UserFolderChangesReloadBothLists) {
    Options options{KeyboardLanguage::en_US, first.path()};
    state->updateFromOptions(options);
    EXPECT_EQ(state->keyboardLanguage, KeyboardLanguage::en_US);
    EXPECT_EQ(wordsOf("user", "イヌ"), std::vector<std::string>{"犬"});
    EXPECT_EQ(wordsOf("user_shortcuts", "オハ"), std::vector<std::string>{"おはようございます"});
    // The lookup above set this flag; updateFromOptions by itself loads nothing, as the checks
    // after the change of folder show.
    EXPECT_TRUE(state->userDictionaryHasLoaded);

    // The same folder again keeps the loaded tries.
    state->updateFromOptions(options);
    EXPECT_TRUE(state->userDictionaryHasLoaded);
    EXPECT_TRUE(state->userShortcutsHasLoaded);

    // A new folder: neither the old user dictionary nor the old shortcuts stay.
    options.sharedContainerURL = second.path();
    state->updateFromOptions(options);
    // Both flags have to be checked before the next lookups, which load the new lists and would
    // set them again.
    EXPECT_FALSE(state->userDictionaryHasLoaded);
    EXPECT_FALSE(state->userShortcutsHasLoaded);
    EXPECT_EQ(wordsOf("user", "ネコ"), std::vector<std::string>{"猫"});
    EXPECT_EQ(wordsOf("user_shortcuts", "コバ"), std::vector<std::string>{"こんばんは"});
    EXPECT_TRUE(wordsOf("user_shortcuts", "オハ").empty());

    // An empty path is no folder.
    options.sharedContainerURL.clear();
    state->updateFromOptions(options);
    EXPECT_FALSE(state->userDictionaryURL.has_value());
}

TEST_F(StoreState, LearningConfigurationAndMemoryFolder) {
    TemporaryFolder memoryA, memoryB;
    Options options;
    options.memoryDirectoryURL = memoryA.path();
    state->updateFromOptions(options);
    state->learnCommittedCandidate(Committed{true, {noun("今日", "キョウ")}}, std::nullopt);
    // Learning puts the word into the manager's temporary memory. Saving writes it to the memory
    // folder, where the lookup below reads it as the "memory" trie.
    state->learningMemoryManager.save();
    EXPECT_EQ(wordsOf("memory", "キョウ"), std::vector<std::string>{"今日"});
    EXPECT_TRUE(state->memoryHasLoaded);

    // The same options do not touch the manager or the loaded trie.
    state->updateFromOptions(options);
    EXPECT_TRUE(state->memoryHasLoaded);
    // Another folder: its memory (empty) is read, not the old one's.
    options.memoryDirectoryURL = memoryB.path();
    state->updateFromOptions(options);
    EXPECT_EQ(state->learningMemoryManager.config().memoryURL, memoryB.path());
    // Checked before the lookup for the same reason as with the user lists: a lookup may load the
    // trie again.
    EXPECT_FALSE(state->memoryHasLoaded);
    EXPECT_TRUE(wordsOf("memory", "キョウ").empty());
    // Only the count changed: the manager takes it.
    options.maxMemoryCount = 7;
    state->updateFromOptions(options);
    EXPECT_EQ(state->learningMemoryManager.config().maxMemoryCount, 7);
}

TEST_F(StoreState, LearningCommittedCandidates) {
    Options options;
    options.memoryDirectoryURL = first.path();
    state->updateFromOptions(options);
    // Learning is on and a previous word is given, yet a candidate that is not a learning target
    // leaves the memory empty.
    state->learnCommittedCandidate(Committed{false, {noun("今日", "キョウ")}}, noun("前", "マエ"));
    EXPECT_TRUE(state->learningMemoryManager.temporaryMemory().dicdata.empty());
    state->learnCommittedCandidate(Committed{true, {noun("今日", "キョウ")}}, noun("前", "マエ"));
    // The previous word and the candidate are also learned joined: マエ + キョウ gives the reading
    // マエキョウ, and 前 + 今日 the word 前今日.
    const auto whole = state->learningMemoryManager.temporaryMemory().prefixMatch(
        *DictionaryBuilder::charIDs("マエキョウ", store->charsID()));
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole[0].word, "前今日");
}

TEST_F(StoreState, DynamicWordsAndTypoRules) {
    // The given metadata is replaced, not added to: the learned flag is gone afterwards.
    state->setDynamicUserDictionary({DicdataElement("x", "エックス", 1, 1, 501, -1, 0, DicdataElementMetadata::isLearned)});
    EXPECT_EQ(state->dynamicUserDictionary()[0].metadata, DicdataElementMetadata::isFromUserDictionary);

    const std::vector<Roman2KanaTypoRule> rules{{"n", "nn", 3.5f}};
    // The result tells whether the rules changed: true for new ones, false for the same again,
    // true for clearing them and false for clearing when none are left.
    EXPECT_TRUE(state->setAdditionalTypoRules(rules));
    EXPECT_FALSE(state->setAdditionalTypoRules(rules));
    ASSERT_TRUE(state->additionalTypoCorrectionTable.has_value());
    // The rules go into two tables: one built on the empty table, with the additions alone, and
    // one built on the defaults. Clearing them removes the first and returns the second to the
    // defaults.
    EXPECT_EQ(*state->additionalTypoCorrectionTable, TypoCorrectionGenerator::Table::emptyTable().addingRules(rules));
    EXPECT_EQ(state->typoCorrectionTable, TypoCorrectionGenerator::Table::defaultTable().addingRules(rules));
    EXPECT_TRUE(state->setAdditionalTypoRules({}));
    EXPECT_FALSE(state->additionalTypoCorrectionTable.has_value());
    EXPECT_EQ(state->typoCorrectionTable, TypoCorrectionGenerator::Table::defaultTable());
    EXPECT_FALSE(state->setAdditionalTypoRules({}));
}

// The index answers what a walk over every word answers, in the same order:
// readings compared character by character under canonical equivalence for
// predictions, and byte for byte for the words of a lattice span.
TEST_F(StoreState, DynamicWordsByReadingAsAWalkOverAllOfThemFindsThem) {
    // Words read キョウ stand apart, at positions 1, 2, 3 and 9, so an index that sorts by reading
    // must still return them in list order. The list also has an empty reading, and ガ both as one
    // code point and as カ with a combining mark.
    const std::vector<DicdataElement> words{
        noun("教育", "キョウイク"), noun("今日", "キョウ"),     noun("京", "キョウ"),
        noun("共", "キョウ"),       noun("強化", "キョウカ"),   noun("ガ1", "ガ"),
        noun("ガ2", "カ\u3099"),    noun("ガッコウ", "ガッコウ"), noun("カ", "カ"),
        noun("今日2", "キョウ"),    noun("x", "X"),             noun("空", ""),
        noun("カー", "カー"),       noun("教育2", "キョウイク")};
    state->setDynamicUserDictionary(words);
    // The size test comes first because std::equal takes its length from the prefix and would run
    // past a shorter reading. For キョ this gives seven words, and for an empty prefix the whole
    // list.
    auto walkWithPrefix = [&](std::string_view reading) {
        std::vector<std::string> found;
        const auto prefix = characters(reading);
        for (const auto& w : words) {
            const auto ruby = characters(w.ruby);
            if (ruby.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), ruby.begin()))
                found.push_back(w.word);
        }
        return found;
    };
    // Compares bytes, so カ followed by a combining mark counts as longer than カ, although as a
    // character it is a different one. The flag is raised but never cleared here, so the caller
    // must start it at false.
    auto walkExactly = [&](const std::string& reading, bool& longer) {
        std::vector<std::string> found;
        for (const auto& w : words) {
            if (w.ruby == reading) found.push_back(w.word);
            else if (w.ruby.size() > reading.size() && w.ruby.starts_with(reading)) longer = true;
        }
        return found;
    };
    // The index answers with positions, not words, so it has to be used with the list it was built
    // from. Both are references into the state and are fetched anew after the words are replaced
    // below.
    const auto& index = state->dynamicUserIndex();
    const auto& stored = state->dynamicUserDictionary();
    for (const std::string reading : {"", "キ", "キョ", "キョウ", "キョウイ", "キョウイク", "キョウイクシャ", "カ",
                                      "カ\u3099", "ガ", "ガッ", "X", "ン", "キョウカ", "カー"}) {
        std::vector<std::string> predicted;
        for (const auto position : index.withPrefix(stored, reading)) predicted.push_back(stored[position].word);
        EXPECT_EQ(predicted, walkWithPrefix(reading)) << reading;
        bool longer = false, walkLonger = false;
        std::vector<std::string> exact;
        for (const auto position : index.exactly(stored, reading, longer)) exact.push_back(stored[position].word);
        EXPECT_EQ(exact, walkExactly(reading, walkLonger)) << reading;
        // The call inside the check above fills walkLonger, so this comparison has to come after
        // it.
        EXPECT_EQ(longer, walkLonger) << reading;
    }
    // ガ typed precomposed finds the word read with a combining mark, and カ does not.
    EXPECT_EQ(walkWithPrefix("ガ"), (std::vector<std::string>{"ガ1", "ガ2", "ガッコウ"}));
    // Setting other words replaces the index.
    state->setDynamicUserDictionary({noun("猫", "ネコ")});
    EXPECT_TRUE(state->dynamicUserIndex().withPrefix(state->dynamicUserDictionary(), "キョウ").empty());
    // Positions count from 0 in the new list, so the one word set is at 0.
    EXPECT_EQ(state->dynamicUserIndex().withPrefix(state->dynamicUserDictionary(), "ネ"), (std::vector<std::uint32_t>{0}));
}
