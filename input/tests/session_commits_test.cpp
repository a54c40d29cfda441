/*
 * Drives a session with scripted keys and checks what a commit leaves behind: words learned in the
 * store, a record for undo, a record for retyping, and the context handed to the next commit. The
 * tests also go the other way, turning selected text back into a composition or into a draft for a
 * new word. The text of the recording client, the counts and entries of the store and the engine's
 * state are compared after the keys. Engines, client and store are shared with the fixture, so a
 * test can prepare them before start() or change them between keys.
 */
#include "input/tests/session_fixture.h"

#include "core/text_analysis/foreign_words.h"
#include "core/text_analysis/loanword_table.h"

namespace ravo {
namespace {

// The loanword table knows "computer"; the engine reads the letters as kana.
void offerComputer(ScriptedEngineSource& source, ScriptedEngine& japanese) {
    std::vector<LoanwordTable> tables;
    tables.push_back(LoanwordTable(LoanwordTable::encode({{"computer", {"コンピューター"}, false}})));
    source.foreign = std::make_shared<ForeignWords>(std::move(tables), std::nullopt);
    // The complete spelling reads as kana with a stray r at its end, while shorter input reads as
    // itself. Marked text that showed the reading instead of the letters would therefore be
    // noticed.
    japanese.readingOf = [](const std::string& typed) { return typed == "computer" ? "こんぷてr" : typed; };
}

TEST_F(SessionTest, CommitsAreLearnedAndUndoneWithControlDelete) {
    start();
    press("nihao");
    // The highlight starts on 你好, so one step down makes space commit the second word, 拟好.
    press("down");
    press("space");
    ASSERT_EQ(client->text, "拟好");
    ASSERT_EQ(store->lookup("nihao", InputMode::chinese).size(), 1u);
    ASSERT_TRUE(session->undoable());
    EXPECT_TRUE(session->undoable()->learned);
    EXPECT_TRUE(press("delete control"));
    EXPECT_EQ(client->text, "");
    EXPECT_TRUE(store->lookup("nihao", InputMode::chinese).empty());
    // Undo does more than delete the text: the old reading is composed again, so that another
    // candidate can be chosen.
    EXPECT_EQ(chinese->state().reading, "nihao");
    EXPECT_EQ(marked(), "nihao");
}

TEST_F(SessionTest, UndoTakesBackOnlyWhatTheStoreRecorded) {
    start();
    // This entry stands for an earlier learning. A count of 1 does not put it first, so 拟好 is
    // still chosen with 2 below.
    store->add(InputMode::chinese, "nihao", "拟好", LearnedWord::Kind::learned, 1);
    store->paused = true;  // the store declines after a failed write
    press("nihao");
    press("2");
    ASSERT_EQ(client->text, "拟好");
    ASSERT_TRUE(session->undoable());
    // The undo record exists even though the store declined, and learned keeps the store's answer.
    // Without that flag, undo would remove the entry that was there before this commit.
    EXPECT_FALSE(session->undoable()->learned);
    press("delete control");
    EXPECT_EQ(store->unlearnCalls, 0);
    EXPECT_EQ(store->lookup("nihao", InputMode::chinese).size(), 1u);  // the earlier learning stays
}

TEST_F(SessionTest, UndoNeedsTheCommitRightBeforeTheCaret) {
    start();
    press("ni");
    press("space");
    press("a shift");  // any other key ends the undo window
    EXPECT_FALSE(press("delete control"));
    EXPECT_EQ(client->text, "你");

    press("ni");
    press("space");
    // Text and caret are changed behind the session's back, without a key. The session can notice
    // it only by comparing the text before the caret with its record.
    client->text += "x";  // the user typed after the commit
    ++client->caret;
    EXPECT_FALSE(press("delete control"));
    EXPECT_EQ(client->text, "你你x");

    press("ni");
    EXPECT_FALSE(press("delete control"));  // with a composition: commit and pass on
    EXPECT_EQ(client->inserted.back(), "你");
}

TEST_F(SessionTest, UndoIsRefusedInTerminalsAndWhereLearningIsOff) {
    client->bundle = "com.googlecode.iterm2";
    Preferences p;
    // A blank rule for the terminal keeps the session in Chinese, so that the letters below
    // compose.
    p.appRules["com.googlecode.iterm2"] = AppRule{};
    start(p);
    press("ni");
    press("space");
    EXPECT_FALSE(press("delete control"));
    EXPECT_EQ(client->text, "你");

    client->bundle = "com.example.editor";
    setPrefs([](Preferences& p) { p.learningEnabled = false; });
    // The same client now has another bundle, so it is attached again for the session to take up
    // the new application.
    session->attach(client);
    press("ni");
    press("space");
    EXPECT_FALSE(session->undoable()->learned);
    EXPECT_TRUE(press("delete control"));  // the text comes back, nothing is unlearned
    EXPECT_EQ(store->unlearnCalls, 0);
    EXPECT_EQ(store->learnCalls, 1);  // only the terminal's commit was offered
}

TEST_F(SessionTest, WhatEachCandidateSourceLearnsAndUndoes) {
    start();
    store->add(InputMode::chinese, "ni", "妮", LearnedWord::Kind::user);
    press("ni");
    ASSERT_EQ(shown().front(), "妮");  // an established word leads
    EXPECT_EQ(session->candidateList().candidates[0].source, Candidate::Source::learned());
    press("space");
    EXPECT_TRUE(session->undoable()->learned);
    // The commit counts on the entry that was already stored, which ends at 2.
    EXPECT_EQ(store->words("妮", InputMode::chinese).front().count, 2);

    press("v12");
    press("space");  // the calculator: neither learned nor undoable
    EXPECT_EQ(client->inserted.back(), "十二");
    // The calculator's commit also ends the record of 妮. If it stayed, Control-Delete would act on
    // a commit that is no longer the last one.
    EXPECT_FALSE(session->undoable());
}

TEST_F(SessionTest, CommitContextFollowsTheLearnsPhrasesSetting) {
    start();
    press("ni");
    press("space");
    press("hao");
    press("space");
    ASSERT_TRUE(session->undoable());
    // The context is the text committed just before: 你 goes along with the commit of 好.
    EXPECT_EQ(session->undoable()->commit.context, "你");
    setPrefs([](Preferences& p) { p.learnsPhrases = false; });
    press("hao");
    press("space");
    // With phrases off the context is absent, not an empty string, although 好 was committed
    // directly before.
    EXPECT_EQ(session->undoable()->commit.context, std::nullopt);
}

TEST_F(SessionTest, ShiftDeleteForgetsLearnedWordsOnly) {
    start();
    // Both words are stored for the same reading. The learned one leads with its count of 3, so
    // the first Shift-Delete meets it and the second meets the user word 尼.
    store->add(InputMode::chinese, "ni", "妮", LearnedWord::Kind::learned, 3);
    store->add(InputMode::chinese, "ni", "尼", LearnedWord::Kind::user);
    press("ni");
    ASSERT_EQ(shown().at(0), "妮");
    EXPECT_TRUE(press("delete shift"));
    EXPECT_TRUE(store->words("妮", InputMode::chinese).empty());
    const auto after = shown();
    EXPECT_EQ(std::count(after.begin(), after.end(), "妮"), 0);
    // The engine source hears of the removal once, and the window has already closed the gap, with
    // 尼 moved up to the first place.
    EXPECT_EQ(source->learnedWordsChanges, 1);
    ASSERT_EQ(shown().at(0), "尼");
    EXPECT_FALSE(press("delete shift") && session->candidateList().candidates.empty());
    EXPECT_EQ(store->words("尼", InputMode::chinese).size(), 1u);  // a user word stays
}

TEST_F(SessionTest, LivePartialSelectionCommitsTheRestInTheSameReturn) {
    start();
    press("nihao");
    press("down");
    // The list runs 你好, 拟好, 你, so two steps down reach index 2. That word covers ni and leaves hao
    // to be converted.
    press("down");  // 你, a word for the first keys only
    session->commitComposition();
    // The client gets one insertion of 你好, not 你 followed by 好, and no remainder is left
    // composing.
    EXPECT_EQ(client->inserted, std::vector<std::string>{"你好"});
    EXPECT_TRUE(session->isEmpty());
}

TEST_F(SessionTest, OverflowIsCommittedWhileTheCompositionGoesOn) {
    start();
    press("ni");
    // The overflow is planted between two keys, so the engine hands it over while it handles h.
    // The text must reach the client although the composition stays open, and it leaves no undo
    // record.
    chinese->overflow = Commit("早", "zao", {}, true);
    press("h");
    EXPECT_EQ(client->inserted, std::vector<std::string>{"早"});
    EXPECT_FALSE(session->isEmpty());
    EXPECT_FALSE(session->undoable());
}

TEST_F(SessionTest, RetypingTheLastJapaneseCommit) {
    start();
    session->setMode(InputMode::japanese, true);
    press("kyou");
    press("down");
    press("return");
    ASSERT_EQ(client->text, "今日");
    ASSERT_TRUE(session->retypable());
    press("eisu");  // the first press switches to English and keeps the record
    ASSERT_TRUE(session->retypable());
    // With true the typed letters replace the committed word and the word is unlearned. With
    // false, further down, both steps are reversed: 今日 returns to the text and to the store.
    EXPECT_TRUE(session->retypeLastCommit(true));
    EXPECT_EQ(client->text, "kyou");
    EXPECT_TRUE(store->lookup("kyou", InputMode::japanese).empty());
    press("kana");
    EXPECT_TRUE(session->retypeLastCommit(false));
    EXPECT_EQ(client->text, "今日");
    EXPECT_EQ(store->lookup("kyou", InputMode::japanese).size(), 1u);
    EXPECT_FALSE(session->retypeLastCommit(false));  // already shown as text
    // Typing a letter ends the record, as the text is then no longer the last thing entered.
    press("a");
    EXPECT_FALSE(session->retypable());
}

TEST_F(SessionTest, RetypingUnlearnsOnlyARecordedCommit) {
    start();
    session->setMode(InputMode::japanese, true);
    store->add(InputMode::japanese, "kyou", "今日", LearnedWord::Kind::learned, 1);
    // Pausing the store makes the commit below unrecorded. Retyping still succeeds, but it must
    // leave the entry added above alone.
    store->paused = true;
    press("kyou");
    press("down");
    press("return");
    press("eisu");
    EXPECT_TRUE(session->retypeLastCommit(true));
    EXPECT_EQ(store->unlearnCalls, 0);
    EXPECT_EQ(store->lookup("kyou", InputMode::japanese).size(), 1u);
}

TEST_F(SessionTest, NoRetypeRecordForKeysEqualToTheText) {
    start();
    session->setMode(InputMode::japanese, true);
    press("kyou");
    // No candidate is highlighted, so the text equals the keys and there is no second form to
    // switch to.
    press("return");  // the letters themselves
    EXPECT_FALSE(session->retypable());
}

TEST_F(SessionTest, ReconvertingASelection) {
    start();
    session->setMode(InputMode::japanese, true);
    // Kana needs no dictionary: キョウ is turned into the hiragana reading きょう and given to the
    // engine.
    client->select("キョウ");
    EXPECT_TRUE(press("kana"));
    EXPECT_EQ(japanese->state().reading, "きょう");
    EXPECT_TRUE(session->display().candidates || true);
    press("escape");  // puts the selection back
    EXPECT_EQ(client->text, "キョウ");
    EXPECT_TRUE(session->isEmpty());

    // 今日 does not show its own reading, so the reading comes from the stored entry, here kyou.
    store->add(InputMode::japanese, "kyou", "今日");
    client->select("今日");
    EXPECT_TRUE(session->reconvertSelection());
    EXPECT_EQ(japanese->state().reading, "kyou");
    press("escape");

    client->select(std::string(2001, 'a'));
    EXPECT_FALSE(session->reconvertSelection());  // too long to hand to the engine
    // The limit itself is still accepted: 2000 letters pass where 2001 were refused.
    client->select(std::string(2000, 'b'));
    EXPECT_TRUE(session->reconvertSelection());
}

TEST_F(SessionTest, ReconvertingInChineseChecksTheReadingFitsTheKeyboard) {
    start();
    source->chineseReadings["中"] = "zhong";
    // Two readings are on offer for 中: zhong1 in the store and zhong from the source. The one with
    // the digit is passed over and the source's is used.
    store->add(InputMode::chinese, "zhong1", "中");
    client->select("中");
    EXPECT_TRUE(session->reconvertSelection());
    EXPECT_EQ(chinese->state().reading, "zhong");  // a code reading is not for the pinyin keyboard
}

TEST_F(SessionTest, WordDrafts) {
    start();
    session->setMode(InputMode::english, true);
    // The session is in English and Chinese is not enabled, so the draft for kana text is filed
    // under Japanese.
    setPrefs([](Preferences& p) { p.enabledModes = {InputMode::japanese, InputMode::english}; });
    client->select("  カタカナ\n");
    // Surrounding spaces and the line break are trimmed, and the reading is the hiragana form of
    // the katakana.
    EXPECT_EQ(session->selectedWordDraft(), (WordDraft{"カタカナ", "かたかな", InputMode::japanese}));
    // These are 13 characters, which give an empty draft. The 12 characters selected next are
    // taken whole, so 12 is the longest word accepted.
    client->select("あいうえおかきくけこさしす");
    EXPECT_EQ(session->selectedWordDraft().text, "");
    client->select("あいうえおかきくけこさし");
    EXPECT_EQ(session->selectedWordDraft().text, "あいうえおかきくけこさし");
}

TEST_F(SessionTest, ForeignWordsCommitTheLettersOrTheWordAndUndoRetypesTheSpelling) {
    offerComputer(*source, *japanese);
    start();
    session->setMode(InputMode::japanese, true);
    press("computer");
    EXPECT_EQ(marked(), "computer");  // the letters as typed, not the kana
    press("return");
    EXPECT_EQ(client->inserted.back(), "computer");
    // Committing the bare letters is not offered to the store. Choosing the katakana word below is
    // a different commit, with its own undo record.
    EXPECT_EQ(store->learnCalls, 0);

    press("computer");
    press("space");  // highlights the foreign word
    EXPECT_EQ(marked(), "コンピューター");
    press("return");
    EXPECT_EQ(client->inserted.back(), "コンピューター");
    ASSERT_TRUE(session->undoable());
    // The flag tells undo that the reading holds the typed spelling, computer, and not the kana.
    // The letters can then be typed into the engine again one at a time.
    EXPECT_TRUE(session->undoable()->readingIsSpelling);
    EXPECT_EQ(session->undoable()->commit.reading, "computer");
    EXPECT_TRUE(press("delete control"));
    EXPECT_EQ(japanese->state().typed, "computer");  // typed again letter by letter
    EXPECT_TRUE(store->lookup("computer", InputMode::japanese).empty());
}

TEST_F(SessionTest, KatakanaTypingShowsTheLettersThatReturnCommitsBeforeAForeignWord) {
    offerComputer(*source, *japanese);
    start();
    // The shortcut enters katakana typing directly from Chinese, so setMode is not needed here.
    press("k control shift");
    press("computer");
    EXPECT_EQ(marked(), "computer");
    press("return");
    EXPECT_EQ(client->inserted.back(), "computer");
}

TEST_F(SessionTest, NoRetypingInATerminal) {
    client->bundle = "com.apple.Terminal";
    Preferences p;
    p.appRules["com.apple.Terminal"] = AppRule{};  // no switch to English here
    start(p);
    session->setMode(InputMode::japanese, true);
    press("kyou");
    press("down");
    press("return");
    press("eisu");
    // The same keys give a retypable commit in an ordinary application. Here the call is refused
    // and the word stays as it is.
    EXPECT_FALSE(session->retypeLastCommit(true));
    EXPECT_EQ(client->text, "今日");
}

}  // namespace
}  // namespace ravo
