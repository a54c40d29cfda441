/*
 * Learns and unlearns commits and compares what the store answers from memory, what a second
 * connection reads from the file, and how often a change was announced. A commit is reduced to
 * pairs of reading and text; learn counts each pair and records an event, and unlearn takes the
 * newest use back. The COMMIT and the n-grams are written after learn has returned, so a failure
 * there shows only at waitForWrites or the next operation, while a failure inside the transaction
 * shows at once. Either one restores memory from the file and pauses learning for a minute of the
 * manual clock; a busy database does neither.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "learning/tests/failing_log.h"
#include "learning/tests/store_fixture.h"
#include "platform/log.h"

namespace ravo {
namespace {
using Clause = Commit::Clause;

class StoreLearningTest : public testing::StoreTest {
protected:
    // Reads through the inspector's connection and so sees committed rows only, not what the store
    // holds in memory.
    std::int64_t events() { return inspect().number("SELECT COUNT(*) FROM events"); }
    // The count in the file, to be set against the one lookup gives. The text is put between
    // quotes as it is, so it must not contain an apostrophe.
    std::int64_t rowCount(const std::string& text) {
        return inspect().number("SELECT count FROM words WHERE text = '" + text + "'");
    }
    // rfind with position 0 can match only at the start, so this tests for a prefix. The log is
    // shared by the whole process; tests clear it before the failure they provoke, or an older
    // message could match.
    bool logged(const std::string& prefix) {
        for (const auto& e : platform::LogStore::shared().entries(Log::subsystem))
            if (e.message.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// Needs no fixture, since learnableWords works on the commit alone. A clause is taken when its
// text differs from its reading. The whole commit is added when its flag is true, it has at most
// twelve characters, differs from its reading, repeats no clause and holds no emoji.
TEST(LearnableWords, TakesChangedClausesAndShortWholeCommits) {
    struct Case {
        const char* name;
        Commit commit;
        std::vector<Clause> expected;
    };
    // Each of these characters takes three bytes in UTF-8, so the limit is shown to count
    // characters: 36 bytes pass, and one character more drops the whole while its clause "一"
    // stays.
    const std::string twelve = "一二三四五六七八九十百千", thirteen = twelve + "万";
    const Case cases[] = {
        {"unchanged clauses, not a word", Commit("かな", "かな", {{"かな", "かな"}}, false), {}},
        {"changed clauses and the whole", Commit("今日は", "きょうは", {{"きょう", "今日"}, {"は", "は"}}, true),
         {{"きょう", "今日"}, {"きょうは", "今日は"}}},
        {"twelve characters", Commit(twelve, "x", {}, true), {{"x", twelve}}},
        {"thirteen characters", Commit(thirteen, "x", {{"a", "一"}}, true), {{"a", "一"}}},
        {"whole equals a clause", Commit("東京", "とうきょう", {{"とうきょう", "東京"}}, true),
         {{"とうきょう", "東京"}}},
        {"whole equals its reading", Commit("abc", "abc", {}, true), {}},
        {"emoji", Commit("猫😺", "ねこ", {{"ねこ", "猫😺"}, {"ねこ", "猫"}}, true), {{"ねこ", "猫"}}},
        {"variation selector", Commit("\u2764\uFE0F", "heart", {}, true), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LearnedStore::learnableWords(c.commit), c.expected) << c.name;
}

TEST_F(StoreLearningTest, CountsUsesAndUndoesTheNewestOne) {
    LearnedStore& s = open();
    EXPECT_TRUE(s.learn(word("nihao", "你好"), InputMode::chinese, std::nullopt));
    // Sets the two uses five seconds apart, so that first use, last use and the newest event can
    // be told from each other.
    advance(5);
    // The space is dropped from the reading, so this is a second use of the same word and not a
    // new one. It also brings the script the first use lacked.
    EXPECT_TRUE(s.learn(word("ni hao", "你好"), InputMode::chinese, ChineseScript::simplified));
    EXPECT_EQ(changes, 2);
    const LearnedWord w = s.lookup("nihao", InputMode::chinese).at(0);
    EXPECT_EQ(w.count, 2);
    EXPECT_EQ(w.lastUsed, now());
    EXPECT_EQ(w.firstUsed, now().adding(-5));
    EXPECT_EQ(w.script, ChineseScript::simplified);
    EXPECT_EQ(events(), 2);
    // The time of the second event. After the undo no event may carry it, which shows that the
    // newer of the two went and the older stayed.
    const double newest = now().secondsSinceReferenceDate;

    s.unlearn(word("nihao", "你好"), InputMode::chinese);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(s.lookup("nihao", InputMode::chinese).at(0).count, 1);
    EXPECT_EQ(rowCount("你好"), 1);
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM events WHERE at = " + std::to_string(newest)), 0);
    EXPECT_EQ(events(), 1);

    // The last use is taken back: word, events and a tombstone dated at its first use.
    s.unlearn(word("nihao", "你好"), InputMode::chinese);
    EXPECT_TRUE(s.lookup("nihao", InputMode::chinese).empty());
    EXPECT_EQ(events(), 0);
    ASSERT_EQ(s.allDeletions().size(), 1u);
    // A merge refuses copies last used no later than the tombstone. Dated at the first use and not
    // at the undo, it still lets in a copy used after that.
    EXPECT_EQ(s.allDeletions()[0], (WordDeletion{InputMode::chinese, "nihao", "你好", LearnedWord::Kind::learned,
                                                 w.firstUsed}));
    // Learning it again removes the tombstone, in memory and in the table.
    s.learn(word("nihao", "你好"), InputMode::chinese, std::nullopt);
    EXPECT_TRUE(s.allDeletions().empty());
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM deletions"), 0);
}

TEST_F(StoreLearningTest, UndoKeepsPinnedAndUserWordsAtZero) {
    LearnedStore& s = open();
    s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    // The pin is what keeps Alpha at a count of 0; a learned word without one is removed by the
    // undo of its last use.
    s.setPinned(true, s.lookup("a", InputMode::english)[0].id);
    s.addUserWord("b", "Beta", InputMode::english, std::nullopt);
    s.learn(word("b", "Beta"), InputMode::english, std::nullopt);
    s.unlearn(word("a", "Alpha"), InputMode::english);
    s.unlearn(word("b", "Beta"), InputMode::english);
    // Beta was added with a count of 0 and learned once, so the first undo brings it to 0 and this
    // one finds nothing to take. The count must not become -1, nor the word be deleted.
    s.unlearn(word("b", "Beta"), InputMode::english);
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 0);
    EXPECT_EQ(s.lookup("b", InputMode::english).at(0).count, 0);
    EXPECT_EQ(rowCount("Beta"), 0);
    EXPECT_TRUE(s.allDeletions().empty());
}

TEST_F(StoreLearningTest, LongAfterLearningUndoLowersTheCountWithoutAnEvent) {
    LearnedStore& s = open();
    s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    advance(3 * 3600);
    s.learn(word("b", "Beta"), InputMode::english, std::nullopt);  // prunes the old events
    EXPECT_EQ(events(), 1);
    // Alpha's events are gone, yet its count still falls from 2 to 1. The one event left belongs
    // to Beta and must not be taken in their place.
    s.unlearn(word("a", "Alpha"), InputMode::english);
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 1);
    EXPECT_EQ(events(), 1);
}

TEST_F(StoreLearningTest, TraditionalAndSimplifiedCommitsCountOneWord) {
    LearnedStore& s = open();
    auto forms = std::make_shared<testing::FakeChineseForms>();
    // With a converter set, Chinese texts are compared in simplified form, so 學校 and 学校 under one
    // reading count as one word.
    s.setChineseForms(forms);
    s.learn(word("xuexiao", "學校"), InputMode::chinese, ChineseScript::traditional);
    s.learn(word("xuexiao", "学校"), InputMode::chinese, ChineseScript::simplified);
    const auto words = s.lookup("xuexiao", InputMode::chinese);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].count, 2);
    EXPECT_EQ(words[0].text, "学校");
    EXPECT_EQ(words[0].shown, "学校");
    EXPECT_EQ(words[0].script, ChineseScript::simplified);
    // The form last committed decides shown and script, while text stays simplified; the row below
    // has 学校 as text and 學校 as shown.
    s.learn(word("xuexiao", "學校"), InputMode::chinese, ChineseScript::traditional);
    EXPECT_EQ(s.lookup("xuexiao", InputMode::chinese)[0].shown, "學校");
    EXPECT_EQ(inspect().rows("SELECT text, shown, script FROM words"),
              (std::vector<std::string>{"学校|學校|traditional"}));
    // Only Chinese words carry a script.
    s.learn(word("がっこう", "学校"), InputMode::japanese, ChineseScript::traditional);
    EXPECT_FALSE(s.lookup("がっこう", InputMode::japanese)[0].script);
}

TEST_F(StoreLearningTest, ReportsWhetherTheCommitWasRecorded) {
    LearnedStore& s = open();
    // Nothing learnable and no context: nothing recorded, yet pruned and announced.
    EXPECT_FALSE(s.learn(Commit("かな", "かな", {{"かな", "かな"}}, false), InputMode::japanese, std::nullopt));
    EXPECT_EQ(changes, 1);
    // No word, but n-grams of the commit after its context.
    Commit phrase("かな", "かな", {{"かな", "かな"}}, false);
    // With a context, n-grams run from "ひら" into "かな". They alone make learn return true, though
    // the store still holds no word.
    phrase.context = "ひら";
    EXPECT_TRUE(s.learn(phrase, InputMode::japanese, std::nullopt));
    EXPECT_TRUE(s.hasNGrams());
    EXPECT_EQ(s.count(), 0u);
}

TEST_F(StoreLearningTest, AFailureInsideTheTransactionPausesLearningForAMinute) {
    LearnedStore& s = open();
    s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    // The word's count is raised before its event is inserted, so failing here leaves a half-done
    // change that must be undone in memory and in the file.
    failInserts("events");
    platform::LogStore::shared().clear();
    EXPECT_FALSE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));
    EXPECT_TRUE(logged("Learning not saved: SQLite error 1"));
    EXPECT_TRUE(s.lastFailureReadBack());
    EXPECT_EQ(s.learningFailedAt(), now());
    // One announcement for the first learning and one for the failed one, because memory was read
    // back and listeners may hold old values.
    EXPECT_EQ(changes, 2);
    // Memory was read back: the count raised before the failure is gone.
    EXPECT_EQ(s.lookup("a", InputMode::english)[0].count, 1);
    EXPECT_EQ(rowCount("Alpha"), 1);

    stopFailingInserts("events");
    advance(59);
    EXPECT_FALSE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));  // paused: nothing, not even a post
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(rowCount("Alpha"), 1);
    // A clock set back keeps the pause.
    advance(-120);
    EXPECT_FALSE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));
    // 59 - 120 + 121 = 60: exactly one minute after the failure learning is allowed again, and its
    // success clears learningFailedAt.
    advance(121);
    EXPECT_TRUE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));
    EXPECT_FALSE(s.learningFailedAt());
    EXPECT_EQ(rowCount("Alpha"), 2);
}

TEST_F(StoreLearningTest, ABusyDatabaseIsOnlyLoggedAndLearningGoesOn) {
    LearnedStore& s = open();
    s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    inspect().exec("BEGIN IMMEDIATE");  // another writer holds the lock past the busy timeout
    EXPECT_FALSE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));
    // A lock held by someone else says nothing against the file, so nothing is read back and no
    // pause starts. The learning after COMMIT succeeds without the clock being moved.
    EXPECT_FALSE(s.lastFailureReadBack());
    EXPECT_FALSE(s.learningFailedAt());
    EXPECT_EQ(s.lookup("a", InputMode::english)[0].count, 1);
    inspect().exec("COMMIT");
    EXPECT_TRUE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));
    EXPECT_EQ(s.lookup("a", InputMode::english)[0].count, 2);
}

// Texts are one word under canonical equivalence, whichever of a reading's
// words come and go.
TEST_F(StoreLearningTest, AWordInAnotherNormalisationFormIsTheSameWord) {
    LearnedStore& s = open();
    // The same word in different bytes: é as one code point, and e followed by a combining accent.
    const std::string composed = "caf\u00E9", decomposed = "cafe\u0301";
    s.learn(word("cafe", "Cafe"), InputMode::english, std::nullopt);
    s.learn(word("cafe", composed), InputMode::english, std::nullopt);
    s.learn(word("cafe", decomposed), InputMode::english, std::nullopt);
    ASSERT_EQ(s.lookup("cafe", InputMode::english).size(), 2u);
    EXPECT_EQ(s.lookup("cafe", InputMode::english).at(0).count, 2);
    // Two uses rank café ahead of Cafe, so the id is searched by text. Deleting Cafe changes the
    // set of words under the reading, and the next learning must still find café there.
    std::int64_t plain = 0;
    for (const auto& w : s.lookup("cafe", InputMode::english))
        if (w.text == "Cafe") plain = w.id;
    s.deleteWords({plain});
    s.learn(word("cafe", decomposed), InputMode::english, std::nullopt);
    ASSERT_EQ(s.lookup("cafe", InputMode::english).size(), 1u);
    EXPECT_EQ(s.lookup("cafe", InputMode::english).at(0).count, 3);
    EXPECT_TRUE(s.contains("cafe", decomposed, InputMode::english));
    EXPECT_FALSE(s.contains("cafe", "Cafe", InputMode::english));
    // Opening again puts a new store in place of the one s refers to, so from here on the test
    // goes through store. It also shows that the equivalence holds for words loaded from the file.
    open();
    EXPECT_EQ(store->lookup("cafe", InputMode::english).at(0).count, 3);
    store->learn(word("cafe", composed), InputMode::english, std::nullopt);
    EXPECT_EQ(store->lookup("cafe", InputMode::english).at(0).count, 4);
}

// A learning's COMMIT is written after learn returns: closing the store at
// once keeps it, and an undo right after it undoes it.
TEST_F(StoreLearningTest, ALearningIsKeptWhenTheStoreClosesAtOnceAndUndoneRightAfter) {
    open().learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    store.reset();
    LearnedStore& s = open();
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 1);
    s.learn(word("b", "Beta", "Alpha"), InputMode::english, std::nullopt);
    // The undo gets the same commit, context included, while the learning's COMMIT may still be
    // waiting to be written; it must act on the result of that learning.
    s.unlearn(word("b", "Beta", "Alpha"), InputMode::english);
    s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    store.reset();
    LearnedStore& reopened = open();
    EXPECT_EQ(reopened.lookup("a", InputMode::english).at(0).count, 2);
    EXPECT_TRUE(reopened.lookup("b", InputMode::english).empty());
    EXPECT_EQ(reopened.allDeletions().size(), 1u);
    // Two learnings of Alpha, one on each side of the first closing. Beta's event went with its
    // undo, which left a tombstone instead.
    EXPECT_EQ(events(), 2);
}

// A learning's n-grams are written with its COMMIT: when they fail, the whole
// learning goes, words and n-grams, and learning pauses.
TEST_F(StoreLearningTest, ALearningWhoseNGramsFailToBeWrittenGoesWhole) {
    LearnedStore& s = open();
    s.learn(word("a", "Alpha", "x"), InputMode::japanese, std::nullopt);
    failInserts("ngram_events");
    platform::LogStore::shared().clear();
    // Returns true because the n-grams are written later, with the COMMIT. waitForWrites is needed
    // before the failure can be seen.
    EXPECT_TRUE(s.learn(word("a", "Alpha", "x"), InputMode::japanese, std::nullopt));
    s.waitForWrites();
    EXPECT_TRUE(logged("Learning not saved: SQLite error"));
    EXPECT_TRUE(s.lastFailureReadBack());
    EXPECT_EQ(s.learningFailedAt(), now());
    // Two learnings announced as they returned, and a third announcement when the second was taken
    // back.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(s.lookup("a", InputMode::japanese).at(0).count, 1);
    EXPECT_EQ(s.personalNGrams(InputMode::japanese)->count("xA"), 1);
    EXPECT_EQ(rowCount("Alpha"), 1);
    EXPECT_EQ(events(), 1);
    EXPECT_EQ(inspect().number("SELECT count FROM ngrams WHERE gram = 'xA'"), 1);
}

// When the log cannot be written (a full or failing disk), the learning that
// came back at once is rolled back; the next operation reads memory back,
// logs, announces the change and pauses learning as a failure inside does.
TEST_F(StoreLearningTest, ALearningWhoseLogCannotBeWrittenIsReadBackByTheNextOperation) {
    // Must exist before the store is opened, since the connections made from then on use it.
    testing::FailingLog log;
    LearnedStore& s = open();
    s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    // The first learning has to be on disk before the log begins to fail, or it would be lost as
    // well and the count could not return to 1.
    s.waitForWrites();
    platform::LogStore::shared().clear();
    log.failing = true;
    // The pause runs from the time of the learning that failed, not from when the failure came to
    // light. The five seconds added below keep the two apart.
    const Date learnedAt = now();
    EXPECT_TRUE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 2);  // until the COMMIT is told
    EXPECT_EQ(changes, 2);
    advance(5);
    s.waitForWrites();
    log.failing = false;
    // 778 is SQLite's extended code for an I/O error while writing.
    EXPECT_TRUE(logged("Learning not saved: SQLite error 778"));
    EXPECT_TRUE(s.lastFailureReadBack());
    EXPECT_EQ(s.learningFailedAt(), learnedAt);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 1);
    EXPECT_EQ(rowCount("Alpha"), 1);
    EXPECT_EQ(events(), 1);
    // 5 + 50 = 55 seconds after the failed learning, so still paused; ten more make 65 and
    // learning works again.
    advance(50);
    EXPECT_FALSE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));  // paused
    advance(10);
    EXPECT_TRUE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));
    EXPECT_EQ(rowCount("Alpha"), 2);

    // A failed undo is told as such, by whatever operation comes next (here
    // adding a word, which fails the same way), and pauses nothing.
    platform::LogStore::shared().clear();
    log.failing = true;
    s.unlearn(word("a", "Alpha"), InputMode::english);
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 1);
    // Two failures come out of this call: first the undo's, whose COMMIT was still untold, then
    // its own. Memory is back at a count of 2 for Alpha and has no Beta.
    EXPECT_FALSE(s.addUserWord("b", "Beta", InputMode::english, std::nullopt));
    log.failing = false;
    EXPECT_TRUE(logged("Unlearning not saved: SQLite error 778"));
    EXPECT_TRUE(logged("Word not added: SQLite error 778"));
    EXPECT_FALSE(s.learningFailedAt());
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 2);
    EXPECT_TRUE(s.lookup("b", InputMode::english).empty());
    EXPECT_EQ(rowCount("Alpha"), 2);
    // Connections made while the failing layer lives go before it does.
    store.reset();
    inspector.reset();
}

TEST_F(StoreLearningTest, ARowSkippedAtLoadingDoesNotBlockThatWord) {
    open();
    store.reset();
    // Kind 7 is not one the store knows, so the row is skipped at loading, but it still occupies
    // this mode, reading and text in the table.
    inspect().exec(
        "INSERT INTO words (mode, reading, text, kind, count, pinned, first_used, last_used) "
        "VALUES ('english', 'a', 'Alpha', 7, 3, 0, 1, 1)");
    LearnedStore& s = open();
    EXPECT_EQ(s.count(), 0u);
    EXPECT_TRUE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));
    EXPECT_TRUE(s.learn(word("a", "Alpha"), InputMode::english, std::nullopt));
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 2);
    // The skipped row was replaced and not added to: its count of 3 is gone, and two learnings
    // give 2. Kind 0 is a learned word.
    EXPECT_EQ(inspect().rows("SELECT kind, count FROM words"), (std::vector<std::string>{"0|2"}));
}

TEST_F(StoreLearningTest, KeepsTextWithNulCharactersWhole) {
    LearnedStore& s = open();
    // The length is given because a string built from the literal alone would end at the NUL,
    // after "ab".
    const std::string text("ab\0cd", 5);
    EXPECT_TRUE(s.learn(word("ab", text), InputMode::english, std::nullopt));
    EXPECT_EQ(s.lookup("ab", InputMode::english).at(0).text, text);
    open();
    EXPECT_EQ(store->lookup("ab", InputMode::english).at(0).text, text);
    // SQLite's length() of a text stops at the first NUL; as a blob all five bytes are counted.
    EXPECT_EQ(inspect().number("SELECT length(CAST(text AS BLOB)) FROM words"), 5);
}

}  // namespace
}  // namespace ravo
