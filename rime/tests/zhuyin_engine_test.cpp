/*
 * Types Zhuyin keys into an engine over a deployed librime and checks what it shows, offers and
 * commits. Symbols collect in a pending syllable until a tone key completes it; completed
 * syllables and literals then take one position each, and ranges of positions are half-open.
 * convert lists choices around the caret, select fixes one of them over its range, and edits shift
 * or drop the fixed ranges. Commits carry the text, its reading and the fixed choices as clauses,
 * together with text that was pushed out of a full buffer and not yet taken.
 */
#include <gtest/gtest.h>

#include "platform/text.h"
#include "rime/tests/support/engine_fixture.h"
#include "rime/zhuyin_engine.h"

using namespace ravo;
using Fixed = ZhuyinEngine::Fixed;
using Role = CompositionSegment::Role;
using test::texts;

namespace {

// Used for the deployment and for the respelling's decoder, so both work with the same keyboard.
RimeSchema zhuyinSchema() {
    RimeSchema schema;
    schema.keyboard = ChineseKeyboard::zhuyin;
    return schema;
}

// Standard-layout keys of syllables written in bopomofo ("ㄋㄧˇ"; no mark is the first tone).
std::string keys(std::initializer_list<const char*> syllables) {
    std::string out;
    // The result of fromText is dereferenced unchecked, so the tests must pass well-formed
    // bopomofo.
    for (const char* s : syllables) out += Zhuyin::keys(*Zhuyin::Syllable::fromText(s), ZhuyinLayout::standard);
    return out;
}
// The symbol keys alone, without a tone.
std::string symbols(const char* syllable) {
    std::string k = keys({syllable});
    // The tone key is the last byte. For ㄋㄧ the keys are "su " with a space for the first tone,
    // which leaves "su".
    k.pop_back();
    return k;
}

class ZhuyinEngineTest : public test::EngineTest {
protected:
    ZhuyinEngineTest() {
        // Deployment has to finish before the engine opens a session on the runtime.
        deployOrFail(zhuyinSchema());
        e = std::make_unique<ZhuyinEngine>(runtime, ChineseScript::simplified);
        EXPECT_TRUE(e->openSession());
    }
    std::string marked() const { return e->state().markedText(); }
    std::string shown() const {
        std::string out;
        for (const auto& t : e->texts()) out += t;
        return out;
    }
    // n first-tone syllables ㄉㄚ (大).
    void typeDa(int n) {
        // The mark ˋ is the fourth tone, so each syllable reads da4.
        for (int i = 0; i < n; ++i) e->insert(keys({"ㄉㄚˋ"}));
    }

    std::unique_ptr<ZhuyinEngine> e;
};

}  // namespace

TEST_F(ZhuyinEngineTest, ConvertsSyllablesIntoASentence) {
    EXPECT_EQ(e->traits(), (EngineTraits{EngineTraits::Composition::sentence, true, false, false}));
    EXPECT_EQ(e->state(), CompositionState::empty());
    e->insert(symbols("ㄋㄧ"));
    auto state = e->state();
    EXPECT_EQ(state.segments, (std::vector<CompositionSegment>{{"ㄋㄧ", Role::input}}));
    // The state's caret counts shown characters, including the two symbols of the pending
    // syllable.
    EXPECT_EQ(state.caret, 2);
    // The third-tone key completes ㄋㄧ, which turns it from raw input into converted text.
    e->insert("3");
    e->insert(keys({"ㄏㄠˇ"}));
    state = e->state();
    EXPECT_EQ(marked(), "你好");
    EXPECT_EQ(e->texts(), (std::vector<std::string>{"你", "好"}));
    EXPECT_EQ(state.segments, (std::vector<CompositionSegment>{{"你好", Role::converted}}));
    EXPECT_EQ(state.caret, 2);
    EXPECT_EQ(state.reading, "ni3hao3");
    // The code separates syllables with an apostrophe, while the reading runs them together.
    EXPECT_EQ(e->code(0, 2), "ni3'hao3");
    EXPECT_EQ(state.phase, CompositionState::Phase::composing);

    const auto commit = e->commitConverted();
    ASSERT_TRUE(commit);
    EXPECT_EQ(*commit, Commit("你好", "ni3hao3", {}, true));
    EXPECT_EQ(e->state(), CompositionState::empty());
}

