/*
 * Checks how commits are learned, unlearned and forgotten, and how the recorder keeps what is
 * needed to retype or undo the last one. Learning goes to the store and the engines are then told
 * that the learned words changed. The retypable record remembers whether learning is still held,
 * so that repeated retyping neither takes it back twice nor learns something that was not
 * recorded.
 */
#include "input/commit_recorder.h"

#include <gtest/gtest.h>

#include "input/testing/memory_learned_store.h"
#include "input/testing/scripted_engine_source.h"

namespace ravo {
namespace {

class CommitRecorderTest : public ::testing::Test {
protected:
    std::shared_ptr<testing::MemoryLearnedStore> store = std::make_shared<testing::MemoryLearnedStore>();
    std::shared_ptr<testing::ScriptedEngineSource> engines = std::make_shared<testing::ScriptedEngineSource>();
    CommitRecorder recorder{store, engines};
    const Commit kyou{"今日", "きょう", {{"きょう", "今日"}}, true};
};

// The result says whether the store recorded the word, while the engines are told either way.
// Hence three changes: one learned, one refused by the paused store, one unlearned.
TEST_F(CommitRecorderTest, LearningTellsTheEnginesAndReportsWhatTheStoreRecorded) {
    EXPECT_TRUE(recorder.learn(kyou, InputMode::japanese, std::nullopt));
    EXPECT_EQ(engines->learnedWordsChanges, 1);
    store->paused = true;
    EXPECT_FALSE(recorder.learn(kyou, InputMode::japanese, std::nullopt));
    recorder.unlearn(kyou, InputMode::japanese);
    EXPECT_EQ(store->unlearnCalls, 1);
    EXPECT_EQ(engines->learnedWordsChanges, 3);

    // Without a store both calls report false instead of failing.
    CommitRecorder withoutStore{nullptr, engines};
    EXPECT_FALSE(withoutStore.learn(kyou, InputMode::japanese, std::nullopt));
    EXPECT_FALSE(withoutStore.forgetWordsShowing("今日", InputMode::japanese));
}

// Three entries show 你, and only the learned, unpinned one goes; the pinned one and the user's own
// stay. The second call finds nothing to delete, so it returns false and leaves the engines' count
// at 1.
TEST_F(CommitRecorderTest, ForgettingDeletesOnlyLearnedUnpinnedWords) {
    store->add(InputMode::chinese, "ni", "你", LearnedWord::Kind::learned);
    store->add(InputMode::chinese, "ni", "你", LearnedWord::Kind::learned, 1, true);
    store->add(InputMode::chinese, "ni", "你", LearnedWord::Kind::user);
    EXPECT_TRUE(recorder.forgetWordsShowing("你", InputMode::chinese));
    EXPECT_EQ(store->storedWords.size(), 2u);
    EXPECT_FALSE(recorder.forgetWordsShowing("你", InputMode::chinese));
    EXPECT_EQ(engines->learnedWordsChanges, 1);
}

// Letters that equal the committed text, contain a space, are empty or are kana leave nothing to
// retype. A refused case must also clear the record of the one before it, as the recorder is
// shared by the loop.
TEST_F(CommitRecorderTest, RetypableOnlyForJapaneseTypedAsOtherPrintableLetters) {
    struct Case {
        InputMode mode;
        std::string typed;
        std::string committed;
        bool kept;
    } cases[] = {
        {InputMode::japanese, "kyou", "今日", true},   {InputMode::chinese, "ni", "你", false},
        {InputMode::japanese, "", "今日", false},      {InputMode::japanese, "kyou", "kyou", false},
        {InputMode::japanese, "ky ou", "今日", false}, {InputMode::japanese, "きょう", "今日", false},
    };
    for (const auto& c : cases) {
        recorder.noteRetypable(c.mode, c.typed, c.committed, kyou, true);
        EXPECT_EQ(recorder.retypable.has_value(), c.kept) << c.typed << " " << c.committed;
    }
}

TEST_F(CommitRecorderTest, RetypingTakesLearningBackAndRestoresOnlyWhatWasRecorded) {
    // The last argument says that the commit was learned, which is what retyping to romaji takes
    // back.
    recorder.noteRetypable(InputMode::japanese, "kyou", "今日", kyou, true);
    recorder.retyped(true);
    EXPECT_TRUE(recorder.retypable->isRomaji);
    EXPECT_FALSE(recorder.retypable->holdsLearning);
    EXPECT_EQ(store->unlearnCalls, 1);
    recorder.retyped(true);  // nothing held any more: nothing more to take back
    EXPECT_EQ(store->unlearnCalls, 1);
    // Going back to the converted text learns the commit again, so the learning is held once more.
    recorder.retyped(false);
    EXPECT_TRUE(recorder.retypable->holdsLearning);
    EXPECT_FALSE(recorder.retypable->isRomaji);

    // This commit was never learned, so returning to it must not add a learn call.
    recorder.noteRetypable(InputMode::japanese, "kyou", "今日", kyou, false);
    const int learned = store->learnCalls;
    recorder.retyped(false);
    EXPECT_EQ(store->learnCalls, learned);
}

// Taking moves both records out together, so neither can be applied a second time.
TEST_F(CommitRecorderTest, TakingTheRecordsLeavesNone) {
    recorder.noteRetypable(InputMode::japanese, "kyou", "今日", kyou, true);
    recorder.undoable = PendingUndo{"今日", kyou, nullptr, InputMode::japanese, true, false};
    const auto records = recorder.take();
    EXPECT_TRUE(records.undoable && records.retypable);
    EXPECT_FALSE(recorder.undoable || recorder.retypable);
}

}  // namespace
}  // namespace ravo
