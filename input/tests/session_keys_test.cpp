/*
 * Checks what keys do in each composition style: the live style highlights a candidate from the
 * start, the staged style first offers predictions and then converts, and the sentence style keeps
 * letters until a conversion is asked for. Most tests follow one sequence of keys and compare the
 * marked text, the visible page and the client's insertions after each step. The result of press
 * tells whether the session consumed the key or passed it on. Since session state carries over
 * from line to line, moving or dropping a key changes what the later checks see.
 */
#include "input/tests/session_fixture.h"

namespace ravo {
namespace {

TEST_F(SessionTest, LiveStyleKeys) {
    start();
    press("ni");
    EXPECT_EQ(shownHighlight(), 0);
    // Words match by prefix, so ni also brings up the two words for nihao, after the exact
    // matches.
    EXPECT_EQ(shown(), (std::vector<std::string>{"你", "泥", "你好", "拟好"}));
    // Return gives the raw text, never a candidate.
    press("return");
    EXPECT_EQ(client->inserted.back(), "ni");
    press("ni");
    press("space");
    EXPECT_EQ(client->inserted.back(), "你");
    press("ni");
    press("2");
    EXPECT_EQ(client->inserted.back(), "泥");
    press("ni");
    press("0");  // no tenth candidate on a page of five
    EXPECT_FALSE(session->isEmpty());
    press("escape");
    EXPECT_TRUE(session->isEmpty());
    // The three insertions are ni, 你 and 泥. Neither the 0 nor Escape added one.
    EXPECT_EQ(client->inserted.size(), 3u);
}

TEST_F(SessionTest, BracketsTakeTheFirstOrLastCharacterOfTheHighlightedWord) {
    start();
    press("zhongguoren");
    press("[");
    EXPECT_EQ(client->inserted.back(), "中");
    // A character cut out of 中国人 is not what the reading stands for, and it is not offered for
    // learning.
    EXPECT_EQ(store->learnCalls, 0);
    press("zhongguoren");
    press("]");
    EXPECT_EQ(client->inserted.back(), "人");
    // A single character falls through to the punctuation rule.
    press("zhongguoren");
    // One step down highlights 中, which has a single character and nothing to cut. The bracket
    // then commits the word and adds its own mark, giving two insertions.
    press("down");
    press("[");
    EXPECT_EQ(client->inserted.end()[-2], "中");
    EXPECT_EQ(client->inserted.back(), "【");
}

TEST_F(SessionTest, LivePunctuationCommitsTheCandidateThenTheMark) {
    start();
    press("ni");
    press(",");
    EXPECT_EQ(client->inserted, (std::vector<std::string>{"你", "，"}));
    session->setMode(InputMode::english, true);
    // The letter is typed in English mode and passes through the session, which remembers it
    // across the change of mode.
    press("a");
    session->setMode(InputMode::chinese, true);
    press(",");  // after a Latin letter the comma stays ASCII
    EXPECT_EQ(client->inserted.back(), ",");
}

TEST_F(SessionTest, ArrowsFollowTheCandidateLayout) {
    start();
    press("nihao");
    press("down");
    EXPECT_EQ(shownHighlight(), 1);
    press("left");
    // The reading nihao has five letters, so the caret goes from 5 to 4. In this layout left and
    // right belong to the caret, while up and down move the highlight.
    EXPECT_EQ(session->display().caret, 4);
    setPrefs([](Preferences& p) {
        p.candidateLayout = CandidateLayout::horizontal;
        p.candidatesPerPage = 2;
    });
    press("right");
    // Landing on 1 shows that the highlight had gone back to 0 after the earlier step down. In the
    // horizontal layout right moves it, and down turns the page.
    EXPECT_EQ(shownHighlight(), 1);
    press("down");
    EXPECT_EQ(session->display().candidates->page, 1);
    EXPECT_EQ(shownHighlight(), 0);  // paging in live style moves the highlight
}

TEST_F(SessionTest, PagingInTheLiveStyle) {
    chinese->words.clear();
    // Twelve words on pages of five make pages of 5, 5 and 2.
    for (int i = 0; i < 12; ++i) chinese->words.push_back({"a", "w" + std::to_string(i)});
    start();
    press("a");
    EXPECT_TRUE(session->display().candidates->hasNextPage);
    press("=");
    EXPECT_EQ(session->display().candidates->page, 1);
    EXPECT_EQ(session->candidateList().highlight, 5);
    // Five pages on from page 1 would be page 6. The move stops at the last page, 2, which holds
    // w10 and w11.
    session->turnPage(5);
    const auto& page = *session->display().candidates;
    EXPECT_EQ(page.page, 2);
    EXPECT_EQ(page.candidates.size(), 2u);
    EXPECT_TRUE(page.hasPreviousPage);
    EXPECT_FALSE(page.hasNextPage);
    press("-");
    press("-");
    // Two presses lead from page 2 to page 0, and the third has nowhere to go and stays there.
    press("-");
    EXPECT_EQ(session->display().candidates->page, 0);
}

TEST_F(SessionTest, StagedStylePredictionsAndConversion) {
    start();
    session->setMode(InputMode::japanese, true);
    press("kyou");
    // In the staged style no prediction is highlighted until the user moves into the list, so
    // Return would still commit the letters.
    EXPECT_FALSE(shownHighlight());
    EXPECT_TRUE(session->display().candidates->isPrediction);
    press("down");
    EXPECT_EQ(shownHighlight(), 0);
    EXPECT_EQ(session->display().segments,
              (std::vector<CompositionSegment>{{"今日", Role::focused}}));
    // Up on the first candidate stays there instead of wrapping round. With nothing highlighted,
    // as further down, it goes to the last of the three words, index 2.
    press("up");
    EXPECT_EQ(shownHighlight(), 0);
    press("return");
    EXPECT_EQ(client->inserted.back(), "今日");

    press("kyou");
    press("up");  // nothing highlighted: the last one
    EXPECT_EQ(session->candidateList().highlight, 2);
    press("escape");

    press("kyou");
    press("space");  // converting: the window waits for the user
    EXPECT_FALSE(session->display().candidates);
    // The first space converted to the candidate at index 0 without a window. The second opens the
    // window and moves on to index 1 in one step.
    press("space");
    ASSERT_TRUE(session->display().candidates);
    EXPECT_EQ(shownHighlight(), 1);
    EXPECT_EQ(japanese->state().highlightedIndex, 1);  // the engine was told
    // Delete gives up the conversion without removing a letter, which is why Return then commits
    // the whole of kyou.
    press("delete");  // back to composing
    EXPECT_EQ(japanese->state().phase, CompositionState::Phase::composing);
    press("return");
    EXPECT_EQ(client->inserted.back(), "kyou");

    setPrefs([](Preferences& p) { p.japanesePredictions = false; });
    press("kyou");
    EXPECT_FALSE(session->display().candidates);
}

TEST_F(SessionTest, KatakanaTypingShowsAHighlightedPredictionAsTheMarkedText) {
    japanese->readingOf = [](const std::string& typed) { return typed == "kyou" ? "きょう" : typed; };
    start();
    press("k control shift");
    press("kyou");
    // The katakana is made from the engine's reading きょう, not from the typed letters.
    EXPECT_EQ(session->display().segments, (std::vector<CompositionSegment>{{"キョウ", Role::input}}));
    press("down");  // the marked text is what Return commits
    EXPECT_EQ(session->display().segments, (std::vector<CompositionSegment>{{"今日", Role::focused}}));
    press("return");
    EXPECT_EQ(client->inserted.back(), "今日");
}

TEST_F(SessionTest, StagedCharacterAfterConversionStartsANewComposition) {
    // The engine accepts the dot as input, yet after a conversion it must still come out as
    // punctuation.
    japanese->acceptedCharacters += ".";
    start();
    session->setMode(InputMode::japanese, true);
    press("kyou");
    press("space");
    // A letter typed during conversion first commits 今日 and then begins a composition of its own.
    press("k");
    EXPECT_EQ(client->inserted.back(), "今日");
    EXPECT_EQ(marked(), "k");
    press("escape");
    press("kyou");
    press("space");
    press(".");  // punctuation is committed after the conversion
    EXPECT_EQ(client->inserted.end()[-2], "今日");
    EXPECT_EQ(client->inserted.back(), "。");
}

TEST_F(SessionTest, StagedZSymbolsAndNumberKeys) {
    japanese->acceptedCharacters += ".0123456789";
    // By prefix this word already matches 2024, so a candidate is there for the 1 to choose. The
    // digit must extend the number all the same.
    japanese->words.push_back({"20241", "2024年1"});
    start();
    session->setMode(InputMode::japanese, true);
    press("z");
    press(".");
    EXPECT_EQ(marked(), "…");
    press("escape");
    press("2024");
    press("1");  // still a number: the digit is typed
    EXPECT_EQ(marked(), "20241");
    press("escape");
    press("kyou");
    // After letters the same digit selects a candidate instead of being typed.
    press("1");  // chooses the first candidate of the page
    EXPECT_EQ(client->inserted.back(), "今日");
}

TEST_F(SessionTest, SentenceStyleKeys) {
    auto zhuyin = engine(Style::sentence, true, false);
    // The accepted keys include the space, which is a tone key here. While the engine takes it,
    // space is input and does not convert.
    zhuyin->acceptedCharacters = "1qaz2wsxedcrfv5tgbyhnujm8ik,9ol.0p;/- 6347";
    // Six words for one reading fill a page of five and leave one for the second page.
    zhuyin->words = {{"5j/ ", "中"}, {"5j/ ", "忠"}, {"5j/ ", "終"}, {"5j/ ", "鐘"}, {"5j/ ", "盅"}, {"5j/ ", "衷"}};
    source->engines[InputMode::chinese] = zhuyin;
    Preferences p;
    p.chineseKeyboard = ChineseKeyboard::zhuyin;
    start(p);
    press("5j/");
    EXPECT_FALSE(press("="));  // neither a zhuyin key nor punctuation: commits and passes on
    EXPECT_EQ(client->inserted.back(), "5j/");
    press("5j/");
    press("space");  // a tone key
    EXPECT_EQ(zhuyin->state().reading, "5j/ ");
    // Once the engine refuses a space, the session treats it as the conversion key. Further spaces
    // turn the pages, and Shift turns them back.
    zhuyin->acceptedCharacters.erase(zhuyin->acceptedCharacters.find(' '), 1);  // no second tone
    press("space");  // converts
    EXPECT_EQ(zhuyin->state().phase, CompositionState::Phase::converting);
    EXPECT_EQ(shown().size(), 5u);
    press("space");
    EXPECT_EQ(session->display().candidates->page, 1);
    press("space shift");
    EXPECT_EQ(session->display().candidates->page, 0);
    // Digits count on the page in view: back on page 0, the third word is 終.
    press("3");
    EXPECT_EQ(client->inserted.back(), "終");

    press("5j");
    press("escape");  // drops the pending syllable first
    EXPECT_TRUE(session->isEmpty());
}

TEST_F(SessionTest, ShortcutsAndTheControlMap) {
    start();
    press("nihao");
    press("b control");  // caret left
    EXPECT_EQ(session->display().caret, 4);
    press("a control");  // home
    EXPECT_EQ(session->display().caret, 0);
    press("m control");  // return: the raw text
    EXPECT_EQ(client->inserted.back(), "nihao");
    press("ni");
    // A shortcut commits the highlighted 你, unlike Return, which gives the letters. The false
    // result lets the application still carry out its command.
    EXPECT_FALSE(press("c command"));  // commits, then passes on
    EXPECT_EQ(client->inserted.back(), "你");
    press("ni");
    EXPECT_FALSE(press("x option"));
    EXPECT_EQ(client->inserted.back(), "你");
}

TEST_F(SessionTest, EscapeSwitchesToEnglishUnderAnAppRule) {
    client->bundle = "com.apple.Terminal";
    start();
    session->setMode(InputMode::chinese, true);
    // Control-[ counts as Escape. The key switches the mode and is still passed on, so the
    // terminal receives it too. No rule is set here, so it comes from the default preferences.
    EXPECT_FALSE(press("[ control"));
    EXPECT_EQ(session->mode(), InputMode::english);
}

TEST_F(SessionTest, FunctionKeyTransformations) {
    // The capital letter has to be accepted by the engine, or hEllo could not be composed as one
    // reading.
    chinese->acceptedCharacters += "E";
    start();
    press("hEllo");
    EXPECT_TRUE(press("f7"));  // Chinese: nothing
    EXPECT_EQ(marked(), "hEllo");
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        press("f10");
        seen.push_back(marked());
    }
    // The first press shows the letters as typed. After that the forms go round in threes: upper
    // case, capitalised, lower case, and upper case again.
    EXPECT_EQ(seen, (std::vector<std::string>{"hEllo", "HELLO", "Hello", "hello", "HELLO"}));
    EXPECT_FALSE(session->display().candidates);
    // Escape first undoes the transformation and leaves the composition open, so F9 can then work
    // on the original letters.
    press("escape");
    EXPECT_EQ(marked(), "hEllo");
    press("f9");
    EXPECT_EQ(marked(), "ｈＥｌｌｏ");
    press("return");
    EXPECT_EQ(client->inserted.back(), "ｈＥｌｌｏ");