TEST_F(ZhuyinEngineTest, ToneKeysCompleteOrRetoneSyllables) {
    // With nothing typed there is no syllable for a tone key to complete or change.
    EXPECT_FALSE(e->accepts(" "));
    EXPECT_FALSE(e->accepts("3"));
    EXPECT_TRUE(e->accepts(symbols("ㄋ")));
    EXPECT_FALSE(e->accepts("a b"));
    // A second initial replaces the first.
    e->insert(symbols("ㄓ") + symbols("ㄉ") + symbols("ㄨㄥ"));
    EXPECT_EQ(marked(), "ㄉㄨㄥ");
    // A syllable is pending, so the space is now taken as the first tone.
    EXPECT_TRUE(e->accepts(" "));
    e->insert(" ");
    EXPECT_EQ(marked(), "东");
    EXPECT_TRUE(e->pending().isEmpty());
    // Space can complete a syllable but not retone one, so it is refused once nothing is pending;
    // the other tone keys are still accepted.
    EXPECT_FALSE(e->accepts(" "));
    EXPECT_TRUE(e->accepts("3"));
    // "6" completes with the second tone.
    e->insert(symbols("ㄕ") + "6");
    EXPECT_EQ(e->reading(0, 2), "dong1shi2");
    // A tone key on a completed syllable changes its tone.
    e->insert("4");
    EXPECT_EQ(e->reading(0, 2), "dong1shi4");
    EXPECT_EQ(marked(), "东是");
    // A tone librime does not know is swallowed.
    e->insert(symbols("ㄋㄧ") + " ");
    // The syllable stays pending and can still be given a tone that exists.
    EXPECT_EQ(e->pending().symbols(), "ㄋㄧ");
    // The pending syllable takes no position.
    EXPECT_EQ(e->length(), 2);
    EXPECT_TRUE(e->clearPending());
    // The result tells whether there was anything to clear.
    EXPECT_FALSE(e->clearPending());
    EXPECT_EQ(marked(), "东是");
}

TEST_F(ZhuyinEngineTest, RetoningDropsTheFixedSegmentOverIt) {
    e->insert(keys({"ㄕˊ", "ㄐㄧㄢ"}));
    // The choices are listed by convert, so it has to come before select.
    ASSERT_TRUE(e->convert());
    const auto list = e->choices();
    const auto at = std::find_if(list.begin(), list.end(), [](const Fixed& f) { return f.text == "时间"; });
    ASSERT_NE(at, list.end());
    e->select(static_cast<int>(at - list.begin()));
    EXPECT_EQ(e->fixed().size(), 1u);
    // Turns jian1 into jian4. The chosen 时间 was picked for shi2jian1 and no longer fits.
    e->insert("4");
    EXPECT_TRUE(e->fixed().empty());
    EXPECT_EQ(e->reading(0, 2), "shi2jian4");
}

