/*
 * Drives LearningManager with a clock set by the test and looks into its in-memory trie. learn
 * adds words, compounds and whole runs to that trie, save moves them into files in the memory
 * folder and empties it, and reset clears both. updateConfig must come before learning, since it
 * sets the folder and whether input is learned, and it also finishes a rewrite that was
 * interrupted. The tests share a fixture with two temporary folders, one for the character table
 * and one for the memory files.
 */
#include "kanakanji/dictionary/learning_manager.h"

#include <gtest/gtest.h>

#include <climits>

#include "kanakanji/dictionary/long_term_learning_memory.h"
#include "kanakanji/dictionary/louds.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"

using namespace kanakanji;
using namespace kanakanji::testing;
namespace fs = std::filesystem;

namespace {

// Gives a time one hour into the requested day, where day 0 is 19000 days after the Unix epoch.
// The LL suffix keeps the product in 64 bits: day 70000 needs over 7.6 billion seconds.
std::chrono::system_clock::time_point onDay(int day) {
    return std::chrono::system_clock::time_point(std::chrono::seconds((19000LL + day) * 86400 + 3600));
}

DicdataElement noun(const std::string& word, const std::string& ruby, float value = -8) {
    return DicdataElement(word, ruby, 1285, 1285, 501, value);
}
DicdataElement particle(const std::string& word, const std::string& ruby) {
    return DicdataElement(word, ruby, 261, 261, 501, -2);
}

// The optional is dereferenced unchecked, so each character of the reading must be in the fixture
// table.
std::vector<std::uint8_t> ids(const std::string& ruby) { return *DictionaryBuilder::charIDs(ruby, fixtureCharIDs()); }

class Learning : public ::testing::Test {
protected:
    void SetUp() override {
        // No words are needed, but this writes the character table that the manager uses to turn
        // readings into ids.
        writeFixtureDictionary(dictionary.path(), {});
        // The clock reads the day member at each call, so a test can move time on by changing it.
        manager = std::make_unique<LearningManager>(dictionary.path(), [this] { return onDay(day); });
        manager->updateConfig({LearningType::inputAndOutput, 100, memory.path()});
    }

    // The learned words of one reading.
    std::vector<std::pair<DicdataElement, MetadataElement>> learned(const std::string& ruby) const {
        // Walks from node 0 one character id at a time and returns nothing when a step has no
        // child. The indices at the final node point into two parallel arrays, so a word and its
        // metadata share an index.
        const auto& trie = manager->temporaryMemory();
        std::size_t node = 0;
        for (auto id : ids(ruby)) {
            const auto it = trie.nodes[node].children.find(id);
            if (it == trie.nodes[node].children.end()) return {};
            node = it->second;
        }
        std::vector<std::pair<DicdataElement, MetadataElement>> out;
        for (auto i : trie.nodes[node].dataIndices) out.emplace_back(trie.dicdata[i], trie.metadata[i]);
        return out;
    }

    TemporaryFolder dictionary, memory;
    int day = 100;
    // Declared after the folders, so it is destroyed before they are.
    std::unique_ptr<LearningManager> manager;
};

}  // namespace

TEST(LearningDay, NumberAndClamping) {
    EXPECT_EQ(learningDayNumber(onDay(0)), 0);
    EXPECT_EQ(learningDayNumber(onDay(1234)), 1234);
    // Before the epoch, and far after it, the day is clamped.
    EXPECT_EQ(learningDayNumber(onDay(-500)), 0);
    EXPECT_EQ(learningDayNumber(std::chrono::system_clock::time_point{}), 0);
    // Days stop at 65535, the largest 16-bit number, instead of wrapping round.
    EXPECT_EQ(learningDayNumber(onDay(70000)), 65535);
    // The arguments are the length of the reading and the use count. One use of a two-character
    // reading gives about -5.96, while 255 uses of a four-character one give -2.
    EXPECT_FLOAT_EQ(learnedValue(2, 1), static_cast<float>(-1 - 2 - 2.964844109731551));
    EXPECT_FLOAT_EQ(learnedValue(4, 255), -2.0f);
    EXPECT_EQ((MetadataElement{3, 2, 1}).debugDescription(), "(lastUsedDay: 3, lastUpdatedDay: 2, count: 1)");
}

