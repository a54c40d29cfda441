/*
 * Checks how a composition keeps two views of one text in step: the typed input elements and the
 * converted surface, with a cursor counted in surface characters. Helpers play the typist by
 * inserting one character at a time, and build expected element lists directly. The tests then
 * insert, delete, move, split or complete, and compare surface, cursor and elements. Where an edit
 * cuts through kana typed as several letters, the elements involved become literal kana. A literal
 * separator keeps letters on the two sides of a mid-text edit from combining.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kanakanji/composing/composing_text.h"

using namespace kanakanji;

namespace {

using Element = ComposingText::InputElement;
using Pair = ComposingText::IndexPair;

const InputStyle romaji = InputStyle::roman2kana();
// Literal elements stand for text that is already settled. The expected lists below use this style
// for split kana and for separators the composition inserts itself.
const InputStyle literal = ComposingText::literalStyle();

Element E(const char* c, const InputStyle& style = romaji) { return Element(Character(c), style); }
Element separator(const InputStyle& style = romaji) { return Element(InputPiece::compositionSeparator(), style); }

// One insertion per character makes conversion advance as it does with real keystrokes, and leaves
// the cursor at the end of the surface.
ComposingText typed(std::string_view text, const InputStyle& style = romaji) {
    ComposingText c;
    for (const auto& ch : characters(text)) c.insertAtCursorPosition(ch.text(), style);
    return c;
}

// Builds the expected input without going through ComposingText, so a comparison does not depend
// on the insertion path being tested.
std::vector<Element> elements(std::string_view text, const InputStyle& style = romaji) {
    std::vector<Element> out;
    for (auto& c : characters(text)) out.emplace_back(std::move(c), style);
    return out;
}

}  // namespace

// A pair joins a boundary in the input to the matching boundary in the surface, as {input index,
// surface index}. Boundaries exist only where both sides can be cut: kya becomes きゃ as a whole, so
// {3, 2} is present but nothing for inputs 1 and 2. Pairs can also disappear as typing goes on:
// kyan has {4, 3} for the pending n, and once な is formed only {5, 3} is left.
TEST(ComposingText, WorkedExampleAlignment) {
    const struct {
        const char* typed;
        const char* target;
        std::vector<Pair> pairs;
    } steps[] = {
        {"k", "k", {{0, 0}, {1, 1}}},
        {"ky", "ky", {{0, 0}, {1, 1}, {2, 2}}},
        {"kya", "きゃ", {{0, 0}, {3, 2}}},
        {"kyan", "きゃn", {{0, 0}, {3, 2}, {4, 3}}},
        {"kyana", "きゃな", {{0, 0}, {3, 2}, {5, 3}}},
    };
    for (const auto& step : steps) {
        const auto c = typed(step.typed);
        EXPECT_EQ(c.convertTarget, step.target);
        EXPECT_EQ(c.alignedIndexPairs(), step.pairs) << step.typed;
    }
    EXPECT_EQ(typed("kyana").inputIndexToSurfaceIndexMap(), (std::map<int, int>{{0, 0}, {3, 2}, {5, 3}}));
    // Converting the finished element list in one pass must agree with the surface built up key by
    // key.
    EXPECT_EQ(ComposingText::makeConvertTarget(elements("kyana")), "きゃな");

    const auto ka = typed("ka");
    EXPECT_EQ(ka.input.size(), 2u);
    EXPECT_EQ(ka.convertTarget, "か");
    // The cursor counts surface characters, not keystrokes: two elements give one か, so it stands
    // at 1.
    EXPECT_EQ(ka.convertTargetCursorPosition, 1);
    EXPECT_EQ(ka.inputIndexToSurfaceIndexMap(), (std::map<int, int>{{0, 0}, {2, 1}}));
}

TEST(ComposingText, SeparatorsAndStyles) {
    // A leading separator opens no run.
    ComposingText lead;
    // The separator takes an input position but adds no surface text, hence the pair {1, 0}. The a
    // after it starts converting from nothing.
    lead.insertAtCursorPosition({separator(), E("a")});
    EXPECT_EQ(lead.convertTarget, "あ");
    EXPECT_EQ(lead.alignedIndexPairs(), (std::vector<Pair>{{0, 0}, {1, 0}, {2, 1}}));

    // A separator typed after a pending n settles it through the n-separator rule.
    auto n = typed("n");
    n.insertAtCursorPosition({separator()});
    EXPECT_EQ(n.convertTarget, "ん");
    EXPECT_EQ(n.input, (std::vector<Element>{E("n"), separator()}));

    // Runs of different styles do not combine; direct gives characters as typed.
    ComposingText mixed;
    mixed.insertAtCursorPosition("k", romaji);
    // With both letters in romaji style this would be か. The change of style ends the run, so the
    // k stays pending as a plain letter.
    mixed.insertAtCursorPosition("a", InputStyle::direct());
    mixed.insertAtCursorPosition({Element(InputPiece::key(Character("b"), {}), InputStyle::direct())});
    EXPECT_EQ(mixed.convertTarget, "kab");
    // The mark ＠ reaches back and rewrites the か already converted, so two elements leave one
    // character.
    const auto kana = typed("か＠", InputStyle::mapped(InputTableID::defaultKanaJIS()));
    EXPECT_EQ(kana.convertTarget, "が");

    ComposingText onlySeparators;
    onlySeparators.insertAtCursorPosition({separator(), separator()});
    // Emptiness is judged by the surface. Two separators are still held as input, yet there is no
    // text to show.
    EXPECT_TRUE(onlySeparators.isEmpty());
    EXPECT_EQ(onlySeparators.input.size(), 2u);
}

TEST(ComposingText, ForceSplit) {
    auto c = typed("kyana");
    // The argument is a surface position and the result is the matching input position. Surface 2
    // lies after きゃ, which is input 3, an existing boundary, so the elements stay as typed.
    EXPECT_EQ(c.forceSplitInput(2), 3);
    EXPECT_EQ(c.input, elements("kyana"));
    EXPECT_EQ(c.forceSplitInput(0), 0);
    // A position beyond the surface answers with the number of input elements.
    EXPECT_EQ(c.forceSplitInput(9), 5);
    // Surface 1 falls between き and ゃ, where no input boundary exists. The three letters k, y, a
    // are replaced by two literal kana, which creates a boundary at input 1. The n and a outside
    // the cut keep their romaji style.
    EXPECT_EQ(c.forceSplitInput(1), 1);
    EXPECT_EQ(c.input, (std::vector<Element>{E("き", literal), E("ゃ", literal), E("n"), E("a")}));
    // A split changes only how the text is held: the stored surface and a fresh conversion of the
    // new elements must both still read きゃな.
    EXPECT_EQ(c.convertTarget, "きゃな");
    EXPECT_EQ(ComposingText::makeConvertTarget(c.input), "きゃな");
}

TEST(ComposingText, InsertionInTheMiddle) {
    auto c = typed("kana");
    // The result is the distance really moved. The cursor now stands between か and な.
    EXPECT_EQ(c.moveCursorFromCursorPosition(-1), -1);
    c.insertAtCursorPosition("x", romaji);
    EXPECT_EQ(c.convertTarget, "かxな");
    EXPECT_EQ(c.convertTargetCursorPosition, 2);
    // The literal separator after x keeps the new letters from running into the n and a that were
    // typed earlier.
    EXPECT_EQ(c.input, (std::vector<Element>{E("k"), E("a"), E("x"), separator(literal), E("n"), E("a")}));
    // The next piece continues the run before the separator, which moves after it.
    c.insertAtCursorPosition("y", romaji);
    c.insertAtCursorPosition("a", romaji);
    EXPECT_EQ(c.convertTarget, "かゃな");
    // The cursor is again 2 although two more letters were typed, because x, y and a together have
    // become the single ゃ.
    EXPECT_EQ(c.convertTargetCursorPosition, 2);
    EXPECT_EQ(c.input, (std::vector<Element>{E("k"), E("a"), E("x"), E("y"), E("a"), separator(literal), E("n"),
                                             E("a")}));

    // An insertion keeps the old text after the cursor as it stood.
    ComposingText stale(1, elements("ab", literal), "aZ");
    stale.insertAtCursorPosition("q", literal);
    EXPECT_EQ(stale.convertTarget, "aqZ");

    const auto before = c;
    // Inserting nothing must leave the composition equal to what it was, without adding a
    // separator at the cursor.
    c.insertAtCursorPosition("", romaji);
    c.insertAtCursorPosition(std::vector<Element>{});
    EXPECT_EQ(c, before);
}

TEST(ComposingText, Deletion) {
    // In the middle: a literal separator keeps the two sides apart (x, k, a would give ゕ).
    auto c = typed("xbka");
    EXPECT_EQ(c.convertTarget, "xbか");
    // The cursor goes from 3 to 2, between b and か, so the deletion takes the b.
    c.moveCursorFromCursorPosition(-1);
    c.deleteBackwardFromCursorPosition(1);
    EXPECT_EQ(c.convertTarget, "xか");
    EXPECT_EQ(c.convertTargetCursorPosition, 1);
    EXPECT_EQ(c.input, (std::vector<Element>{E("x"), separator(literal), E("k"), E("a")}));
    // Typing there continues the left run and moves the separator after it.
    c.insertAtCursorPosition("t", romaji);
    c.insertAtCursorPosition("u", romaji);
    EXPECT_EQ(c.convertTarget, "っか");
    EXPECT_EQ(c.input, (std::vector<Element>{E("x"), E("t"), E("u"), separator(literal), E("k"), E("a")}));

    // At the end and at the start no separator is left.
    auto end = typed("kyana");
    // Removing the one character な drops both letters that made it.
    end.deleteBackwardFromCursorPosition(1);
    EXPECT_EQ(end.convertTarget, "きゃ");
    EXPECT_EQ(end.input, elements("kya"));
    auto start = typed("kana");
    // The move stops at 0, and deleting か forward leaves nothing to the left that would have to be
    // kept apart.
    start.moveCursorFromCursorPosition(-10);
    start.deleteForwardFromCursorPosition(1);
    EXPECT_EQ(start.convertTarget, "な");
    EXPECT_EQ(start.input, elements("na"));
    EXPECT_EQ(start.convertTargetCursorPosition, 0);

    // One character of a kana typed as several letters.
    auto kya = typed("kya");
    // The cut falls inside きゃ, so the kana is split first. What remains is a literal き, and the
    // letters k and y are gone from the input.
    kya.deleteBackwardFromCursorPosition(1);
    EXPECT_EQ(kya.convertTarget, "き");
    EXPECT_EQ(kya.input, (std::vector<Element>{E("き", literal)}));

    auto clamp = typed("kana");
    clamp.moveCursorFromCursorPosition(-1);
    // Only one character stands before the cursor, so a request for five removes か and stops at
    // the start.
    clamp.deleteBackwardFromCursorPosition(5);
    EXPECT_EQ(clamp.convertTarget, "な");
    EXPECT_EQ(clamp.convertTargetCursorPosition, 0);
    const auto atStart = clamp;
    clamp.deleteBackwardFromCursorPosition(1);
    EXPECT_EQ(clamp, atStart);
    clamp.deleteForwardFromCursorPosition(7);
    EXPECT_TRUE(clamp.isEmpty());
}

TEST(ComposingText, CursorQueries) {
    auto c = typed("kana");
    EXPECT_TRUE(c.isAtEndIndex());
    c.convertTargetCursorPosition = 3;
    // A cursor set past the end is not corrected before the move: from 3 in the two-character かな,
    // reaching 0 is reported as -3.
    EXPECT_EQ(c.moveCursorFromCursorPosition(-10), -3);
    c.convertTargetCursorPosition = 2;
    EXPECT_EQ(c.moveCursorFromCursorPosition(-10), -2);
    EXPECT_TRUE(c.isAtStartIndex());
    EXPECT_EQ(c.moveCursorFromCursorPosition(5), 2);
    EXPECT_EQ(c.moveCursorFromCursorPosition(-1), -1);
    EXPECT_EQ(c.convertTargetBeforeCursor(), "か");
    c.stopComposition();
    EXPECT_EQ(c, ComposingText());
}

TEST(ComposingText, PrefixCompletion) {
    // By input count the rest is recomputed from its own elements.
    auto byInput = typed("kyana");
    // Three elements, k, y and a, are consumed. The n and a left over are converted afresh to な.
    byInput.prefixComplete(ComposingCount::inputCount(3));
    EXPECT_EQ(byInput.convertTarget, "な");
    EXPECT_EQ(byInput.convertTargetCursorPosition, 1);
    auto all = typed("ka");
    all.prefixComplete(ComposingCount::inputCount(9));
    EXPECT_TRUE(all.input.empty());
    EXPECT_EQ(all.convertTargetCursorPosition, 0);

    // By surface count the text is cut without recomputation.
    auto bySurface = typed("kyana");
    // The cut falls between き and ゃ, so the remaining ゃ becomes a literal element. The cursor
    // drops by the one character consumed, from 3 to 2.
    bySurface.prefixComplete(ComposingCount::surfaceCount(1));
    EXPECT_EQ(bySurface.convertTarget, "ゃな");
    EXPECT_EQ(bySurface.input, (std::vector<Element>{E("ゃ", literal), E("n"), E("a")}));
    EXPECT_EQ(bySurface.convertTargetCursorPosition, 2);

    // Completing exactly up to the cursor puts it at the end of what remains.
    auto atCursor = typed("kana");
    atCursor.moveCursorFromCursorPosition(-1);
    atCursor.prefixComplete(ComposingCount::surfaceCount(1));
    EXPECT_EQ(atCursor.convertTarget, "な");
    EXPECT_EQ(atCursor.convertTargetCursorPosition, 1);
    auto zero = typed("kana");
    zero.convertTargetCursorPosition = 0;
    // The same cursor rule holds for a count of zero: nothing is consumed, but a cursor at 0 moves
    // to the end, here 2.
    zero.prefixComplete(ComposingCount::surfaceCount(0));
    EXPECT_EQ(zero.convertTarget, "かな");
    EXPECT_EQ(zero.convertTargetCursorPosition, 2);

    auto both = typed("kanaka");
    // The parts apply in order, the second to what the first leaves: two elements remove か from
    // かなか, then one surface character removes な.
    both.prefixComplete(ComposingCount::composite(ComposingCount::inputCount(2), ComposingCount::surfaceCount(1)));
    EXPECT_EQ(both.convertTarget, "か");
    EXPECT_EQ(both.input, elements("ka"));
    EXPECT_EQ(ComposingCount::composite(ComposingCount::inputCount(2), ComposingCount::surfaceCount(1)),
              ComposingCount::composite(ComposingCount::inputCount(2), ComposingCount::surfaceCount(1)));
    EXPECT_NE(ComposingCount::inputCount(2), ComposingCount::surfaceCount(2));
}

// A composite count consumes what its runs consume one after another, however
// neighbouring input counts are taken together.
TEST(ComposingText, CompositeCompletionEqualsItsRunsInTurn) {
    using C = ComposingCount;
    // The mixes cover zero and negative counts, a count far beyond the input, and surface counts
    // between input counts, where neighbouring input counts must not be joined across the surface
    // count.
    const std::vector<std::vector<C>> cases = {
        {C::inputCount(2), C::inputCount(3)},
        {C::inputCount(0), C::inputCount(2), C::inputCount(0)},
        {C::inputCount(-1), C::inputCount(3)},
        {C::inputCount(2), C::surfaceCount(1), C::inputCount(1), C::inputCount(2)},
        {C::surfaceCount(1), C::inputCount(2), C::inputCount(40)},
        {C::surfaceCount(1), C::surfaceCount(1), C::inputCount(1)},
        {C::inputCount(3), C::surfaceCount(0), C::inputCount(0)},
    };
    // The typed text is 13 elements and reads きゃなかにっきゃ, 8 characters. The cursors are thus at the
    // start, inside the first きゃ, in the middle and at the end.
    for (const int cursor : {0, 1, 4, 8}) {
        for (const auto& runs : cases) {
            auto oneByOne = typed("kyanakanikkya");
            oneByOne.convertTargetCursorPosition = cursor;
            auto together = oneByOne;
            for (const auto& run : runs) oneByOne.prefixComplete(run);
            // Nested both ways: ((a b) c) … and a (b (c …)).
            C left = runs.front(), right = runs.back();
            for (std::size_t i = 1; i < runs.size(); ++i) left = C::composite(left, runs[i]);
            // The test comes before the decrement, so for three runs the body sees 1 and then 0,
            // and the unsigned index is not used after it wraps.
            for (std::size_t i = runs.size() - 1; i-- > 0;) right = C::composite(runs[i], right);
            // The copy has to be taken before the next line consumes text from the original.
            auto nestedRight = together;
            together.prefixComplete(left);
            nestedRight.prefixComplete(right);
            EXPECT_EQ(together, oneByOne) << "cursor " << cursor << ", " << runs.size() << " runs";
            EXPECT_EQ(nestedRight, oneByOne) << "cursor " << cursor << ", " << runs.size() << " runs";
        }
    }
}

TEST(ComposingText, PrefixToCursor) {
    auto c = typed("kyana");
    c.convertTargetCursorPosition = 1;
    // The cursor at 1 stands inside きゃ, so the prefix holds a literal き, the result of a split.
    const auto prefix = c.prefixToCursorPosition();
    EXPECT_EQ(prefix.convertTarget, "き");
    EXPECT_EQ(prefix.input, (std::vector<Element>{E("き", literal)}));
    EXPECT_EQ(prefix.convertTargetCursorPosition, 1);
    EXPECT_EQ(c.input, elements("kyana"));  // the receiver keeps its input
}

TEST(ComposingText, Equality) {
    const auto table = InputTable::defaultRomanToKana();
    const ComposingText::ConvertTargetElement withTable{characters("か"), romaji, table};
    const ComposingText::ConvertTargetElement withoutTable{characters("か"), romaji, std::nullopt};
    // The table an element carries is left out of its equality; the characters and the style
    // decide.
    EXPECT_EQ(withTable, withoutTable);
    EXPECT_NE(withTable, (ComposingText::ConvertTargetElement{characters("か"), InputStyle::direct(), std::nullopt}));
    // Both surfaces read か, so the difference lies in the input elements.
    EXPECT_NE(typed("ka"), typed("か", InputStyle::direct()));
    EXPECT_EQ(typed("ka"), typed("ka"));
}