TEST_F(ZhuyinEngineTest, DeletesSymbolsThenPositions) {
    e->insert(keys({"ㄋㄧˇ"}) + symbols("ㄐㄧ"));
    // Removes one symbol of the pending syllable, not the whole of it.
    e->deleteBackward();
    EXPECT_EQ(e->pending().symbols(), "ㄐ");
    // The caret cannot move, nor delete forward, while a syllable is being typed.
    e->moveCaret(CaretMotion::start);
    // The engine's own caret counts positions and leaves out the pending symbols, unlike the one
    // in the state.
    EXPECT_EQ(e->caret(), 1);
    e->deleteBackward();
    EXPECT_TRUE(e->pending().isEmpty());
    e->insert(keys({"ㄏㄠˇ"}));
    e->moveCaret(CaretMotion::left);
    e->moveCaret(CaretMotion::left);
    // One step more than there are positions: the caret stops at 0.
    e->moveCaret(CaretMotion::left);
    EXPECT_EQ(e->caret(), 0);
    // Removes the syllable after the caret, here ni3, so hao3 is left.
    e->deleteForward();
    EXPECT_EQ(e->reading(0, e->length()), "hao3");
    e->moveCaret(CaretMotion::end);
    EXPECT_EQ(e->caret(), 1);
    e->deleteBackward();
    EXPECT_EQ(e->state(), CompositionState::empty());
}

TEST_F(ZhuyinEngineTest, LiteralsSplitTheSentence) {
    EXPECT_FALSE(e->insertLiteral(""));
    e->insert(keys({"ㄋㄧˇ"}) + symbols("ㄏㄠ"));
    // A pending syllable is completed in the first tone: 好 has none, so the literal is refused.
    EXPECT_FALSE(e->insertLiteral("，"));
    e->clearPending();
    EXPECT_TRUE(e->insertLiteral("，"));
    e->insert(keys({"ㄏㄠˇ"}));
    EXPECT_EQ(marked(), "你，好");
    // The literal takes position 1 and appears in the reading, but the code leaves it out.
    EXPECT_EQ(e->reading(0, 3), "ni3，hao3");
    EXPECT_EQ(e->code(0, 3), "ni3'hao3");
    // A tone key after a literal does nothing to it.
    e->moveCaret(CaretMotion::left);
    e->insert("4");
    EXPECT_EQ(marked(), "你，好");
    const auto c = e->commit(0, 3);
    // A range with a literal in it does not count as a possible word; the single syllable below
    // does.
    EXPECT_FALSE(c.mayBeWord);
    EXPECT_TRUE(e->commit(0, 1).mayBeWord);
    // Literal texts come through raw commits as they are.
    const auto raw = e->commitRaw();
    ASSERT_TRUE(raw);
    // Syllables are spelled out with their tone marks instead of being converted.
    EXPECT_EQ(raw->text, "ㄋㄧˇ，ㄏㄠˇ");
}

TEST_F(ZhuyinEngineTest, UnknownSyllablesShowTheirBopomofo) {
    e->restore("ni3ma1");
    EXPECT_EQ(marked(), "你ㄇㄚ");
    // A syllable without a known character still takes one position.
    EXPECT_EQ(e->caret(), 2);
    // A reading that cannot be parsed leaves the engine empty; the earlier sentence does not stay
    // either.
    e->restore("nonsense");
    EXPECT_EQ(e->state(), CompositionState::empty());
}

TEST_F(ZhuyinEngineTest, CandidatesEndAtTheCaretAndStopAtLiterals) {
    e->insert(keys({"ㄋㄧˇ"}));
    e->insertLiteral("，");
    e->insert(keys({"ㄅㄨˋ", "ㄓ", "ㄉㄠˋ"}));
    ASSERT_TRUE(e->convert());
    std::set<std::pair<int, int>> spans;
    for (const auto& f : e->choices()) spans.insert({f.lower, f.upper});
    // The literal is at position 1 and the caret at 5. Spans may start at 2, 3 or 4, but one from
    // 0 or 1 would include the literal.
    EXPECT_EQ(spans, (std::set<std::pair<int, int>>{{2, 5}, {3, 5}, {4, 5}}));
    // The choice covering the most syllables is listed first.
    EXPECT_EQ(e->choices().front(), (Fixed{2, 5, "不知道"}));
    EXPECT_EQ(e->state().phase, CompositionState::Phase::converting);
    EXPECT_EQ(e->state().candidates.size(), e->choices().size());

    // At the start the spans begin at position 0.
    e->cancelConversion();
    EXPECT_EQ(e->state().phase, CompositionState::Phase::composing);
    e->moveCaret(CaretMotion::start);
    ASSERT_TRUE(e->convert());
    // There is nothing before the caret to end at, so the spans run forward from it, and the
    // literal at 1 limits them to one syllable. Reusing the entry's own text leaves just its
    // bounds to be compared.
    for (const auto& f : e->choices()) EXPECT_EQ(f, (Fixed{0, 1, f.text}));
    EXPECT_EQ(e->choices().front().text, "你");
}

