// The clause state machine over scripted conversion results.

#include <gtest/gtest.h>

#include "duskell/tests/engine_fixture.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

using namespace ravo::testing;
using Phase = CompositionState::Phase;
using Role = CompositionSegment::Role;

// Runs a real engine against conversion results scripted by kana string, so the expected clauses
// can be read off the tables. An entry holds two lists: conversions of the whole string, then
// conversions of a first clause, which suggest where the focus may end. Tests type kana, convert,
// move or resize the focus, and compare the published state. The requests object is shared with
// the engine, so a test can add entries after SetUp and count what was asked.
class Clauses : public ::testing::Test {
protected:
    // The entries cover the prefixes of one to four kana of きょうはいいてんき and the remainders after
    // three and four. A string without an entry gives no candidates, which some tests rely on.
    void SetUp() override {
        dictionary = smallDictionary(folder.path() / "dictionary", {element("今日", "きょう")});
        // きょうはいいてんき: the best conversion is 今日はいい天気, its first clause 今日は.
        requests->results["きょうはいいてんき"] = {
            {candidate({element("今日", "きょう"), element("は", "は", 261), element("いい", "いい"),
                        element("天気", "てんき")},
                       9, -20),
             candidate({element("教", "きょう"), element("は", "は", 261), element("いい", "いい"),
                        element("天気", "てんき")},
                       9, -21)},
            {candidate({element("今日", "きょう"), element("は", "は", 261)}, 4, -4),
             candidate({element("今日", "きょう")}, 3, -5)}};
        // The list shown for the automatic focus of four kana. 今日 covers three of them and is left
        // out, so a list taken from the first-clause results above would look different.
        requests->results["きょうは"] = {
            {candidate({element("今日", "きょう"), element("は", "は", 261)}, 4, -4),
             candidate({element("教", "きょう"), element("は", "は", 261)}, 4, -5), candidate("きょうは", "きょうは", -9)},
            {}};
        requests->results["きょう"] = {{candidate("今日", "きょう", -3), candidate("京", "きょう", -4)}, {}};
        // Reached when the focus shrinks from four kana to two. The seven kana left over have no
        // entry.
        requests->results["きょ"] = {{candidate("居", "きょ", -5)}, {}};
        requests->results["き"] = {{candidate("木", "き", -5)}, {}};
        requests->results["はいいてんき"] = {{candidate("はいい天気", "はいいてんき", -15)}, {}};
        // The remainder after きょうは. Its second list stops at いい, two of the five kana, which is
        // the clause that takes the focus when it moves right.
        requests->results["いいてんき"] = {{candidate("いい天気", "いいてんき", -12), candidate("良い天気", "いいてんき", -13)},
                                         {candidate("いい", "いい", -3)}};
        requests->results["てんき"] = {{candidate("天気", "てんき", -4), candidate("転機", "てんき", -5)}, {}};
        requests->results["いい"] = {{candidate("いい", "いい", -3)}, {}};
        make();
    }

    // Replaces the engine but keeps the dictionary and the script, so a test can switch settings
    // midway and still use the same results. The change runs after the defaults and may therefore
    // turn kana input off again. The dictionary must already exist.
    void make(std::function<void(DuskellEngine::Configuration&)> change = {}) {
        DuskellEngine::Configuration configuration(folder.path());
        configuration.kanaInput = true;  // one input element per kana
        // Calling an empty std::function throws, and the default argument is an empty one.
        if (change) change(configuration);
        engine = std::make_unique<DuskellEngine>(configuration, dictionary, requests);
    }

    // Inserts one character per call, as separate keys would. The split is by character because a
    // kana takes three bytes in UTF-8.
    void type(const std::string& kana) {
        for (const auto& c : platform::text::characters(kana)) engine->insert(c);
    }

    // Reduces the state to text and role in display order, so one comparison checks the cut, the
    // spelling and which clause is focused.
    std::vector<std::pair<std::string, Role>> segments() const {
        std::vector<std::pair<std::string, Role>> out;
        for (const auto& s : engine->state().segments) out.emplace_back(s.text, s.role);
        return out;
    }

    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& c : engine->state().candidates) out.push_back(c.text);
        return out;
    }

    // Declared first and so destroyed last: the dictionary and the engine, which were given paths
    // in it, are gone before the folder is.
    platform::testing::TemporaryFolder folder{"duskell-clauses"};
    std::shared_ptr<kk::DicdataStore> dictionary;
    // Created with the fixture, before SetUp fills it; each engine that make() builds gets this
    // same object, so the record of what was asked runs on across engines.
    std::shared_ptr<ScriptedRequests> requests = std::make_shared<ScriptedRequests>();
    std::unique_ptr<DuskellEngine> engine;
};

