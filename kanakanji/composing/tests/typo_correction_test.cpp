/*
 * These tests pin down which readings the typo correction generator gives for a typed span, in
 * what order and at what penalty, and how far a caller may prune its search. Small helpers turn a
 * string into input elements, run a generator until it is empty and reduce each reading to plain
 * text, end index and penalty, so expectations can be written as literals. The table tests come
 * first, since the generator tests rely on those weights. The last test drives the generator as a
 * dictionary lookup does, erasing pending states between calls to next().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kanakanji/composing/input_style_manager.h"
#include "kanakanji/composing/typo_correction_generator.h"

using namespace kanakanji;

namespace {

using Generator = TypoCorrectionGenerator;
using Table = Generator::Table;
using Candidate = Generator::TypoCandidate;
using Element = ComposingText::InputElement;

const InputStyle romaji = InputStyle::roman2kana();
const InputStyle direct = InputStyle::direct();

// Makes one input element per character, all in one style, so an index into the typed string (one
// letter or kana each) is also an element index.
std::vector<Element> elements(std::string_view text, const InputStyle& style = romaji) {
    std::vector<Element> out;
    for (auto& c : characters(text)) out.emplace_back(std::move(c), style);
    return out;
}

// end is the index of the last element covered, not one past it, so a reading of a single element
// at the start ends at 0. Penalties are compared exactly, which holds because the weights used
// here and their sums, such as 7 + 4.5, have exact float values.
struct Found {
    std::string reading;
    int end;
    float penalty;
    friend bool operator==(const Found&, const Found&) = default;
};
std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.reading << "@" << f.end << "/" << f.penalty;
}

// Takes the generator by value, so the caller's copy keeps its stack and can be run again.
std::vector<Found> drain(Generator generator) {
    std::vector<Found> out;
    while (auto r = generator.next()) {
        EXPECT_EQ(r->endIndex.kind, LatticeIndex::Kind::input);
        out.push_back({joined(r->reading), static_cast<int>(r->endIndex.value), r->penalty});
    }
    EXPECT_FALSE(generator.next());  // exhausted for good
    return out;
}

// lower and upper bound the index of the last element, with upper excluded: 0, 2, 3 asks for
// readings that start at element 0 and end exactly at element 2.
std::vector<Found> readings(std::string_view typed, int left, int lower, int upper, const Table& table = Table::defaultTable(),
                            const InputStyle& style = romaji) {
    return drain(Generator(elements(typed, style), {left, {lower, upper}}, table));
}

ComposingText::ConvertTargetElements runs(std::string_view typed, const InputStyle& style = romaji) {
    return ComposingText::makeConvertTargetElements(elements(typed, style));
}

}  // namespace

TEST(TypoCorrectionTables, BuiltInTables) {
    const auto& table = Table::defaultTable();
    EXPECT_EQ(table.direct.size(), 28u);
    EXPECT_EQ(table.roman2Kana.size(), 10u);
    EXPECT_EQ(table.maxKeyLength, 2);
    EXPECT_EQ(table.direct.at("カ"), (std::vector<Candidate>{{elements("ガ", direct), 7.0f, 1}}));
    EXPECT_EQ(table.direct.at("ハ"),
              (std::vector<Candidate>{{elements("バ", direct), 4.5f, 1}, {elements("パ", direct), 6.0f, 1}}));
    EXPECT_EQ(table.roman2Kana.at("pu"), (std::vector<Candidate>{{elements("ou"), 3.5f, 2}}));
    EXPECT_TRUE(Table::emptyTable().direct.empty());
    EXPECT_TRUE(Table::emptyTable().roman2Kana.empty());
    // The empty table still needs a length of 1, because the generator tries run lengths from 1 up
    // to this value and gets the as-typed element from length 1.
    EXPECT_EQ(Table::emptyTable().maxKeyLength, 1);
}

TEST(TypoCorrectionTables, AddingRules) {
    const auto& base = Table::defaultTable();
    // A rule with an empty side is dropped, so neither of these changes the table.
    EXPECT_EQ(base.addingRules({{"", "a", 1}, {"a", "", 1}}), base);
    EXPECT_EQ(base.addingRules({}), base);

    const auto withN = base.addingRules({{"n", "nn", 3.5f}});
    // The last field counts the typed elements a candidate uses up, not those it puts in: one n is
    // consumed although two are produced.
    EXPECT_EQ(withN.roman2Kana.at("n"), (std::vector<Candidate>{{elements("nn"), 3.5f, 1}}));
    EXPECT_EQ(withN.maxKeyLength, 2);
    const auto onlyN = Table::emptyTable().addingRules({{"n", "nn", 3.5f}});
    EXPECT_EQ(onlyN.roman2Kana.size(), 1u);
    // The longest key is taken over the rules present, so a lone one-letter rule leaves it at 1,
    // while the default table above stays at 2.
    EXPECT_EQ(onlyN.maxKeyLength, 1);

    // The key is stored in katakana, but the replacement stays in hiragana as given.
    const auto kana = base.addingRules({{"か", "が", 1}});
    EXPECT_EQ(kana.roman2Kana.at("カ"), (std::vector<Candidate>{{elements("が"), 1, 1}}));
    // Rules for a key that exists already are appended after the built-in one, in the order given,
    // and do not replace it.
    const auto twice = base.addingRules({{"ts", "tz", 1}, {"ts", "tt", 2}});
    EXPECT_EQ(twice.roman2Kana.at("ts"), (std::vector<Candidate>{{elements("ta"), 3.5f, 2},
                                                                 {elements("tz"), 1, 2},
                                                                 {elements("tt"), 2, 2}}));
    EXPECT_EQ(base.addingRules({{"xyz", "abc", 1}}).maxKeyLength, 3);
    EXPECT_EQ(base.roman2Kana.size(), 10u);  // the receiver is unchanged

    // Both zeros compare equal, so they must hash equal too, or a hash set could hold the same
    // rule twice.
    const Roman2KanaTypoRule a("n", "nn", 3.5f), b("n", "nn", 3.4f), zero("n", "nn", 0.0f), negativeZero("n", "nn", -0.0f);
    EXPECT_NE(a, b);
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<Roman2KanaTypoRule>{}(zero), std::hash<Roman2KanaTypoRule>{}(negativeZero));
}

TEST(TypoCorrectionTables, AlternativesOfARun) {
    const auto& table = Table::defaultTable();
    const auto candidates = [&](std::vector<Element> run) { return Generator::typoCandidates(run, table); };
    // A run of two elements yields corrections only. The as-typed entry with weight 0 comes from
    // runs of one element, so the same typed path is not produced twice.
    EXPECT_EQ(candidates(elements("ts")), (std::vector<Candidate>{{elements("ta"), 3.5f, 2}}));
    EXPECT_EQ(candidates(elements("t")), (std::vector<Candidate>{{elements("t"), 0, 1}}));
    EXPECT_EQ(candidates(elements("ツ", direct)), (std::vector<Candidate>{{elements("ッ", direct), 6.0f, 1},
                                                                         {elements("ヅ", direct), 4.5f, 1},
                                                                         {elements("ツ", direct), 0, 1}}));
    // A hiragana typed directly is looked up, and kept as typed, in katakana.
    EXPECT_EQ(candidates(elements("か", direct)),
              (std::vector<Candidate>{{elements("ガ", direct), 7.0f, 1}, {elements("カ", direct), 0, 1}}));
    EXPECT_TRUE(candidates(elements("ツツ", direct)).empty());
    // Both letters of ts must share one style for the rule to apply.
    EXPECT_TRUE(candidates({Element(Character("t"), direct), Element(Character("s"), romaji)}).empty());
    // The romaji table by id counts as romaji; the as-typed element takes the roman2kana style.
    EXPECT_EQ(candidates(elements("ts", InputStyle::mapped(InputTableID::defaultRomanToKana()))),
              (std::vector<Candidate>{{elements("ta"), 3.5f, 2}}));

    const Element separator(InputPiece::compositionSeparator(), romaji);
    EXPECT_EQ(candidates({separator}), (std::vector<Candidate>{{{separator}, 0, 1}}));
    EXPECT_TRUE(candidates({separator, Element(Character("a"), romaji)}).empty());
    // The as-typed candidate keeps the whole key piece, including its shift modifier.
    const Element shifted(InputPiece::key(Character("0"), {InputPiece::Modifier::shift}),
                          InputStyle::mapped(InputTableID::defaultKanaJIS()));
    EXPECT_EQ(candidates({shifted}), (std::vector<Candidate>{{{shifted}, 0, 1}}));
    EXPECT_EQ(candidates(elements("ka", InputStyle::mapped(InputTableID::defaultAZIK()))), std::vector<Candidate>{});
}

TEST(TypoCorrectionGenerator, ReadingsAtTheSpanEnd) {
    const struct {
        const char* typed;
        int left, lower, upper;
        std::vector<Found> expected;
    } cases[] = {
        {"kanka", 0, 2, 3, {{"カン", 2, 0}}},  // the next k settles the pending n
        {"kakka", 0, 2, 3, {}},             // the settled character would be the small tsu
        {"kana", 0, 2, 3, {}},              // the next a rewrites the n
        {"ka", 0, 1, 2, {{"カ", 1, 0}}},
        {"ka", 0, 0, 1, {}},                // k alone is rewritten by the a
        {"kak", 0, 2, 3, {{"カk", 2, 0}}},  // a pending letter stays a letter
        {"ka", 1, 1, 2, {}},                // the a would merge with the k before it
        {"tsu", 0, 1, 2, {{"タ", 1, 3.5f}}},
    };
    // In kanka, the three elements give かn and the next k turns that into かんk, so カン is settled.
    // In tsu, the typed ts would be rewritten by the u, while the correction ta stays た before it,
    // which leaves only タ at 3.5.
    for (const auto& c : cases)
        EXPECT_EQ(readings(c.typed, c.left, c.lower, c.upper), c.expected) << c.typed << " " << c.left;

    // The table lists ガ before the as-typed カ, yet カ comes out first because the stack is read
    // from its end.
    EXPECT_EQ(readings("か", 0, 0, 1, Table::defaultTable(), direct),
              (std::vector<Found>{{"カ", 0, 0}, {"ガ", 0, 7.0f}}));
}

TEST(TypoCorrectionGenerator, ContextsIncludeCorrectionsOfThePreviousElement) {
    // The span is only the final a. After かn it would merge into な, but if the n before the span
    // is corrected to nn, the text is かん and the a stands alone. The penalty stays 0 because the
    // correction lies outside the span and its weight is not added.
    const auto table = Table::defaultTable().addingRules({{"n", "nn", 3.5f}});
    EXPECT_EQ(readings("kana", 3, 3, 4, table), (std::vector<Found>{{"ア", 3, 0}}));
    EXPECT_EQ(readings("kana", 3, 3, 4), std::vector<Found>{});
}

// The runs before a span are read with the tables of the time: a table
// registered anew under its name changes what may merge with the span.
TEST(TypoCorrectionGenerator, ContextsFollowATableRegisteredAnew) {
    const InputStyle style = InputStyle::mapped(InputTableID::tableName("typo-context-test"));
    auto spanReadings = [&] { return readings("xka", 2, 2, 3, Table::emptyTable(), style); };
    // Both versions of the table turn x into ん, so the text before the span is the same each time
    // and only the table behind it differs. Comparing elements alone would therefore not notice
    // the change.
    InputStyleManager::registerInputStyle(InputTable(stringPairRules({{"ka", "か"}, {"a", "あ"}, {"x", "ん"}})),
                                          "typo-context-test");
    EXPECT_EQ(spanReadings(), std::vector<Found>{});  // the a would merge with the k before it
    InputStyleManager::registerInputStyle(InputTable(stringPairRules({{"a", "あ"}, {"x", "ん"}})), "typo-context-test");
    EXPECT_EQ(spanReadings(), (std::vector<Found>{{"ア", 2, 0}}));
    InputStyleManager::registerInputStyle(InputTable(stringPairRules({{"ka", "か"}, {"a", "あ"}, {"x", "ん"}})),
                                          "typo-context-test");
    EXPECT_EQ(spanReadings(), std::vector<Found>{});
}

TEST(TypoCorrectionGenerator, EmptyTableGivesOnlyTheInputAsTyped) {
    for (const auto& r : readings("tsunobo", 0, 0, 7, Table::emptyTable())) EXPECT_EQ(r.penalty, 0) << r;
    // Only the full span is asked for here, so the shorter readings checked above do not appear.
    EXPECT_EQ(readings("tsunobo", 0, 6, 7, Table::emptyTable()), (std::vector<Found>{{"ツノボ", 6, 0}}));
}

TEST(TypoCorrectionGenerator, ExpensivePathsStopBranching) {
    // Two corrections of 7.0 are still made (the first leaves the penalty below
    // 10.5), a third is not; mixed weights reach penalties such as 11.5.
    auto found = readings("カカカ", 0, 2, 3, Table::defaultTable(), direct);
    std::multiset<float> penalties;
    for (const auto& f : found) penalties.insert(f.penalty);
    EXPECT_EQ(penalties, (std::multiset<float>{0, 7, 7, 7, 14, 14, 14}));
    // The four readings are カト 0, カド 4.5, ガト 7 and ガド 11.5. The last one is reached because the
    // limit is tested before a correction is added, not after.
    found = readings("カト", 0, 1, 2, Table::defaultTable(), direct);
    EXPECT_NE(std::find(found.begin(), found.end(), Found{"ガド", 1, 11.5f}), found.end());
    // The as-typed path comes first (last pushed); readings are not de-duplicated.
    EXPECT_EQ(found.front(), (Found{"カト", 1, 0}));
    EXPECT_EQ(found.size(), 4u);
}

TEST(TypoCorrectionGenerator, RunPrefixAndFinalizedReading) {
    EXPECT_TRUE(Generator::isRunPrefix({}, {}));
    EXPECT_TRUE(Generator::isRunPrefix(runs("ka"), runs("kan")));
    // The a rewrites the pending n, so かn is not a prefix of かな.
    EXPECT_FALSE(Generator::isRunPrefix(runs("kan"), runs("kana")));
    auto longer = runs("ka");
    // A second run of another style leaves the first untouched, so the old list remains a prefix,
    // but not the other way round.
    longer.push_back({characters("x"), direct, std::nullopt});
    EXPECT_TRUE(Generator::isRunPrefix(runs("ka"), longer));
    EXPECT_FALSE(Generator::isRunPrefix(longer, runs("ka")));

    const Element k(Character("k"), romaji);
    // かn followed by k becomes かんk. Without the new k that leaves かん, which differs from the old
    // text only in its last character. In the next case the same step leaves かっ, which is refused.
    EXPECT_EQ(Generator::finalizedReading(runs("kan"), k, runs("kank")), characters("カン"));
    EXPECT_EQ(Generator::finalizedReading(runs("kak"), k, runs("kakk")), std::nullopt);
    EXPECT_EQ(Generator::finalizedReading({}, k, runs("k")), std::nullopt);
}

TEST(TypoCorrectionGenerator, StableTextPrefix) {
    EXPECT_FALSE(Generator::stableTextHasPrefix({}, characters("か")));
    // An empty prefix gives false, so it can never cause every state to be dropped.
    EXPECT_FALSE(Generator::stableTextHasPrefix(runs("ka"), {}));
    EXPECT_TRUE(Generator::stableTextHasPrefix(runs("kan"), characters("か")));
    // The n of かn may still change, so only か is stable and nothing can be said about a second
    // character.
    EXPECT_FALSE(Generator::stableTextHasPrefix(runs("kan"), characters("かな")));
    // The text agrees but ends before the prefix does, and what follows may or may not be ダ.
    EXPECT_FALSE(Generator::stableTextHasPrefix(runs("カナ", direct), characters("カナダ")));
    EXPECT_TRUE(Generator::stableTextHasPrefix(runs("カナ", direct), characters("カ")));
    EXPECT_FALSE(Generator::stableTextHasPrefix(runs("カナ", direct), characters("カヌ")));
    // The readings come in katakana; the prefix test takes them as they are.
    EXPECT_TRUE(Generator::stableTextHasPrefix(runs("kana"), characters("カナ")));
    EXPECT_TRUE(Generator::stableTextHasPrefix(runs("kyan"), characters("キャ")));
}

namespace {

// A dictionary lookup over a generator as the span lookup does it: walk each
// reading through the words' prefixes and, when the walk fails before the
// reading's end, drop the pending states whose settled text starts with the
// failed prefix.
struct Lookup {
    std::set<std::string> words;
    // Counts the readings taken from the generator, which is how the effect of pruning is
    // measured.
    int pulled = 0;
};

// With prune off, the same walk visits every reading, which gives the result the pruned run must
// match.
Lookup lookup(Generator generator, const std::set<std::string>& dictionary, bool prune) {
    std::set<std::string> prefixes;
    for (const auto& word : dictionary) {
        const auto chars = characters(word);
        for (std::size_t i = 1; i <= chars.size(); ++i) prefixes.insert(joined(std::span(chars).first(i)));
    }
    Lookup result;
    while (auto reading = generator.next()) {
        ++result.pulled;
        const auto& chars = reading->reading;
        std::size_t walked = 0;
        while (walked < chars.size() && prefixes.contains(joined(std::span(chars).first(walked + 1))))
            ++walked;
        if (walked == chars.size()) {
            if (dictionary.contains(joined(chars))) result.words.insert(joined(chars));
            continue;
        }
        if (!prune) continue;
        // The failed prefix includes the first character that did not fit. No word starts with it,
        // so a state whose unchangeable text begins this way can only lead to further misses.
        const CharacterList failed(chars.begin(), chars.begin() + walked + 1);
        std::erase_if(generator.stack, [&](const Generator::State& state) {
            return Generator::stableTextHasPrefix(state.convertTargetElements, failed);
        });
    }
    return result;
}

}  // namespace

TEST(TypoCorrectionGenerator, OwnerPruningWithReadingPrefixesFires) {
    // Every span end from the first to the last element, as the lattice asks.
    const auto input = elements("tsunobotsupu");
    const Generator generator(input, {0, {1, static_cast<int>(input.size())}}, Table::defaultTable());
    // タウノ needs ts corrected to ta, and ツボ needs a correction as well, so pruning must not lose
    // corrected paths. タノボツ is in the dictionary but cannot be read from this input, so it must
    // stay out of the result.
    const std::set<std::string> dictionary = {"ツノ", "タウノ", "ツノボ", "タノボツ", "ツボ"};
    const auto pruned = lookup(generator, dictionary, true);
    const auto full = lookup(generator, dictionary, false);
    EXPECT_EQ(pruned.words, full.words);
    EXPECT_EQ(pruned.words, (std::set<std::string>{"ツノ", "タウノ", "ツノボ", "ツボ"}));
    // Equal words alone would also pass if nothing were ever erased, so the number of readings
    // pulled must drop, and by more than half.
    EXPECT_LT(pruned.pulled, full.pulled);
    EXPECT_LT(pruned.pulled * 2, full.pulled) << pruned.pulled << " of " << full.pulled;
}