TEST_F(ZhuyinEngineTest, ConvertHighlightsWhatIsShown) {
    // There is nothing to convert yet.
    EXPECT_FALSE(e->convert());
    e->insert(keys({"ㄉㄚˋ", "ㄒㄧㄠˇ", "ㄒㄩㄝˊ", "ㄕㄥ"}));
    e->moveCaret(CaretMotion::left);
    ASSERT_TRUE(e->convert());
    const auto& list = e->choices();
    ASSERT_FALSE(list.empty());
    const Fixed& highlighted = list[*e->state().highlightedIndex];
    std::string shownThere;
    // Joins the shown text of the positions that the highlighted choice covers, so the comparison
    // does not depend on where the dictionary splits words.
    for (int p = highlighted.lower; p < highlighted.upper; ++p) shownThere += e->texts()[p];
    EXPECT_EQ(highlighted.text, shownThere);
    // The caret was moved to 3, so 生 at position 3 is left out.
    EXPECT_EQ(highlighted.upper, 3);
    const auto state = e->state();
    EXPECT_EQ(state.phase, CompositionState::Phase::converting);
    ASSERT_FALSE(state.segments.empty());
    const auto focused = std::find_if(state.segments.begin(), state.segments.end(),
                                      [](const CompositionSegment& s) { return s.role == Role::focused; });
    ASSERT_NE(focused, state.segments.end());
    EXPECT_EQ(focused->text, highlighted.text);
    EXPECT_EQ(state.caret, highlighted.upper);
    // One past the last index: the call is ignored and the highlight stays.
    e->highlight(static_cast<int>(list.size()));
    EXPECT_EQ(e->state().highlightedIndex, state.highlightedIndex);
}

TEST_F(ZhuyinEngineTest, ChoicesStayFixedUntilEditedOrOverlapped) {
    e->insert(keys({"ㄕˊ", "ㄐㄧㄢ"}));
    ASSERT_TRUE(e->convert());
    // An index outside the list fixes nothing and leaves the composition going.
    EXPECT_TRUE(e->select(99).isContinued());
    EXPECT_TRUE(e->fixed().empty());
    auto list = e->choices();
    // Looked up by its text, since its index depends on the order of the dictionary's candidates.
    auto at = std::find_if(list.begin(), list.end(), [](const Fixed& f) { return f.text == "时间"; });
    ASSERT_NE(at, list.end());
    EXPECT_TRUE(e->select(static_cast<int>(at - list.begin())).isContinued());
    EXPECT_EQ(e->fixed(), (std::vector<Fixed>{{0, 2, "时间"}}));
    // Selecting ends the choosing, so nothing is highlighted any more.
    EXPECT_FALSE(e->state().highlightedIndex);
    // Typing after it leaves it alone.
    e->insert(keys({"ㄉㄚˋ"}));
    EXPECT_EQ(e->fixed(), (std::vector<Fixed>{{0, 2, "时间"}}));
    EXPECT_TRUE(marked().starts_with("时间"));
    // Typing at the start moves it right.
    e->moveCaret(CaretMotion::start);
    e->insert(keys({"ㄉㄚˋ"}));
    // One syllable inserted before the range {0, 2} shifts both of its ends by one.
    EXPECT_EQ(e->fixed(), (std::vector<Fixed>{{1, 3, "时间"}}));
    // A one-syllable choice inside it replaces it.
    e->moveCaret(CaretMotion::right);
    ASSERT_TRUE(e->convert());
    list = e->choices();
    at = std::find_if(list.begin(), list.end(), [](const Fixed& f) { return f.text == "十"; });
    ASSERT_NE(at, list.end());
    e->select(static_cast<int>(at - list.begin()));
    // Fixed ranges may not overlap, so 时间 is dropped as a whole and its second syllable is free
    // again.
    EXPECT_EQ(e->fixed(), (std::vector<Fixed>{{1, 2, "十"}}));
    // Inserting inside a fixed segment drops it.
    e->clear();
    e->insert(keys({"ㄕˊ", "ㄐㄧㄢ"}));
    ASSERT_TRUE(e->convert());
    list = e->choices();
    at = std::find_if(list.begin(), list.end(), [](const Fixed& f) { return f.text == "时间"; });
    e->select(static_cast<int>(at - list.begin()));
    // Moves the caret to 1, between the two syllables of 时间.
    e->moveCaret(CaretMotion::left);
    e->insert(keys({"ㄉㄚˋ"}));
    EXPECT_TRUE(e->fixed().empty());
}