TEST_F(Learning, SameWordTwiceAndSaturation) {
    manager->learn({}, {noun("今日", "キョウ")});
    manager->learn({}, {noun("今日", "キョウ")});
    auto words = learned("キョウ");
    ASSERT_EQ(words.size(), 1u);
    // The second commit raises the count of the existing entry instead of adding another.
    EXPECT_EQ(words[0].second, (MetadataElement{100, 100, 2}));
    EXPECT_FLOAT_EQ(words[0].first.value(), learnedValue(3, 2));
    EXPECT_EQ(words[0].first.metadata, DicdataElementMetadata::isLearned);
    for (int i = 0; i < 300; ++i) manager->learn({}, {noun("今日", "キョウ")});
    // After 302 commits the count stays at 255. Wrapping in one byte would have left 46.
    EXPECT_EQ(learned("キョウ")[0].second.count, 255);
    // A word of another class is another entry.
    manager->learn({}, {DicdataElement("今日", "キョウ", 1314, 1314, 501, -5)});
    // Word and reading are the same, so the class ids alone keep the two entries apart.
    EXPECT_EQ(learned("キョウ").size(), 2u);
}

TEST_F(Learning, WhatOneCommitTeaches) {
    // Noun then particle: the particle attaches, so no compound; the whole run is learned.
    manager->learn({}, {noun("犬", "イヌ"), particle("が", "ガ")});
    EXPECT_EQ(learned("イヌ").size(), 1u);
    EXPECT_TRUE(learned("ガ").empty());
    auto run = learned("イヌガ");
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].first.word, "犬が");
    // A joined word takes its left class from the first part and its right class from the last, so
    // it connects to its neighbours as the whole run would.
    EXPECT_EQ(run[0].first.lcid, 1285);
    EXPECT_EQ(run[0].first.rcid, 261);
    EXPECT_EQ(run[0].second.count, 1);

    // Two nouns: compound and whole run are the same word, learned twice.
    manager->learn({}, {noun("東京", "トウキョウ"), noun("タワー", "タワー")});
    auto pair = learned("トウキョウタワー");
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0].second.count, 2);

    // Three nouns: noun1+noun2, noun2+noun3 and the whole run.
    manager->learn({}, {noun("赤", "アカ"), noun("青", "アオ"), noun("黄", "キ")});
    EXPECT_EQ(learned("アカアオ").size(), 1u);
    EXPECT_EQ(learned("アオキ").size(), 1u);
    EXPECT_EQ(learned("アカアオキ").size(), 1u);

    // Sentence-end and particle classes are not learned singly.
    manager->learn({}, {DicdataElement("x", "エックス", 1316, 1316, 501, -3)});
    manager->learn({}, {DicdataElement("y", "ワイ", 150, 150, 501, -3)});
    EXPECT_TRUE(learned("エックス").empty());
    EXPECT_TRUE(learned("ワイ").empty());
    // Readings outside the character table are not learned.
    const auto before = manager->temporaryMemory().dicdata.size();
    manager->learn({}, {noun("漢", "漢")});
    // The total size is compared because the lookup helper cannot be asked for a reading that has
    // no ids.
    EXPECT_EQ(manager->temporaryMemory().dicdata.size(), before);
}

TEST_F(Learning, ContextWordsOnlyJoinPhrases) {
    // The first argument holds the words that came before this commit. They are not learned by
    // themselves, but the last one joins the first new word as マエキョウ.
    manager->learn({noun("前", "マエ")}, {noun("今日", "キョウ")});
    EXPECT_TRUE(learned("マエ").empty());
    EXPECT_EQ(learned("キョウ").size(), 1u);
    EXPECT_EQ(learned("マエキョウ").size(), 1u);
}

TEST_F(Learning, NothingIsLearnedOrSavedWithoutInputLearning) {
    // With this type words already learned may still be used, but learn adds nothing and save
    // writes no files.
    manager->updateConfig({LearningType::onlyOutput, 100, memory.path()});
    manager->learn({}, {noun("今日", "キョウ")});
    EXPECT_TRUE(learned("キョウ").empty());
    manager->save();
    EXPECT_FALSE(fs::exists(memory / "memory.louds"));
}

TEST_F(Learning, ForgetAndPrefixMatch) {
    manager->learn({}, {noun("今日", "キョウ")});
    manager->learn({}, {DicdataElement("今日", "キョウ", 1314, 1314, 501, -5)});
    manager->learn({}, {noun("京", "キョウ")});
    manager->learn({}, {noun("今日", "コンニチ")});
    manager->learn({}, {noun("教会", "キョウカイ")});
    const auto below = manager->temporaryMemory().prefixMatch(ids("キョ"));
    // The four are 今日 in two classes, 京 and 教会. コンニチ starts differently and is left out.
    EXPECT_EQ(below.size(), 4u);
    EXPECT_TRUE(manager->temporaryMemory().prefixMatch(ids("ア")).empty());
    const auto own = manager->temporaryMemory().prefixMatch(ids("キョウ"));
    ASSERT_GE(own.size(), 3u);
    // Words of the exact reading come before those of longer readings.
    EXPECT_EQ(own[0].word, "今日");

    // Forgetting removes the surface under that reading only, whatever its class.
    TemporalLearningMemoryTrie trie = manager->temporaryMemory();
    // This works on a copy, so the manager's own memory is unchanged. The word passed in has class
    // 1285, yet the entry of class 1314 goes too.
    trie.forget(noun("今日", "キョウ"), ids("キョウ"));
    EXPECT_EQ(trie.prefixMatch(ids("キョウ")).size(), 2u);  // 京 and 教会
    EXPECT_EQ(trie.prefixMatch(ids("コンニチ")).size(), 1u);
}