TEST_F(Clauses, ConvertFocusesTheFirstClauseOfTheBestConversion) {
    // With nothing composed there is nothing to convert, and convert reports that by returning
    // false.
    EXPECT_FALSE(engine->convert());
    type("きょうはいいてんき");
    ASSERT_TRUE(engine->convert());
    const auto state = engine->state();
    EXPECT_EQ(state.phase, Phase::converting);
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{{"今日は", Role::focused}, {"いい天気", Role::converted}}));
    // The caret counts displayed characters, not kana: 今日は is three characters, although its
    // reading きょうは is four.
    EXPECT_EQ(state.caret, 3);
    EXPECT_EQ(state.highlightedIndex, 0);
    // The candidates belong to the focus alone. Conversions of the whole sentence and of the
    // shorter きょう are not mixed in.
    EXPECT_EQ(shown(), (std::vector<std::string>{"今日は", "教は", "きょうは"}));
    // The reading stays that of the whole composition, not of the focused clause.
    EXPECT_EQ(state.reading, "きょうはいいてんき");
    // The preview came from the best conversion: no request for the rest.
    EXPECT_EQ(std::count(requests->asked.begin(), requests->asked.end(), "いいてんき"), 0);
}

TEST_F(Clauses, ConvertAndHighlightCycleThroughTheCandidates) {
    type("きょうはいいてんき");
    engine->convert();
    engine->convert();
    EXPECT_EQ(engine->state().highlightedIndex, 1);
    EXPECT_EQ(engine->state().segments[0].text, "教は");
    // Another candidate of the same length keeps the preview of the best conversion.
    EXPECT_EQ(engine->followingText(), "いい天気");
    // Three candidates in the list: from index 1 these two calls go to 2 and then wrap to 0.
    engine->convert();
    engine->convert();
    EXPECT_EQ(engine->state().highlightedIndex, 0);

    // Indices wrap around the three candidates in both directions: 5 less 3 is 2, and -4 plus 6 is
    // 2. C++'s own -4 % 3 is -1, so a bare remainder would not do for negative indices.
    const struct {
        int index;
        int highlighted;
    } cases[] = {{-1, 2}, {5, 2}, {3, 0}, {-4, 2}, {1, 1}};
    for (const auto& c : cases) {
        engine->highlight(c.index);
        EXPECT_EQ(engine->state().highlightedIndex, c.highlighted) << c.index;
    }
}

// ぬぬ has no scripted entry, so the conversion comes back empty. The engine still enters the
// converting phase, with the kana themselves as the focus.
TEST_F(Clauses, AConversionWithoutCandidatesFocusesTheWholeKana) {
    type("ぬぬ");
    EXPECT_TRUE(engine->convert());
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{{"ぬぬ", Role::focused}}));
    EXPECT_TRUE(engine->state().candidates.empty());
    // Wrapping by the size of an empty list would divide by zero, so this case has to be caught
    // before the wrap.
    engine->highlight(1);  // nothing to highlight
    EXPECT_EQ(engine->state().highlightedIndex, 0);
    // A further convert has no next candidate to go to, yet it still counts as handled.
    EXPECT_TRUE(engine->convert());
}

// The best conversion uses up all three kana, so the focus has no preview behind it and no empty
// segment is published after it.
TEST_F(Clauses, OneWordCoveringEverythingIsTheWholeFocus) {
    type("てんき");
    engine->convert();
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{{"天気", Role::focused}}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"天気", "転機"}));
}

// The focus length counts kana, starts at the automatic four and is held between one and the nine
// that were typed. So -5 gives 1 and +100 gives 9. Each case starts from a cleared engine so that
// no length carries over.
TEST_F(Clauses, ResizingTheFocus) {
    const struct {
        std::vector<int> deltas;
        std::string focus;
        std::string following;
    } cases[] = {
        {{-1}, "今日", "はいい天気"},      // 4 kana to 3
        {{-1, -1}, "居", ""},              // to 2; きょ has a candidate, the rest none
        {{-5}, "木", ""},                  // never below one
        {{+100}, "今日はいい天気", ""},    // the whole composition
        {{-5, -1}, "木", ""},              // an explicit length of one stays
    };
    for (const auto& c : cases) {
        engine->clear();
        type("きょうはいいてんき");
        engine->convert();
        engine->convert();  // highlight 1, so that a resize shows the first again
        // The deltas go in one at a time, so each is limited before the next applies: -5 then -1
        // is 4 to 1 and stays 1.
        for (int d : c.deltas) engine->resizeFocus(d);
        EXPECT_EQ(engine->state().segments[0].text, c.focus) << c.deltas.front();
        EXPECT_EQ(engine->state().highlightedIndex, 0);
        // An empty expectation means the preview is not checked for that case, not that there is
        // none.
        if (!c.following.empty()) EXPECT_EQ(engine->followingText(), c.following);
    }
}