TEST_F(ZhuyinEngineTest, LearnedWordsComeFirst) {
    std::vector<std::string> asked;
    e->setLearnedWords([&](const std::string& reading) -> std::vector<std::string> {
        asked.push_back(reading);
        // 时间 is also a dictionary candidate, so returning it here tests that the two entries are
        // merged.
        if (reading == "shi2jian1") return {"实践", "时间", "三个字"};
        return {};
    });
    e->insert(keys({"ㄕˊ", "ㄐㄧㄢ"}));
    ASSERT_TRUE(e->convert());
    const auto list = e->choices();
    ASSERT_GE(list.size(), 2u);
    // Learned words keep the order in which the callback returned them.
    EXPECT_EQ(list[0], (Fixed{0, 2, "实践"}));
    EXPECT_EQ(list[1], (Fixed{0, 2, "时间"}));
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Fixed& f) { return f.text == "时间"; }), 1);
    // The callback is asked with the toned reading of a whole span, without separators.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "shi2jian1"), asked.end());
    // The shown sentence is highlighted, not the first entry.
    EXPECT_EQ(e->state().highlightedIndex, 1);
}

TEST_F(ZhuyinEngineTest, CommitsCompleteOrSpellOutThePendingSyllable) {
    e->insert(keys({"ㄋㄧˇ"}) + symbols("ㄊㄚ"));
    auto c = e->commitConverted();
    ASSERT_TRUE(c);
    // The pending ㄊㄚ is completed in the first tone, as a space would do.
    EXPECT_EQ(c->text, "你他");
    EXPECT_EQ(c->reading, "ni3ta1");

    e->insert(keys({"ㄋㄧˇ"}) + symbols("ㄋㄧ"));
    c = e->commitConverted();
    ASSERT_TRUE(c);
    // ㄋㄧ has no first tone, so its symbols are committed as they are. The reading then equals the
    // text, since no toned reading exists for the whole.
    EXPECT_EQ(*c, Commit("你ㄋㄧ", "你ㄋㄧ", {}, true));

    EXPECT_EQ(e->commitConverted(), std::nullopt);
    EXPECT_EQ(e->commitRaw(), std::nullopt);
    e->insert(keys({"ㄋㄧˇ"}) + symbols("ㄏ"));
    c = e->commitRaw();
    ASSERT_TRUE(c);
    // A raw commit does not try to complete ㄏ; it is appended without a tone.
    EXPECT_EQ(*c, Commit("ㄋㄧˇㄏ", "ㄋㄧˇㄏ", {}, true));
}