TEST_F(Learning, ThroughMatchByDepth) {
    manager->learn({}, {noun("蚊", "カ")});
    manager->learn({}, {noun("仮名", "カナ")});
    // The walk stops at ダ, which has no node. Words are keyed by depth counted from 0, so 蚊 is at
    // 0 and 仮名 at 1, and the returned node is the last one reached. INT_MAX sets no practical
    // upper limit on the depth.
    const auto [byDepth, node] = manager->temporaryMemory().throughMatch(ids("カナダ"), 0, INT_MAX);
    ASSERT_EQ(byDepth.size(), 2u);
    EXPECT_EQ(byDepth.at(0)[0].word, "蚊");
    EXPECT_EQ(byDepth.at(1)[0].word, "仮名");
    EXPECT_NE(node, 0u);
    EXPECT_TRUE(manager->temporaryMemory().throughMatch(ids("ア"), 0, INT_MAX).first.empty());
}

TEST_F(Learning, SaveEmptiesTheTrieAndResetKeepsOtherFiles) {
    manager->learn({}, {noun("今日", "キョウ")});
    manager->save();
    EXPECT_TRUE(manager->temporaryMemory().dicdata.empty());
    EXPECT_TRUE(fs::exists(memory / "memory.louds"));
    // The marker exists only while files are being replaced, so a finished save leaves none
    // behind.
    EXPECT_FALSE(fs::exists(memory / ".pause"));
    EXPECT_FALSE(manager->memoryCollapsed());

    // The memory folder also holds the user dictionary: reset removes the memory's files only.
    writeFixtureList(memory.path(), "user", {noun("犬", "イヌ")});
    // This name has the same ending as the memory's own temporaries but another base name, so
    // reset must look at more than the ending.
    platform::atomicWrite(memory / "other.loudstxt3.2", "x");
    platform::atomicWrite(memory / "learningMemory.txt", "x");
    platform::atomicWrite(memory / "notes.txt", "x");
    // A new word is learned after the save, so that reset has both files and unsaved words to
    // clear.
    manager->learn({}, {noun("京", "キョウ")});
    manager->reset();
    EXPECT_TRUE(manager->temporaryMemory().dicdata.empty());
    for (const char* gone : {"memory.louds", "memory.loudschars2", "memory.memorymetadata", "memory0.loudstxt3",
                             "memory.louds.2", "memory0.loudstxt3.2", "learningMemory.txt"})
        EXPECT_FALSE(fs::exists(memory / gone)) << gone;
    for (const char* kept : {"user.louds", "user.loudschars2", "user0.loudstxt3", "other.loudstxt3.2", "notes.txt"})
        EXPECT_TRUE(fs::exists(memory / kept)) << kept;
}

TEST_F(Learning, AConfigurationChangeFinishesAnInterruptedRewrite) {
    manager->learn({}, {noun("今日", "キョウ")});
    manager->save();
    // An interrupted move: the temporaries stay after a rewrite; the marker is left behind.
    ASSERT_TRUE(fs::exists(memory / "memory.louds.2"));
    // With the final file gone, its .2 copy present and the marker set, the folder looks as if the
    // rewrite had stopped partway.
    fs::remove(memory / "memory.louds");
    platform::atomicWrite(memory / ".pause", "");

    // A second manager stands for a new start of the program. It repairs the folder when it is
    // given its configuration.
    LearningManager fresh(dictionary.path(), [this] { return onDay(day); });
    fresh.updateConfig({LearningType::inputAndOutput, 100, memory.path()});
    EXPECT_FALSE(fresh.memoryCollapsed());
    EXPECT_FALSE(fs::exists(memory / ".pause"));
    EXPECT_TRUE(fs::exists(memory / "memory.louds"));
    EXPECT_TRUE(LOUDS::loadMemory(memory.path()).has_value());

    // A marker that cannot be cleared keeps the memory marked as collapsed.
    fs::remove(memory / "memory.louds.2");
    // With the temporary and the final file both gone, there is nothing left to finish the move
    // from.
    fs::remove(memory / "memory.louds");
    platform::atomicWrite(memory / ".pause", "");
    // The limit changes from 100 to 50, so this is again a new configuration and the folder is
    // checked once more.
    fresh.updateConfig({LearningType::inputAndOutput, 50, memory.path()});
    EXPECT_TRUE(fresh.memoryCollapsed());
}