TEST_F(Clauses, ResizingBackToTheAutomaticCutShowsItAsItWas) {
    // 葉 does not occur in the best conversion. A preview left over from the three-kana focus would
    // therefore be visible after growing back.
    requests->results["はいいてんき"] = {{candidate("葉いい天気", "はいいてんき", -15)}, {}};
    type("きょうはいいてんき");
    engine->convert();
    const auto before = segments();
    engine->resizeFocus(-1);
    // Makes sure the shrink really changed the display; otherwise the equality after growing back
    // would prove nothing.
    EXPECT_NE(segments(), before);
    engine->resizeFocus(+1);
    // Four kana less one plus one is the automatic cut again, so the text and the preview of the
    // best conversion must return, not a fresh conversion of the remainder.
    EXPECT_EQ(segments(), before);
    EXPECT_EQ(engine->state().highlightedIndex, 0);
}

TEST_F(Clauses, AnExplicitOneCharacterFocusIgnoresAFurtherShrink) {
    type("きょうはいいてんき");
    engine->convert();
    engine->resizeFocus(-10);
    // Counted after the first shrink, which does need new conversions for き. The second one must
    // leave the count alone.
    const auto asked = requests->asked.size();
    engine->resizeFocus(-1);
    EXPECT_EQ(requests->asked.size(), asked);
    EXPECT_EQ(engine->state().segments[0].text, "木");
}

// Fixed clauses, the focus and the preview together always spell the whole composition. Here the
// cuts fall after four and six kana, giving 今日は, いい and 天気.
TEST_F(Clauses, MovingTheFocusFixesAndReopensClauses) {
    type("きょうはいいてんき");
    engine->convert();
    engine->moveFocus(false);  // nothing of this conversion to reopen
    EXPECT_EQ(engine->state().segments[0].text, "今日は");
    engine->moveFocus(true);
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{{"今日は", Role::converted}, {"いい", Role::focused},
                                                                      {"天気", Role::converted}}));
    engine->moveFocus(true);
    // If the last clause were fixed too, nothing would be left to focus, so the move has no
    // effect.
    engine->moveFocus(true);  // the last clause stays focused
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{
                              {"今日は", Role::converted}, {"いい", Role::converted}, {"天気", Role::focused}}));
    // いい is reopened and 天気 falls back into the preview behind it.
    engine->moveFocus(false);
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{{"今日は", Role::converted}, {"いい", Role::focused},
                                                                      {"天気", Role::converted}}));
    engine->moveFocus(false);
    EXPECT_EQ(segments()[0], (std::pair<std::string, Role>{"今日は", Role::focused}));
}