TEST_F(ZhuyinEngineTest, CommitsCarryTheChoicesAsClauses) {
    e->insert(keys({"ㄕˊ", "ㄐㄧㄢ", "ㄉㄚˋ", "ㄐㄧㄚ"}));
    e->moveCaret(CaretMotion::left);
    // The caret is now at 2, right behind ㄐㄧㄢ, so 时间 is among the choices that end there.
    e->moveCaret(CaretMotion::left);
    ASSERT_TRUE(e->convert());
    auto list = e->choices();
    auto at = std::find_if(list.begin(), list.end(), [](const Fixed& f) { return f.text == "时间"; });
    ASSERT_NE(at, list.end());
    e->select(static_cast<int>(at - list.begin()));
    EXPECT_EQ(e->commit(0, 4).clauses, (std::vector<Commit::Clause>{{"shi2jian1", "时间"}}));
    // The range starts inside the fixed segment, and a clause is not split, so it is left out.
    EXPECT_TRUE(e->commit(1, 4).clauses.empty());
    const auto c = e->commitConverted();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text, "时间大家");
    EXPECT_TRUE(c->mayBeWord);
    EXPECT_EQ(c->clauses, (std::vector<Commit::Clause>{{"shi2jian1", "时间"}}));
}

TEST_F(ZhuyinEngineTest, AFullBufferPushesItsOldestTextOut) {
    // Fills the buffer to its limit of 20 positions, which by itself pushes nothing out.
    typeDa(20);
    EXPECT_EQ(e->length(), 20);
    EXPECT_EQ(e->takeOverflow(), std::nullopt);
    typeDa(1);
    EXPECT_EQ(e->length(), 20);
    auto overflow = e->takeOverflow();
    ASSERT_TRUE(overflow);
    EXPECT_EQ(overflow->text, "大");
    EXPECT_EQ(overflow->reading, "da4");
    // The pushed-out text is merely the part that no longer fitted, so it is not offered as a
    // word.
    EXPECT_FALSE(overflow->mayBeWord);
    // Taking the overflow empties it.
    EXPECT_EQ(e->takeOverflow(), std::nullopt);
    // The text that went out still serves as context for what follows.
    EXPECT_EQ(e->leftContext(), "大");

    // Two flushes before the overflow is taken make one commit.
    typeDa(2);
    overflow = e->takeOverflow();
    ASSERT_TRUE(overflow);
    EXPECT_EQ(overflow->text, "大大");
    EXPECT_EQ(overflow->reading, "da4da4");

    // With the caret before the cut nothing goes out.
    e->clear();
    std::string reading;
    for (int i = 0; i < 21; ++i) reading += "da4";
    // Restoring does not apply the limit, so 21 positions stay; the check happens on typing.
    e->restore(reading);
    EXPECT_EQ(e->length(), 21);
    e->moveCaret(CaretMotion::start);
    // The caret ends at 1. Getting back from 22 to 20 positions would cut at 2, behind the caret.
    typeDa(1);
    EXPECT_EQ(e->length(), 22);
    EXPECT_EQ(e->takeOverflow(), std::nullopt);
}

TEST_F(ZhuyinEngineTest, AFixedSegmentGoesOutWhole) {
    e->insert(keys({"ㄒㄧㄠˇ", "ㄒㄩㄝˊ", "ㄕㄥ"}));
    ASSERT_TRUE(e->convert());
    ASSERT_EQ(e->choices().front(), (Fixed{0, 3, "小学生"}));
    e->select(0);
    // Together with the three fixed syllables this makes exactly 20.
    typeDa(17);
    EXPECT_EQ(e->takeOverflow(), std::nullopt);
    typeDa(1);
    const auto overflow = e->takeOverflow();
    ASSERT_TRUE(overflow);
    // One position too many would need just one syllable to go, but the fixed segment is not
    // split, so all three leave and 21 - 3 = 18 remain.
    EXPECT_EQ(overflow->text, "小学生");
    EXPECT_EQ(overflow->clauses, (std::vector<Commit::Clause>{{"xiao3xue2sheng1", "小学生"}}));
    EXPECT_EQ(e->length(), 18);
    EXPECT_TRUE(e->fixed().empty());
}

