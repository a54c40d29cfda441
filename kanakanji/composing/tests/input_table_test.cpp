/*
 * Exercises the rewriting rules that turn typed pieces into kana. Applying a piece looks at the
 * end of the character buffer, picks a matching rule, replaces the matched characters with its
 * value and returns how many buffer characters were removed. Without a match the piece's
 * character, if it has one, is appended and the result is 0. The tests cover equality of pieces
 * and ids, the built-in tables, the fields derived from the rules, the choice between competing
 * rules, and merging.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "kanakanji/composing/input_table.h"

using namespace kanakanji;

namespace {

using Key = InputTable::Key;
using Value = InputTable::Value;
using KE = InputTable::KeyElement;
using VE = InputTable::ValueElement;

InputPiece P(const char* c) { return InputPiece(Character(c)); }
const InputPiece separator = InputPiece::compositionSeparator();
// Modifiers exist only on key pieces, so shift rules can be reached only with one of these.
InputPiece shifted(const char* c) { return InputPiece::key(Character(c), {InputPiece::Modifier::shift}); }

// The pieces of a text, one per character.
std::vector<InputPiece> pieces(std::string_view text) {
    std::vector<InputPiece> out;
    for (auto& c : characters(text)) out.emplace_back(std::move(c));
    return out;
}

// Applies the pieces to an empty buffer; returns the buffer and the last result.
std::pair<std::string, int> typed(const InputTable& table, const std::vector<InputPiece>& input) {
    // The buffer is shared by all the steps, so earlier output can be rewritten by later pieces.
    // Only the result of the final step is kept.
    CharacterList buffer;
    int last = 0;
    for (const auto& piece : input) last = table.apply(piece, buffer);
    return {joined(buffer), last};
}
std::string typed(const InputTable& table, std::string_view text) { return typed(table, pieces(text)).first; }

Key key(std::string_view text) {
    Key out;
    for (auto& p : pieces(text)) out.emplace_back(std::move(p));
    return out;
}
Value value(std::string_view text) {
    Value out;
    for (auto& c : characters(text)) out.emplace_back(std::move(c));
    return out;
}

}  // namespace

TEST(InputPieceValues, Equality) {
    const auto a = Character("a");
    // The modifiers count in the comparison, and a key piece differs from a plain character piece
    // even with the same letter and no modifiers.
    EXPECT_NE(InputPiece::key(a, {InputPiece::Modifier::shift}), InputPiece::key(a, {}));
    EXPECT_NE(InputPiece::key(a, {}), InputPiece(a));
    EXPECT_EQ(InputPiece::key(std::nullopt, {InputPiece::Modifier::shift}),
              InputPiece::key(std::nullopt, {InputPiece::Modifier::shift}));
    // Equal pieces need equal hashes to work as map keys, also when the key has no character.
    EXPECT_EQ(std::hash<InputPiece>{}(InputPiece::key(std::nullopt, {})),
              std::hash<InputPiece>{}(InputPiece::key(std::nullopt, {})));
    EXPECT_EQ(separator, InputPiece::compositionSeparator());
    // A precomposed が and か followed by the combining voiced mark are the same character under
    // Unicode canonical equivalence.
    EXPECT_EQ(InputPiece(Character("が")), InputPiece(Character("か\u3099")));

    EXPECT_NE(InputStyle::mapped(InputTableID::defaultRomanToKana()), InputStyle::roman2kana());
    EXPECT_EQ(InputStyle::mapped(InputTableID::defaultAZIK()), InputStyle::mapped(InputTableID::defaultAZIK()));
    // File ids compare the URL as written. The two paths name the same file but are not
    // normalised, so they are different ids.
    EXPECT_NE(InputTableID::custom(FileURL::fromPath("/tmp/t.tsv")),
              InputTableID::custom(FileURL::fromPath("/tmp/./t.tsv")));
    EXPECT_EQ(InputTableID::tableName("x"), InputTableID::tableName("x"));
    EXPECT_NE(InputTableID::tableName("x"), InputTableID::tableName("y"));
    // The URL text is percent-encoded, and path() turns %20 back into a space.
    EXPECT_EQ(FileURL::fromPath("/tmp/a b.tsv").absoluteString, "file:///tmp/a%20b.tsv");
    EXPECT_EQ(FileURL::fromPath("/tmp/a b.tsv").path(), "/tmp/a b.tsv");
}

TEST(InputTable, RomajiWorkedExamples) {
    const auto& t = InputTable::defaultRomanToKana();
    // The result counts what the last piece removed from the buffer, not what it added. For x, t,
    // s, u the u removes three characters and leaves っ. For n, y the text looks merely appended,
    // but the result is 1: a rule of its own rewrites ny to itself and beats the n wildcard, which
    // would give んy. That is what lets a following a still reach にゃ.
    const struct {
        std::vector<InputPiece> input;
        const char* buffer;
        int result;
    } cases[] = {
        {{P("k")}, "k", 0},
        {{P("k"), P("a")}, "か", 1},
        {{P("n"), P("k")}, "んk", 1},
        {{P("n"), P("a")}, "な", 1},
        {{P("n"), P("y")}, "ny", 1},
        {{P("n"), P("y"), P("a")}, "にゃ", 2},
        {{P("k"), P("k")}, "っk", 1},
        {{P("n"), separator}, "ん", 1},
        {{separator}, "", 0},
        {{P("n"), P("n")}, "ん", 1},
        {{P("x"), P("t"), P("s"), P("u")}, "っ", 3},
        {{P("k"), P("k"), P("a")}, "っか", 1},
        {{P("z"), P("l")}, "→", 1},
    };
    for (const auto& c : cases) {
        const auto [buffer, result] = typed(t, c.input);
        EXPECT_EQ(buffer, c.buffer);
        EXPECT_EQ(result, c.result) << c.buffer;
    }
}

TEST(InputTable, BuiltInTables) {
    // The same piece can give different text depending on the buffer: ＠ alone is ゛, but after か it
    // gives が. A shifted 0 is を, while an unshifted key 0 falls back to the rule for the plain
    // character, わ. With the empty table, letters pass through, and a separator or a key without a
    // character adds nothing.
    const struct {
        const InputTable& table;
        std::vector<InputPiece> input;
        const char* buffer;
    } cases[] = {
        {InputTable::defaultAZIK(), pieces("kz"), "かん"},
        {InputTable::defaultAZIK(), pieces("sh"), "すう"},
        {InputTable::defaultAZIK(), pieces("ds"), "です"},
        {InputTable::defaultAZIK(), pieces("q"), "ん"},
        {InputTable::defaultAZIK(), pieces("；"), "っ"},
        {InputTable::defaultAZIK(), pieces("nk"), "にん"},
        {InputTable::defaultAZIK(), pieces("va"), "ヴぁ"},
        {InputTable::defaultAZIK(), pieces("n"), "n"},
        {InputTable::defaultKanaJIS(), pieces("か＠"), "が"},
        {InputTable::defaultKanaJIS(), pieces("は「"), "ぱ"},
        {InputTable::defaultKanaJIS(), pieces("＠"), "゛"},
        {InputTable::defaultKanaJIS(), {shifted("0")}, "を"},
        {InputTable::defaultKanaJIS(), pieces("0"), "わ"},
        {InputTable::defaultKanaJIS(), {InputPiece::key(Character("0"), {})}, "わ"},
        {InputTable::defaultKanaUS(), pieces("か「"), "が"},
        {InputTable::defaultKanaUS(), pieces("）"), "を"},
        {InputTable::defaultKanaUS(), pieces("ひ＝"), "ぴ"},
        {InputTable::empty(), {P("a"), separator, P("b"), InputPiece::key(std::nullopt, {})}, "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(typed(c.table, c.input).first, c.buffer);

    // Each table holds its string pairs (no two sharing a key) and its extra rules.
    EXPECT_EQ(InputTable::defaultRomanToKana().baseMapping().size(), 292u + 3);
    EXPECT_EQ(InputTable::defaultAZIK().baseMapping().size(), 569u + 1);
    EXPECT_EQ(InputTable::defaultKanaJIS().baseMapping().size(), 89u + 2);
    EXPECT_EQ(InputTable::defaultKanaUS().baseMapping().size(), 89u + 1);
    EXPECT_EQ(InputTable::empty().baseMapping().size(), 0u);
    EXPECT_EQ(InputTable::empty().maxKeyCount(), 0);
    const auto& romaji = InputTable::defaultRomanToKana().baseMapping();
    EXPECT_EQ(romaji.at(key("ny")), value("ny"));
    EXPECT_EQ(romaji.at(key("zh")), value("←"));
    EXPECT_EQ(romaji.at(key("lke")), value("ゖ"));
    // The wildcard stands on both sides of this rule, so the piece typed after n is emitted again
    // behind the ん.
    EXPECT_EQ(romaji.at((Key{P("n"), KE::any1()})), (Value{Character("ん"), VE::any1()}));
    // The table writes vu in katakana but vj in hiragana, so neither can be derived from the
    // other.
    EXPECT_EQ(InputTable::defaultAZIK().baseMapping().at(key("vu")), value("ヴ"));
    EXPECT_EQ(InputTable::defaultAZIK().baseMapping().at(key("vj")), value("ゔん"));
}

TEST(InputTable, BuiltInTablesAreBuiltOnce) {
    // Each thread writes only its own slot, and the slots are read after all threads have joined,
    // so the test needs no lock. Equal addresses mean that a simultaneous first use still yields
    // one table.
    std::vector<const InputTable*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &InputTable::defaultAZIK(); });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](auto* p) { return p == seen[0]; }));
    EXPECT_EQ(&InputTable::defaultAZIK().trieRoot(), &InputTable::defaultAZIK().trieRoot());
}

TEST(InputTable, DerivedFields) {
    const auto& t = InputTable::defaultRomanToKana();
    EXPECT_EQ(t.maxKeyCount(), 4);  // xtsu, ltsu
    // An unstable suffix is buffer text that a later piece may still change. A whole key can
    // belong to the set, not just its beginnings, which is why the maximum equals the longest key,
    // 4.
    EXPECT_EQ(t.maxUnstableSuffixLength(), 4);
    EXPECT_TRUE(t.unstableSuffixes().contains(characters("ky")));
    EXPECT_TRUE(t.unstableSuffixes().contains(characters("n")));
    EXPECT_TRUE(t.unstableSuffixes().contains(CharacterList{}));  // from the separator-only key
    EXPECT_FALSE(t.unstableSuffixes().contains(characters("kq")));
    // The outputs reachable from a pending k are listed in katakana although the rules hold
    // hiragana. Letters stay as they are, so っk from kk appears as ッk.
    const auto& nexts = t.possibleNexts().at("k");
    for (const char* expected : {"カ", "キャ", "ッk"})
        EXPECT_NE(std::find(nexts.begin(), nexts.end(), expected), nexts.end()) << expected;
    EXPECT_FALSE(t.possibleNexts().contains("ka"));  // a whole key is no proper prefix
    EXPECT_TRUE(t.possibleNexts().contains("ts"));

    // The wildcard ends the run of plain characters, so both the first element and the whole key
    // reduce to [n]. The wildcard still counts toward the key length, which is 2.
    const InputTable custom(InputTable::BaseMapping{{Key{P("n"), KE::any1()}, value("x")}});
    EXPECT_EQ(custom.unstableSuffixes().size(), 1u);  // [n] twice
    EXPECT_EQ(custom.maxUnstableSuffixLength(), 1);
    EXPECT_EQ(custom.maxKeyCount(), 2);
    // A rule whose key contains a wildcard offers no fixed continuation to list.
    EXPECT_TRUE(custom.possibleNexts().empty());
}

TEST(InputTable, MatchingRules) {
    // Two wildcards bind to the same element.
    const InputTable twice(InputTable::BaseMapping{{Key{KE::any1(), P("x"), KE::any1()}, value("!")}});
    EXPECT_EQ(typed(twice, "axa"), "!");
    EXPECT_EQ(typed(twice, "axb"), "axb");

    // Ties keep the first candidate found: the wildcard branch is explored first,
    // so "a any1" is reached before "any1 b".
    const InputTable tie(InputTable::BaseMapping{{Key{P("a"), KE::any1()}, value("1")},
                                                 {Key{KE::any1(), P("b")}, value("2")}});
    EXPECT_EQ(typed(tie, "ab"), "1");

    // A separator or key piece anywhere but last never matches; an empty value removes.
    const InputTable inner(InputTable::BaseMapping{{Key{separator, P("a")}, value("x")},
                                                   {Key{shifted("0"), P("a")}, value("y")},
                                                   {key("qq"), Value{}}});
    // The separator leaves no trace in the buffer, so when a arrives there is nothing for the
    // first element of the rule to match.
    EXPECT_EQ(typed(inner, {separator, P("a")}).first, "a");
    // The shifted key puts only its character 0 into the buffer and the modifier is lost, so the
    // following a cannot complete the rule.
    EXPECT_EQ(typed(inner, {shifted("0"), P("a")}).first, "0a");
    // The second q matches qq, removes the one q already buffered and adds nothing, leaving z and
    // a result of 1.
    EXPECT_EQ(typed(inner, {P("z"), P("q"), P("q")}), (std::pair<std::string, int>{"z", 1}));

    // The buffer is never read before its start; a bare key without a rule leaves it alone.
    const InputTable longKey(InputTable::BaseMapping{{key("abc"), value("!")}});
    CharacterList buffer = characters("b");
    // The rule needs two characters before c but the buffer holds one, so c is simply appended.
    EXPECT_EQ(longKey.apply(P("c"), buffer), 0);
    EXPECT_EQ(joined(buffer), "bc");
    EXPECT_EQ(longKey.apply(InputPiece::key(std::nullopt, {}), buffer), 0);
    EXPECT_EQ(joined(buffer), "bc");

    // A key piece reaches character rules through its intention; its exact signature wins.
    const InputTable keys(InputTable::BaseMapping{{key("a"), value("1")}, {Key{shifted("a")}, value("2")}});
    // No rule names an unmodified key a, so the piece is looked up by its character and finds the
    // first rule.
    EXPECT_EQ(typed(keys, {InputPiece::key(Character("a"), {})}).first, "1");
    EXPECT_EQ(typed(keys, {shifted("a")}).first, "2");

    // A wildcard bound to a key piece emits its intention.
    const InputTable echo(InputTable::BaseMapping{{Key{P("n"), KE::any1()}, Value{VE::any1(), VE::any1()}}});
    EXPECT_EQ(typed(echo, {P("n"), shifted("z")}).first, "zz");
    // The wildcard also accepts a separator. The rule fires and removes the n, but a separator has
    // no character to emit, so nothing is left.
    EXPECT_EQ(typed(echo, {P("n"), separator}).first, "");
}

TEST(InputTable, MergingKeepsTheLaterTable) {
    const InputTable first(InputTable::BaseMapping{{key("a"), value("1")}, {key("b"), value("2")}});
    const InputTable second(InputTable::BaseMapping{{key("a"), value("3")}});
    // Where both tables hold the key a, the later one decides. Keys found in only one table are
    // kept, so the merge has two rules, not three.
    const InputTable merged({first, second}, InputTable::Ordering::lastInputWins);
    EXPECT_EQ(typed(merged, "a"), "3");
    EXPECT_EQ(typed(merged, "b"), "2");
    EXPECT_EQ(merged.baseMapping().size(), 2u);
}