// The focused clause starts as the text shown for it: the sentence's own
// spelling, the preview's when the focus moves on, and the candidate chosen
// before when it is reopened, each with the clause's other spellings after it.
TEST_F(Clauses, TheFocusStartsAsTheTextShownForIt) {
    // かいたほんはいい: the best conversion is 書いた本はいい; alone, かいた is
    // 海田 first, ほんは 品は and いい イイ.
    requests->results["かいたほんはいい"] = {
        {candidate({element("書い", "かい", 700), element("た", "た", 435), element("本", "ほん"),
                    element("は", "は", 261), element("いい", "いい", 20)},
                   8, -20)},
        {candidate({element("書い", "かい", 700), element("た", "た", 435)}, 3, -6),
         candidate({element("海田", "かいた")}, 3, -5)}};
    // Ranked by value, 海田 (-5) comes before 書いた (-6). A focus that simply took the first result
    // would change the text the user was already seeing.
    requests->results["かいた"] = {
        {candidate("海田", "かいた", -5), candidate({element("書い", "かい", 700), element("た", "た", 435)}, 3, -6),
         candidate({element("描い", "かい", 700), element("た", "た", 435)}, 3, -7)},
        {}};
    // Asked for on its own, the remainder converts to 品はイイ, which differs from the preview 本はいい in
    // both clauses. Any mix-up between the two sources shows in the text.
    requests->results["ほんはいい"] = {
        {candidate({element("品", "ほん"), element("は", "は", 261), element("イイ", "いい")}, 5, -12)},
        {candidate({element("品", "ほん"), element("は", "は", 261)}, 3, -6)}};
    // 本は ranks second here, so it has to be brought to the front once its clause is focused.
    requests->results["ほんは"] = {{candidate({element("品", "ほん"), element("は", "は", 261)}, 3, -6),
                                    candidate({element("本", "ほん"), element("は", "は", 261)}, 3, -7)},
                                   {}};
    requests->results["はいい"] = {{candidate("はいい", "はいい", -9)}, {}};
    requests->results["いい"] = {{candidate("イイ", "いい", -3), candidate("いい", "いい", -4)}, {}};
    requests->results["ほん"] = {{candidate("品", "ほん", -3), candidate("本", "ほん", -4)}, {}};

    using Segments = std::vector<std::pair<std::string, Role>>;
    type("かいたほんはいい");
    engine->convert();
    EXPECT_EQ(segments(), (Segments{{"書いた", Role::focused}, {"本はいい", Role::converted}}));
    // 書いた is moved to the front; 海田 and 描いた keep their ranked order behind it.
    EXPECT_EQ(shown(), (std::vector<std::string>{"書いた", "海田", "描いた"}));

    // Moving right twice: 本は and then いい stay as the preview showed them.
    engine->moveFocus(true);
    EXPECT_EQ(segments(), (Segments{{"書いた", Role::converted}, {"本は", Role::focused}, {"いい", Role::converted}}));
    EXPECT_EQ(shown().front(), "本は");
    engine->moveFocus(true);
    EXPECT_EQ(segments(), (Segments{{"書いた", Role::converted}, {"本は", Role::converted}, {"いい", Role::focused}}));
    // Ranked order would be イイ, いい. The list is turned round because the preview showed いい.
    EXPECT_EQ(shown(), (std::vector<std::string>{"いい", "イイ"}));

    // Back twice: each clause reopens as it was, with what follows unchanged.
    engine->moveFocus(false);
    EXPECT_EQ(segments(), (Segments{{"書いた", Role::converted}, {"本は", Role::focused}, {"いい", Role::converted}}));
    engine->moveFocus(false);
    EXPECT_EQ(segments(), (Segments{{"書いた", Role::focused}, {"本はいい", Role::converted}}));

    // A candidate chosen for a clause is still chosen when the clause is reopened.
    engine->highlight(2);
    EXPECT_EQ(engine->state().segments[0].text, "描いた");
    engine->moveFocus(true);
    EXPECT_EQ(segments(), (Segments{{"描いた", Role::converted}, {"本は", Role::focused}, {"いい", Role::converted}}));
    engine->moveFocus(false);
    EXPECT_EQ(segments(), (Segments{{"描いた", Role::focused}, {"本はいい", Role::converted}}));
    // The order is the ranked one, 海田, 書いた, 描いた, with the chosen text moved to the front. Moving
    // it within the list shown before would have given 描いた, 書いた, 海田.
    EXPECT_EQ(shown(), (std::vector<std::string>{"描いた", "海田", "書いた"}));
    const auto commit = engine->commitConverted();
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->text, "描いた本はいい");
    // The focus was moved back to the first clause, so the rest is preview again and is recorded
    // as one clause, not as 本は and いい.
    EXPECT_EQ(commit->clauses, (std::vector<Commit::Clause>{{"かいた", "描いた"}, {"ほんはいい", "本はいい"}}));
}

// A clause of the best conversion never ends inside one of its words.
TEST_F(Clauses, TheFirstClauseEndsOnAWordOfTheBestConversion) {
    // The first-clause list ranks 一 (-3) above 一々 (-5), but its two kana would end in the middle
    // of 一々, which covers four. The cut therefore has to fall after いちいち.
    requests->results["いちいちかく"] = {
        {candidate({element("一々", "いちいち"), element("書く", "かく", 700)}, 6, -10)},
        {candidate({element("一", "いち")}, 2, -3), candidate({element("一々", "いちいち")}, 4, -5)}};
    requests->results["いちいち"] = {{candidate("一々", "いちいち", -5), candidate("位置位置", "いちいち", -9)}, {}};
    type("いちいちかく");
    engine->convert();
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{{"一々", Role::focused}, {"書く", Role::converted}}));
}