    session->setMode(InputMode::japanese, true);
    japanese->readingOf = [](const std::string& typed) { return typed == "kyou" ? std::string("きょう") : typed; };
    press("kyou");
    press("f7");
    EXPECT_EQ(marked(), "キョウ");
}

TEST_F(SessionTest, IdleKeys) {
    start();
    EXPECT_FALSE(press("a shift"));  // a shifted letter passes on
    EXPECT_TRUE(press("?"));
    EXPECT_EQ(client->inserted.back(), "?");  // right after the letter that passed on
    // Once the caret may have moved, the remembered letter no longer counts. With the caret at 0
    // there is no letter before it, and the mark becomes full width.
    session->caretMayHaveMoved();
    client->caret = 0;
    EXPECT_TRUE(press("?"));
    EXPECT_EQ(client->inserted.back(), "？");
    session->setMode(InputMode::japanese, true);
    EXPECT_FALSE(press("space"));
    setPrefs([](Preferences& p) { p.fullWidthSpace = true; });
    EXPECT_TRUE(press("space"));
    EXPECT_EQ(client->inserted.back(), "\u3000");
    // Shift-Space is left to the application even with the full-width space switched on.
    EXPECT_FALSE(press("space shift"));
    source->ready.erase(InputMode::japanese);
    EXPECT_FALSE(press("k"));  // no Japanese engine: the key passes on
}

TEST_F(SessionTest, VStartsTheCalculatorOnlyWhereItIsNoInitial) {
    start();
    press("v");
    EXPECT_TRUE(session->display().segments.size() == 1 && marked() == "v");
    // The v is shown but never reached the engine. In the schemes of the loop below it does reach
    // it, as part of a reading.
    EXPECT_TRUE(chinese->state().isEmpty());
    press("escape");
    for (auto scheme : {PinyinScheme::xiaohe, PinyinScheme::abc, PinyinScheme::microsoft}) {
        setPrefs([&](Preferences& p) { p.pinyinScheme = scheme; });
        press("v");
        EXPECT_EQ(chinese->state().reading, "v") << rawValue(scheme);
        press("escape");
    }
    setPrefs([](Preferences& p) { p.pinyinScheme = PinyinScheme::ziguang; });
    press("v");
    EXPECT_TRUE(chinese->state().isEmpty());
}

TEST_F(SessionTest, PagingInTheStagedStyleLeavesTheHighlightAlone) {
    japanese->words.clear();
    for (int i = 0; i < 7; ++i) japanese->words.push_back({"ka", "か" + std::to_string(i)});
    start();
    session->setMode(InputMode::japanese, true);
    press("ka");
    press("pageDown");
    // The page turns without a highlight being set, so the marked text remains the typed letters.
    EXPECT_EQ(session->display().candidates->page, 1);
    EXPECT_FALSE(shownHighlight());
    EXPECT_EQ(marked(), "ka");
    press("pageUp");
    press("down");  // highlights the first; paging now moves it
    press("pageDown");
    // The highlight moves from 0 to 5, the first word of the second page, so it shows as 0 there
    // and the marked text follows it.
    EXPECT_EQ(session->candidateList().highlight, 5);
    EXPECT_EQ(shownHighlight(), 0);
    EXPECT_EQ(marked(), "か5");
}

TEST_F(SessionTest, KanaKeyWithoutJapaneseIsAnOrdinaryKey) {
    Preferences p;
    p.enabledModes = {InputMode::chinese, InputMode::english};
    start(p);
    EXPECT_FALSE(press("kana"));
    EXPECT_EQ(session->mode(), InputMode::chinese);
    // Eisu is still consumed, since English is among the enabled modes.
    EXPECT_TRUE(press("eisu"));
    EXPECT_EQ(session->mode(), InputMode::english);
}

TEST_F(SessionTest, ReadingHintsDecideWhetherTheWindowShowsAnnotations) {
    chinese->words = {{"ni", "你", "nǐ"}};
    start();
    press("ni");
    EXPECT_FALSE(session->display().candidates->candidates[0].annotation);
    // The candidate list keeps the annotation and only the display leaves it out. Changing the
    // setting therefore takes effect at once, without another key.
    EXPECT_EQ(session->candidateList().candidates[0].annotation, "nǐ");
    setPrefs([](Preferences& p) { p.readingHints = true; });
    EXPECT_EQ(session->display().candidates->candidates[0].annotation, "nǐ");
}

TEST_F(SessionTest, StagedClauseKeys) {
    start();
    session->setMode(InputMode::japanese, true);
    press("kyou");
    press("right shift");  // composing: the caret, not a clause
    EXPECT_TRUE(japanese->resizes.empty());
    press("space");
    press("right shift");
    press("right");
    press("left");
    press("i control");
    press("o control");
    press("f control");
    // Resizes come from Shift-Right, Control-I and Control-O, in that order. Right, Left and
    // Control-F move the focus, so each list ends as 1, -1, 1.
    EXPECT_EQ(japanese->resizes, (std::vector<int>{1, -1, 1}));
    EXPECT_EQ(japanese->focusMoves, (std::vector<int>{1, -1, 1}));
}

}  // namespace
}  // namespace ravo