TEST_F(ZhuyinEngineTest, EveryCommitPathKeepsAPendingOverflow) {
    // Converted commit.
    typeDa(21);
    auto c = e->commitConverted();
    ASSERT_TRUE(c);
    // Counts characters, not UTF-8 bytes: one from the overflow and 20 from the buffer.
    EXPECT_EQ(platform::text::characterCount(c->text), 21u);
    EXPECT_FALSE(c->mayBeWord);
    // The commit has used the overflow up, so it cannot be delivered twice.
    EXPECT_EQ(e->takeOverflow(), std::nullopt);
    // Raw commit.
    typeDa(21);
    c = e->commitRaw();
    ASSERT_TRUE(c);
    // The overflow was converted when it went out, so it stays 大 even in a raw commit; the
    // syllables still in the buffer follow as bopomofo.
    EXPECT_TRUE(c->text.starts_with("大ㄉㄚˋ")) << c->text;
    EXPECT_FALSE(c->mayBeWord);
    // Converted commit with a syllable that cannot be completed.
    typeDa(21);
    // Has no first tone, which sends the commit down the path that spells the pending syllable
    // out.
    e->insert(symbols("ㄋㄧ"));
    c = e->commitConverted();
    ASSERT_TRUE(c);
    std::string expected;
    for (int i = 0; i < 21; ++i) expected += "大";
    EXPECT_EQ(c->text, expected + "ㄋㄧ");
    EXPECT_FALSE(c->mayBeWord);
    EXPECT_EQ(e->takeOverflow(), std::nullopt);
}

TEST_F(ZhuyinEngineTest, RestoresTheLastCommitWithItsChoices) {
    e->insert(keys({"ㄕˊ", "ㄐㄧㄢ"}));
    e->insertLiteral("，");
    e->insert(keys({"ㄉㄚˋ"}));
    e->moveCaret(CaretMotion::left);
    // Positions are shi2, jian1, the literal and da4. Two steps left put the caret at 2, before
    // the literal, where 时间 can be chosen.
    e->moveCaret(CaretMotion::left);
    ASSERT_TRUE(e->convert());
    const auto list = e->choices();
    const auto at = std::find_if(list.begin(), list.end(), [](const Fixed& f) { return f.text == "时间"; });
    e->select(static_cast<int>(at - list.begin()));
    const auto c = e->commitConverted();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->reading, "shi2jian1，da4");

    // This reading holds a literal that the parser would refuse; it works because it matches the
    // last commit, whose composition is brought back.
    e->restore(c->reading);
    EXPECT_EQ(marked(), "时间，大");
    EXPECT_EQ(e->fixed(), (std::vector<Fixed>{{0, 2, "时间"}}));
    // The caret goes to the end, not to where it was before the commit.
    EXPECT_EQ(e->caret(), 4);
    e->clear();

    // After a script change the reading is parsed afresh, and fails on the literal.
    e->setScript(ChineseScript::traditional);
    e->restore(c->reading);
    EXPECT_EQ(e->state(), CompositionState::empty());
    // Without a literal the reading can be parsed, and it is converted in the new script.
    e->restore("shi2jian1");
    EXPECT_EQ(marked(), "時間");
}

TEST_F(ZhuyinEngineTest, ScriptChangesConvertAgain) {
    e->insert(keys({"ㄈㄚ", "ㄓㄢˇ"}));
    EXPECT_EQ(marked(), "发展");
    // Setting the script already in use changes nothing.
    e->setScript(ChineseScript::simplified);
    EXPECT_EQ(marked(), "发展");
    // The syllables are kept, so the sentence can be converted again without being typed again.
    e->setScript(ChineseScript::traditional);
    EXPECT_EQ(marked(), "發展");
    e->setScript(ChineseScript::japanese);
    EXPECT_EQ(marked(), "発展");
}