TEST_F(Clauses, SelectingAFocusCandidateGoesOnOrCommitsEveryClause) {
    type("きょうはいいてんき");
    engine->convert();
    // Unlike highlight, select does not wrap: an index outside the list changes nothing and the
    // composition goes on.
    EXPECT_TRUE(engine->select(7).isContinued());
    EXPECT_TRUE(engine->select(-1).isContinued());
    EXPECT_EQ(engine->state().segments[0].text, "今日は");
    // Choosing a candidate also fixes the clause and moves the focus to the next one. On the last
    // clause there is no next one, so the same call commits.
    EXPECT_TRUE(engine->select(1).isContinued());
    EXPECT_EQ(segments()[0], (std::pair<std::string, Role>{"教は", Role::converted}));
    EXPECT_EQ(engine->state().segments[1].text, "いい");
    EXPECT_TRUE(engine->select(0).isContinued());
    const auto result = engine->select(1);
    ASSERT_TRUE(result.isCommitted());
    EXPECT_EQ(result.commit->text, "教はいい転機");
    EXPECT_EQ(result.commit->reading, "きょうはいいてんき");
    // Three clauses were chosen one by one, so three are recorded, each with the kana it was
    // chosen for.
    EXPECT_EQ(result.commit->clauses, (std::vector<Commit::Clause>{{"きょうは", "教は"}, {"いい", "いい"}, {"てんき", "転機"}}));
    EXPECT_TRUE(result.commit->mayBeWord);
    EXPECT_FALSE(result.commit->context);
    // A commit leaves the engine empty, ready for the next composition.
    EXPECT_TRUE(engine->state().isEmpty());
}

TEST_F(Clauses, SelectingAPredictionCommitsItWithTheTypedReading) {
    // A prediction: its reading きょうこそ is longer than the きょう that will be typed. Placed first, it
    // is what index 0 selects.
    requests->results["きょう"].mainResults.insert(requests->results["きょう"].mainResults.begin(),
                                                  candidate("今日こそ", "きょうこそ", -6, true));
    type("てんき");
    engine->convert();
    type("きょう");  // the focused clause is fixed by typing
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{{"天気", Role::converted}, {"きょう", Role::input}}));
    // The inserted prediction plus the two scripted results 今日 and 京.
    ASSERT_EQ(engine->predictions().size(), 3u);
    const auto result = engine->select(0);
    ASSERT_TRUE(result.isCommitted());
    EXPECT_EQ(result.commit->text, "天気今日こそ");
    // The clause is recorded under the typed きょう, not under the prediction's longer reading. The
    // fixed clause before it is committed along with it.
    EXPECT_EQ(result.commit->clauses, (std::vector<Commit::Clause>{{"てんき", "天気"}, {"きょう", "今日こそ"}}));
    EXPECT_EQ(result.commit->reading, "てんききょう");
}

// Typing after the first conversion fixes 天気 for good. The second conversion covers the nine kana
// after it, and cancelling undoes the clauses fixed within that second conversion.
TEST_F(Clauses, CancellingReopensTheClausesOfThisConversionOnly) {
    type("てんき");
    engine->convert();
    type("きょうはいいてんき");
    engine->convert();
    engine->moveFocus(true);
    engine->moveFocus(true);
    engine->cancelConversion();
    EXPECT_EQ(engine->state().phase, Phase::composing);
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{{"天気", Role::converted},
                                                                      {"きょうはいいてんき", Role::input}}));
    // Two characters of 天気 plus nine kana.
    EXPECT_EQ(engine->state().caret, 11);
    engine->convert();
    engine->deleteBackward();  // Delete while converting is a cancel
    EXPECT_EQ(engine->state().phase, Phase::composing);
    // The nine kana are still there: the key was spent on leaving the conversion and deleted
    // nothing.
    EXPECT_EQ(engine->state().markedText(), "天気きょうはいいてんき");
}

