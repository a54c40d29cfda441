/*
 * Checks the input pieces that need no dictionary: the Shift tap detector, candidate paging and
 * labels, the place where the candidate window is anchored, and the loading, revision and
 * expression engines. Each engine is driven directly through insert, restore, caret moves and
 * commits, and its text is compared with the state it derives from that text. A commit or a
 * selection that ends the composition leaves the engine empty, so a second commit returns nothing.
 * No test needs a session or a client.
 */
#include <gtest/gtest.h>

#include "input/candidate_list.h"
#include "input/expression_engine.h"
#include "input/loading_engine.h"
#include "input/revision_engine.h"
#include "input/session_display.h"
#include "input/shift_tap_detector.h"

namespace ravo {
namespace {

TEST(ShiftTapDetector, RecognisesOnlyALoneQuickTap) {
    struct Case {
        const char* name;
        std::vector<std::tuple<std::uint16_t, KeyModifiers, double>> events;  // key, modifiers, time
        // Seconds since the last mouse event, as seen at each change. In the mouse case 0.2 is
        // shorter than the 0.3 the key was held, so the mouse acted after the press.
        double sinceMouse;
        bool tap;
    } cases[] = {
        {"quick tap", {{56, KeyModifiers::shift, 10.0}, {56, {}, 10.3}}, 5, true},
        {"half a second counts", {{56, KeyModifiers::shift, 10.0}, {56, {}, 10.5}}, 5, true},
        {"too long", {{56, KeyModifiers::shift, 10.0}, {56, {}, 10.51}}, 5, false},
        {"mouse during the press", {{56, KeyModifiers::shift, 10.0}, {56, {}, 10.3}}, 0.2, false},
        {"control joins", {{56, KeyModifiers::shift, 10.0}, {59, KeyModifiers{KeyModifiers::shift, KeyModifiers::control}, 10.1}, {56, {}, 10.2}}, 5, false},
        {"right shift", {{60, KeyModifiers::shift, 10.0}, {60, {}, 10.2}}, 5, true},
        {"caps lock on", {{56, KeyModifiers{KeyModifiers::shift, KeyModifiers::capsLock}, 10.0}, {56, KeyModifiers::capsLock, 10.2}}, 5, true},
        {"release alone", {{56, {}, 10.2}}, 5, false},
    };
    for (const auto& c : cases) {
        ShiftTapDetector d;
        bool last = false;
        // Only the answer to the last event is kept, since that is the release that decides the
        // tap.
        for (auto [key, mods, time] : c.events) last = d.flagsChanged(key, mods, time, c.sinceMouse);
        EXPECT_EQ(last, c.tap) << c.name;
        // Each sequence ends with Shift up, so no press may be left behind to pair with a later
        // release.
        EXPECT_FALSE(d.pressedAt) << c.name;
    }
    ShiftTapDetector d;
    d.flagsChanged(56, KeyModifiers::shift, 1.0, 5);
    d.interrupt();  // a letter typed while Shift is down
    EXPECT_FALSE(d.flagsChanged(56, {}, 1.1, 5));
}

// Texts and engine indices run from 0, so "c10" is the eleventh candidate and a test can read a
// position off its text.
std::vector<Candidate> numbered(int n) {
    std::vector<Candidate> out;
    for (int i = 0; i < n; ++i) out.emplace_back("c" + std::to_string(i), Candidate::Source::engine(i));
    return out;
}

TEST(CandidateList, PagesAndPositions) {
    // Twelve candidates, highlight at index 11, page 2, five to a page. Page 2 starts at 2 * 5 =
    // 10 and holds only c10 and c11, so the highlight is at position 11 - 10 = 1.
    CandidateList list{numbered(12), 11, 2, 5};
    auto page = list.currentPage();
    ASSERT_EQ(page.candidates.size(), 2u);
    EXPECT_EQ(page.candidates[0].text, "c10");
    EXPECT_EQ(page.highlightedPosition, 1);
    EXPECT_TRUE(page.hasPreviousPage);
    EXPECT_FALSE(page.hasNextPage);
    EXPECT_EQ(list.pageCount(), 3);
    // A position on the page turns into an index in the whole list: 10 + 1 = 11. Position 2 would
    // be 12, past the end, and position 5 lies outside a page of five.
    EXPECT_EQ(list.index(1), 11);
    EXPECT_EQ(list.index(2), std::nullopt);
    EXPECT_EQ(list.index(5), std::nullopt);
    list.page = 0;
    EXPECT_FALSE(list.currentPage().highlightedPosition);  // highlight off this page
    EXPECT_TRUE(list.currentPage().hasNextPage);
    // Page 3 would start at 15, beyond the twelve candidates; it gives an empty page rather than
    // an error.
    list.page = 3;
    EXPECT_TRUE(list.currentPage().candidates.empty());

    CandidatePresentation p{numbered(10), std::nullopt, 0, false, false, false};
    EXPECT_EQ(p.labels(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
    // Past the ten digit keys a label is the decimal position.
    p.candidates = numbered(12);
    const auto labels = p.labels();
    ASSERT_EQ(labels.size(), 12u);
    EXPECT_EQ(labels[9], "0");
    EXPECT_EQ(labels[10], "11");
    EXPECT_EQ(labels[11], "12");
}

// The anchor counts the characters, not bytes, that stand before the focused segment or, without
// one, before the input that follows converted text. "今日" is two characters, hence 2. When
// everything is converted the anchor falls back to 0.
TEST(SessionDisplay, CandidateAnchor) {
    using Role = CompositionSegment::Role;
    SessionDisplay d = SessionDisplay::idle(InputMode::japanese);
    EXPECT_EQ(d.candidateAnchor(), 0);
    d.segments = {{"今日", Role::converted}, {"は", Role::focused}};
    EXPECT_EQ(d.candidateAnchor(), 2);
    d.segments = {{"きょう", Role::input}};
    EXPECT_EQ(d.candidateAnchor(), 0);
    d.segments = {{"今日", Role::converted}, {"は", Role::input}};
    EXPECT_EQ(d.candidateAnchor(), 2);
    d.segments = {{"今日", Role::converted}};
    EXPECT_EQ(d.candidateAnchor(), 0);
}

TEST(LoadingEngine, HoldsKeysAsPlainText) {
    LoadingEngine e;
    // An apostrophe can only follow held letters, so the empty engine refuses it and accepts it
    // after "xi".
    EXPECT_FALSE(e.accepts("'"));
    EXPECT_FALSE(e.accepts("A"));
    e.insert("xi");
    EXPECT_TRUE(e.accepts("'"));
    e.restore("xy");
    // The caret goes from 2 to 1, and the two inserted letters carry it to 3: x, ab, y.
    e.moveCaret(CaretMotion::left);
    e.insert("ab");
    EXPECT_EQ(e.text(), "xaby");
    EXPECT_EQ(e.state().caret, 3);
    EXPECT_EQ(e.state().segments, (std::vector<CompositionSegment>{{"xaby", CompositionSegment::Role::input}}));
    EXPECT_EQ(e.state().reading, "xaby");
    // Deleting backward at the start and forward at the end must leave the text alone.
    e.moveCaret(CaretMotion::start);
    e.deleteBackward();
    EXPECT_EQ(e.text(), "xaby");
    e.moveCaret(CaretMotion::end);
    e.deleteForward();
    EXPECT_EQ(e.text(), "xaby");

    e.restore("nihao");
    auto commit = e.commitRaw();
    ASSERT_TRUE(commit);
    EXPECT_EQ(*commit, Commit("nihao", "nihao", {}, true));
    EXPECT_TRUE(e.state().isEmpty());
    EXPECT_FALSE(e.commitRaw());

    e.restore("zhongguo");
    EXPECT_EQ(e.state().caret, 8);
}

TEST(LoadingEngine, ZhuyinKeys) {
    LoadingEngine e;
    e.holdsZhuyin = true;
    EXPECT_FALSE(e.accepts("3"));  // a tone first
    EXPECT_TRUE(e.accepts("5"));   // ㄓ
    e.insert("5");
    EXPECT_TRUE(e.accepts("3"));
    e.insert("j");
    // Held zhuyin keys keep the caret at the end, so the move to the start has no effect and it
    // stays at 2.
    e.moveCaret(CaretMotion::start);
    EXPECT_EQ(e.state().caret, 2);
}

TEST(RevisionEngine, OffersTheOriginalThenTheAnswers) {
    RevisionEngine e("hello", TextTask::rewrite(RewriteStyle::formal));
    e.rebuildState();
    EXPECT_EQ(e.state().candidates.size(), 1u);
    // The original takes index 0 and an answer equal to it is dropped, but answers that repeat
    // each other stay: hello, Hello., Hi, Hi. That makes four, with the last at engine index 3.
    e.setResults({"Hello.", "hello", "Hi", "Hi"});
    ASSERT_EQ(e.state().candidates.size(), 4u);
    EXPECT_EQ(e.state().candidates[3].source, Candidate::Source::engine(3));
    // Indices outside 0 to 3 are ignored and the composition goes on.
    EXPECT_EQ(e.select(-1), SelectionResult::continued());
    EXPECT_EQ(e.select(4), SelectionResult::continued());
    EXPECT_FALSE(e.state().isEmpty());
    // The commit carries the chosen answer as text and the original as reading. It also clears the
    // results, so nothing is left for commitConverted.
    EXPECT_EQ(e.select(2), SelectionResult::committed(Commit("Hi", "hello", {}, true)));
    EXPECT_TRUE(e.results().empty());
    EXPECT_FALSE(e.commitConverted());

    RevisionEngine before("text", TextTask::translate(AssistLanguage::english));
    before.rebuildState();
    EXPECT_EQ(before.commitRaw(), Commit("text", "text", {}, true));
    EXPECT_FALSE(before.commitRaw());
}

class ExpressionEngineTest : public ::testing::Test {
protected:
    platform::ManualClock clock;
    ExpressionEngine e{ComputedCandidates("gregorian", "UTC"), clock};
};

// "v" opens an expression and is accepted only while the engine is empty; afterwards digits,
// operators, parentheses and the point are taken. A full-width digit is refused.
TEST_F(ExpressionEngineTest, AcceptsThePrefixThenExpressionCharacters) {
    EXPECT_TRUE(e.accepts("v"));
    EXPECT_FALSE(e.accepts("1"));
    e.insert("v");
    EXPECT_FALSE(e.accepts("v"));
    EXPECT_FALSE(e.accepts("a"));
    EXPECT_FALSE(e.accepts("１"));
    for (auto c : {"0", "9", "+", "-", "*", "/", "^", "%", "(", ")", "."}) EXPECT_TRUE(e.accepts(c)) << c;
    EXPECT_TRUE(e.state().candidates.empty());
    EXPECT_FALSE(e.state().highlightedIndex);
    // With no expression after it, the prefix itself is committed.
    EXPECT_EQ(e.commitConverted(), Commit("v", "v", {}, true));
}

TEST_F(ExpressionEngineTest, ComputesAndCommits) {
    e.insert("v");
    e.insert("1+2");
    const auto s = e.state();
    ASSERT_EQ(s.candidates.size(), 2u);
    EXPECT_EQ(s.candidates[0], Candidate("3", Candidate::Source::engine(0)));
    EXPECT_EQ(s.candidates[1], Candidate("1+2=3", Candidate::Source::engine(1)));
    EXPECT_EQ(s.highlightedIndex, 0);
    EXPECT_EQ(e.select(5), SelectionResult::continued());
    EXPECT_EQ(e.commitConverted(), Commit("3", "v1+2", {}, true));

    // The caret cannot go in front of the prefix, so the start is 1, and deleting backward there
    // must not remove the "v". A raw commit leaves the prefix out of the text but keeps it in the
    // reading.
    e.restore("v12");
    e.moveCaret(CaretMotion::start);
    EXPECT_EQ(e.caret(), 1);
    e.deleteBackward();
    EXPECT_EQ(e.text(), "v12");
    EXPECT_EQ(e.commitRaw(), Commit("12", "v12", {}, true));

    e.restore("v3*4");
    EXPECT_EQ(e.state().caret, 4);
    EXPECT_EQ(e.state().candidates.at(1).text, "3*4=12");

    // With the caret after a lone prefix, deleting does remove it and ends the composition.
    e.restore("v");
    e.deleteBackward();
    EXPECT_TRUE(e.state().isEmpty());
}

}  // namespace
}  // namespace ravo