TEST_F(ZhuyinEngineTest, ReloadsTheUserDictionaryOnlyWhenIdle) {
    e->insert(symbols("ㄋ"));
    // A pending symbol is enough to refuse the reload, and the session in use is left alone.
    EXPECT_FALSE(e->reloadUserDictionary());
    EXPECT_TRUE(e->session().isLive());
    e->clear();
    EXPECT_TRUE(e->reloadUserDictionary());
    // A successful reload leaves a live session behind, so typing can go on at once.
    EXPECT_TRUE(e->session().isLive());
}

TEST_F(ZhuyinEngineTest, RespellsSentencesOnlyWithCharactersTheSyllablesCanBe) {
    // The model starts from -20 and adds 9 for 实践, so by score alone it would win with -11 against
    // -20 for the others.
    e->setRespelling(respelling(zhuyinSchema(), {"时间\tshi jian\t10", "实践\tshi jian\t10", "十间\tshi jian\t10",
                                                  "实间\tshi jian\t10"},
                                {{"实践", 9}}));
    // 践 is jian4, not jian1: librime does not offer it for the second syllable.
    e->insert(keys({"ㄕˊ", "ㄐㄧㄢ"}));
    EXPECT_EQ(marked(), "时间");
    const auto calls = model->calls.size();
    EXPECT_GT(calls, 0u);
    // Removes the second syllable and types it again, which brings back the same sentence.
    e->deleteBackward();
    e->insert(keys({"ㄐㄧㄢ"}));
    EXPECT_EQ(model->calls.size(), calls);  // the rejection is remembered

    e->clear();
    // Also puts a new model in place, so its list of calls starts empty.
    e->setRespelling(respelling(zhuyinSchema(), {"时间\tshi jian\t10", "实间\tshi jian\t10"}, {{"实间", 9}}));
    e->insert(keys({"ㄕˊ"}));
    EXPECT_TRUE(model->calls.empty());  // never for one syllable
    e->insert(keys({"ㄐㄧㄢ"}));
    // 实间 now scores -11 against -20 for 时间, and both of its characters fit the typed syllables.
    EXPECT_EQ(marked(), "实间");

    // A respelling is remembered in its script: another script respells afresh.
    e->setScript(ChineseScript::traditional);
    EXPECT_EQ(marked(), "實間");
}

TEST_F(ZhuyinEngineTest, FindsTheTonesOfASelectedText) {
    struct Case {
        const char* text;
        std::vector<std::string> readings;
        // An empty text gives an empty string, whereas no value means that the readings do not fit
        // the text.
        std::optional<std::string> expected;
    } cases[] = {
        {"", {}, ""},
        {"中", {"zhong"}, "zhong1"},
        {"你好", {"ni", "hao"}, "ni3hao3"},
        {"我们", {"wo", "men"}, "wo3men5"},
        {"中国人", {"zhong", "guo", "ren"}, "zhong1guo2ren2"},
        // Three characters in one window, the fourth alone.
        {"你好大中", {"ni", "hao", "da", "zhong"}, "ni3hao3da4zhong1"},
        {"你好", {"ni"}, std::nullopt},
        {"你", {"hao"}, std::nullopt},
    };
    // There has to be one toneless reading per character: two characters with one reading fail,
    // and so does 你 read as hao. The tone is found from the characters, with 5 for the neutral
    // tone, as in men5.
    for (const auto& c : cases) EXPECT_EQ(e->codes(c.text, c.readings), c.expected) << c.text;
    e->insert(symbols("ㄋ"));
    // This pair succeeded above; it fails here because a syllable is being typed.
    EXPECT_EQ(e->codes("中", {"zhong"}), std::nullopt);
}