TEST_F(Clauses, Commits) {
    type("きょうはいいてんき");
    engine->convert();
    engine->moveFocus(true);
    // The raw commit goes back to the kana even for 今日は, which was already fixed, and records no
    // clauses.
    auto raw = engine->commitRaw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->text, "きょうはいいてんき");
    EXPECT_EQ(raw->reading, "きょうはいいてんき");
    EXPECT_TRUE(raw->clauses.empty());
    // The first commit emptied the composition, so there is nothing left to return.
    EXPECT_FALSE(engine->commitRaw());

    type("きょうはいいてんき");
    engine->convert();
    // Converting needs no walk through the clauses: the focus and the preview are committed as
    // displayed, the preview as a single clause.
    auto shownCommit = engine->commitConverted();
    ASSERT_TRUE(shownCommit);
    EXPECT_EQ(shownCommit->text, "今日はいい天気");
    EXPECT_EQ(shownCommit->clauses, (std::vector<Commit::Clause>{{"きょうは", "今日は"}, {"いいてんき", "いい天気"}}));

    // Composing, no live conversion, no fixed clause: the same as the raw commit.
    type("てんき");
    auto composed = engine->commitConverted();
    ASSERT_TRUE(composed);
    EXPECT_EQ(*composed, Commit("てんき", "てんき", {}, true));

    // With fixed clauses: their texts followed by the kana.
    type("てんき");
    engine->convert();
    type("いい");
    composed = engine->commitConverted();
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->text, "天気いい");
    // Kana that were not converted are recorded as a clause whose text equals its reading.
    EXPECT_EQ(composed->clauses, (std::vector<Commit::Clause>{{"てんき", "天気"}, {"いい", "いい"}}));
}

// Restoring goes straight to the converting phase with the usual first cut; no separate convert is
// needed.
TEST_F(Clauses, RestoringAReadingConvertsIt) {
    engine->restore("きょうはいいてんき");
    EXPECT_EQ(engine->state().phase, Phase::converting);
    EXPECT_EQ(engine->state().segments[0].text, "今日は");
}

TEST_F(Clauses, FixedClausesStayWhenTheKanaAfterThemAreDeleted) {
    type("てんき");
    engine->convert();
    type("き");
    // Removes the one き. 天気 is now the only segment, and the caret stands after its two
    // characters.
    engine->deleteBackward();
    EXPECT_EQ(segments(), (std::vector<std::pair<std::string, Role>>{{"天気", Role::converted}}));
    EXPECT_EQ(engine->state().caret, 2);
    const auto before = engine->state();
    // Deleting does not reach into a fixed clause, so the whole state must compare equal. It takes
    // clear() to remove the clause.
    engine->deleteBackward();
    EXPECT_EQ(engine->state(), before);
    engine->clear();
    EXPECT_EQ(engine->state(), CompositionState::empty());
}

// Choosing 私は of words 私 (ワタシ) and the phonetic は (ワ) for the typed わたしわ.
TEST_F(Clauses, ClauseReadingsFollowThePhoneticSettings) {
    // The count 9 is the number of keys in watashiwa, since each romaji letter is one input
    // element here. The は element carries the ruby ワ, so its text and its sound differ.
    requests->results["わたしわ"] = {{candidate({element("私", "わたし"), kk::DicdataElement("は", "ワ", 261, 261, 501, -3)}, 9, -8),
                                      candidate("渡し輪", "わたしわ", -12)},
                                     {}};
    const struct {
        bool phonetic;
        bool contextualN;
        std::string reading;
    } cases[] = {{true, false, "わたしは"}, {false, false, "わたしわ"}, {false, true, "わたしわ"}};
    for (const auto& c : cases) {
        make([&](auto& configuration) {
            configuration.kanaInput = false;
            configuration.phoneticRomaji = c.phonetic;
            configuration.contextualN = c.contextualN;
        });
        engine->insert("watashiwa");
        engine->convert();
        const auto commit = engine->commitConverted();
        ASSERT_TRUE(commit);
        EXPECT_EQ(commit->text, "私は");
        // With phonetic romaji on, the particle is recorded as it is written, は. Otherwise the
        // reading stays as the keys gave it, わ; contextual n alone does not change that.
        EXPECT_EQ(commit->reading, c.reading) << c.phonetic << c.contextualN;
    }
}

// A single n typed for ん is recorded with its ん when contextual n is on.
TEST_F(Clauses, ContextualNRecordsTheLongerHiraganaReading) {
    // Looked up under かに, what the four keys of kani produce, while the words read かん and に. The
    // words' reading is thus one ん longer than the typed kana.
    requests->results["かに"] = {{candidate({element("観", "かん"), element("に", "に", 200)}, 4, -8)}, {}};
    for (const bool contextualN : {true, false}) {
        make([&](auto& configuration) {
            configuration.kanaInput = false;
            configuration.contextualN = contextualN;
        });
        engine->insert("kani");
        engine->convert();
        const auto commit = engine->commitConverted();
        ASSERT_TRUE(commit);
        EXPECT_EQ(commit->reading, contextualN ? "かんに" : "かに");
    }
}

}  // namespace
}  // namespace ravo
