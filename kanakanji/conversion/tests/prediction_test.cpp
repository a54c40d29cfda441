/*
 * Drives the prediction paths of the converter over small dictionaries written to a temporary
 * folder: longer words for a reading, predictions for the last clause, next words and suggestions
 * after a commit, and lattices held to a given text. The fixture writes the dictionary and the
 * next-word rows, then opens a store on that folder, so expected texts and scores can be worked
 * out from the entries listed there. The tests reach the inner converter, the store and its state
 * through one KanaKanjiConverter. The last test sets up its own dictionary and rebuilds the
 * expected list from the input table and the plain lookup.
 */
#include <gtest/gtest.h>

#include "kanakanji/composing/character_utils.h"
#include "kanakanji/composing/input_style_manager.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/conversion/tests/conversion_fixture.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"
#include "platform/files.h"

using namespace kanakanji;
using kanakanji::testing::directText;
using kanakanji::testing::requestOptions;
using kanakanji::testing::romajiText;
using kanakanji::testing::textsOf;
using kanakanji::testing::word;
using Type = PostCompositionPredictionCandidate::PredictionType;

namespace {

struct PredictionTest : ::testing::Test {
    kanakanji::testing::TemporaryFolder folder;
    std::unique_ptr<KanaKanjiConverter> converter;

    // The later sums use these scores. は has two: -2 as a dictionary word and -1 as a row that
    // follows id 1285, and the next-word checks see the second.
    void SetUp() override {
        kanakanji::testing::writeFixtureDictionary(
            folder.path(), {word("今日", "キョウ", 1285, -5), word("京都", "キョウト", 1285, -6),
                            word("今日は", "キョウハ", 1285, -7), word("強化", "キョウカ", 1285, -8),
                            word("教会", "キョウカイ", 1285, -8), word("は", "ハ", 261, -2),
                            word("晴れ", "ハレ", 1285, -5)});
        // The words that follow a noun.
        platform::atomicWrite(folder.path() / "p" / "pc_1285.csv",
                              "ハ,は,261,261,501,-1\nガ,が,262,262,501,-2\nヲ,を,263,263,501,-3\n"
                              "ニ,に,264,264,501,-4\n。,。,5,5,501,-5\nデス,です,460,460,501,-6\n");
        converter = std::make_unique<KanaKanjiConverter>(std::make_shared<DicdataStore>(folder.path(), false),
                                                         std::shared_ptr<platform::SpellChecker>());
    }
    // The fixed value -10 is the starting point of the next-word sums below.
    Candidate committed(const char* text, std::vector<DicdataElement> data) {
        return Candidate(text, -10, ComposingCount::inputCount(3), 501, std::move(data));
    }
};

}  // namespace

TEST_F(PredictionTest, PredictiveEntriesAreLongerWordsThatCanEndAPrediction) {
    auto& state = converter->dicdataStoreState();
    auto& store = *converter->converter().dicdataStore;
    std::vector<std::string> words;
    // 今日 is read キョウ itself and so is not among the results, which must go on past the reading
    // that was asked for.
    for (const auto& w : predictiveEntries(store, "キョウ", state)) words.push_back(w.word);
    // The lookup order is not part of the check. Strings sort by their UTF-8 bytes, which is code
    // point order, so 京 comes before 今.
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"京都", "今日は", "強化", "教会"}));
    EXPECT_TRUE(predictiveEntries(store, "", state).empty());
    // This word lives in the state and not in the folder, and it is found through a lookup of its
    // own.
    state.setDynamicUserDictionary({word("キョウイク", "キョウイク", 1285, -3)});
    EXPECT_EQ(dynamicUserPredictions("キョウ", state).size(), 1u);
}

TEST_F(PredictionTest, TheLastClauseIsPredictedWithALengthPenalty) {
    const auto text = directText("きょう");
    auto options = requestOptions();
    options.requireJapanesePrediction = true;
    const auto result = converter->requestCandidates(text, options);
    const auto texts = textsOf(result.mainResults);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "京都"), texts.end());

    // A romaji tail is completed by the table's possible continuations.
    const Kana2Kanji& kana2kanji = converter->converter();
    // The last key has no vowel yet, so it stays in the target as a letter after the kana.
    const auto typed = romajiText("kyouk");
    ASSERT_EQ(typed.convertTarget, "きょうk");
    // The clause covers all five keys, so the whole target is the reading to be continued.
    ClauseDataUnit last{501, 1316, "", {LatticeRange::input(0, static_cast<std::int64_t>(typed.input.size()))}, 0};
    const auto predicted = kana2kanji.trailingClausePredictions(CandidateData{}, last, typed, 5,
                                                               converter->dicdataStoreState());
    // キョウカ itself is a node of the trie, so only longer words come from it.
    ASSERT_EQ(textsOf(predicted), std::vector<std::string>{"教会"});
    EXPECT_TRUE(predicted[0].isPrediction);
    // No rows: −25 in, −25 of the replaced connection out; the word; one reading character more (−3).
    EXPECT_FLOAT_EQ(predicted[0].value, -25 - 8 - 3 + 25);
    // The four characters of きょうk are counted on the surface side. The fifth character of キョウカイ
    // was never typed and is not counted.
    EXPECT_EQ(predicted[0].composingCount,
              ComposingCount::composite(ComposingCount::inputCount(0), ComposingCount::surfaceCount(4)));
    // With no kana before the tail there is nothing firm to look up, so a lone letter predicts
    // nothing.
    const auto onlyLetters = romajiText("k");
    ClauseDataUnit letter{501, 1316, "", {LatticeRange::input(0, 1)}, 0};
    EXPECT_TRUE(kana2kanji.trailingClausePredictions(CandidateData{}, letter, onlyLetters, 5,
                                                     converter->dicdataStoreState())
                    .empty());
}

TEST_F(PredictionTest, NextWordsAreRankedAndLimited) {
    const Kana2Kanji& kana2kanji = converter->converter();
    // The word ends in id 1285, which selects the rows written to pc_1285.csv.
    const auto c = committed("今日", {word("今日", "キョウ", 1285, -5)});
    const auto next = kana2kanji.nextWordCandidates({c}, 4);
    ASSERT_EQ(next.size(), 4u);
    EXPECT_EQ(next[0].text, "は");
    // The sum is the commit's -10, the connection at -25 because no connection rows exist, and the
    // row's own -1, which makes -36.
    EXPECT_EQ(next[0].value, -10 - 25 - 1);
    // A commit without words has no last word to follow, so the result is empty and not an error.
    EXPECT_TRUE(kana2kanji.nextWordCandidates({committed("", {})}, 4).empty());
    // 。 is the fifth best row at -5, so the limit of 4 above cuts it off. The wider limit lets it
    // through.
    const auto all = kana2kanji.nextWordCandidates({c}, 15);
    const auto stop = std::find_if(all.begin(), all.end(), [](const auto& p) { return p.text == "。"; });
    ASSERT_NE(stop, all.end());
    EXPECT_TRUE(stop->isTerminal);
}

TEST_F(PredictionTest, SuggestionsAfterACommitMixCompletionsAndNextWords) {
    const auto c = committed("今日", {word("今日", "キョウ", 1285, -5)});
    // Two sources feed the list: longer dictionary words that begin with the commit, here 今日は, and
    // the rows that follow its last word. に is the fourth particle and is dropped, while 。 and です
    // are not held back by that limit.
    const auto suggestions = converter->requestPostCompositionPredictionCandidates(c, requestOptions());
    ASSERT_LE(suggestions.size(), 10u);
    std::vector<std::string> texts;
    for (const auto& s : suggestions) texts.push_back(s.text);
    // は が を に all follow nouns: only the first three particles are kept, and the next word
    // は gives way to the completion 今日 → 今日は, whose text is は too.
    EXPECT_EQ(texts, (std::vector<std::string>{"は", "が", "を", "。", "です"}));
    EXPECT_EQ(suggestions[0].type.kind, Type::Kind::replacement);
    // A completion of 今日 into 今日は inserts only the new text.
    const auto completion = std::find_if(suggestions.begin(), suggestions.end(),
                                         [](const auto& s) { return s.type.kind == Type::Kind::replacement; });
    ASSERT_NE(completion, suggestions.end());
    // Joining appends the short text は to 今日, although the completion stands for the whole word
    // 今日は.
    const auto joined = completion->join(c);
    EXPECT_EQ(joined.text, c.text + completion->text);
    // The joined candidate is counted on the surface, while the commit was counted by inputs.
    EXPECT_EQ(joined.composingCount, ComposingCount::surfaceCount(3));
}

TEST_F(PredictionTest, JoiningASuggestion) {
    const auto c = committed("今日", {word("今日", "キョウ", 1285, -5, 30)});
    const PostCompositionPredictionCandidate particle("は", -12, Type::additional({word("は", "ハ", 261, -1, 7)}));
    const auto added = particle.join(c);
    EXPECT_EQ(added.text, "今日は");
    // The suggestion's value replaces the commit's and is not added to it: -12, not -22. Next-word
    // values already include the commit's score, so adding would count it twice.
    EXPECT_EQ(added.value, -12);
    EXPECT_EQ(added.lastMid, 501);  // the particle takes no part in meaning scoring
    const PostCompositionPredictionCandidate replaced(
        "は", -11, Type::replacement({word("今日", "キョウ", 1285, -5)}, {word("今日は", "キョウハ", 261, -7, 9)}));
    // The first list names the words taken away and the second the words put in their place, so 今日
    // leaves the data and one word remains.
    const auto result = replaced.join(c);
    EXPECT_EQ(result.text, "今日は");
    EXPECT_EQ(result.data.size(), 1u);
    // The new word has id 261 like the particle above, so its 9 is not taken up. With 今日 gone, the
    // commit's 501 is not kept either, and the result is 500.
    EXPECT_EQ(result.lastMid, 500);
    // With both lists empty there is no last element, and the result must say so instead of
    // reading from an empty list.
    EXPECT_FALSE(Type::replacement({}, {}).lastElement());
    // A suggestion built without a terminal flag is not terminal.
    EXPECT_FALSE(PostCompositionPredictionCandidate("、", 0, Type::additional({})).isTerminal);
}

TEST_F(PredictionTest, ConstrainedBuildsKeepOnlyPathsThatBeginWithTheConstraint) {
    const Kana2Kanji& kana2kanji = converter->converter();
    auto& state = converter->dicdataStoreState();
    const auto text = directText("きょうははれ");
    const auto texts = kanakanji::testing::pathTexts;
    // Constraints are given as UTF-8 bytes, not as characters.
    auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    // With the first flag false the constraint is only a beginning, and paths may go on after it.
    const auto prefix = kana2kanji.buildConstrainedLattice(text, 3, {bytes("今日は"), false, false}, std::nullopt, state);
    for (const auto& t : texts(*prefix.eos)) EXPECT_TRUE(t.starts_with("今日は")) << t;
    // The loop above would also pass with no path at all, so this check is what proves that some
    // path survived.
    EXPECT_FALSE(texts(*prefix.eos).empty());
    // With the first flag true the path must end where the constraint ends, so no other spelling
    // of the sentence may remain.
    const auto exact = kana2kanji.buildConstrainedLattice(text, 3, {bytes("今日は晴れ"), true, false}, std::nullopt, state);
    ASSERT_FALSE(exact.eos->prevs.empty());
    for (const auto& t : texts(*exact.eos)) EXPECT_EQ(t, "今日は晴れ");
    // The reading cannot give 明日. The end of the sentence then has no predecessor, and the build
    // does not fall back to paths that ignore the constraint.
    const auto none = kana2kanji.buildConstrainedLattice(text, 3, {bytes("明日"), false, false}, std::nullopt, state);
    EXPECT_TRUE(none.eos->prevs.empty());

    // A lattice for a longer input reuses the cached one and looks up only what reaches past it.
    const auto shorter = directText("きょうはは");
    const auto cached = kana2kanji.updateConstrainedLattice(shorter, std::nullopt, std::nullopt, state);
    // The cached lattice is passed together with the text it was built for, so the two must match.
    // Five characters grow to six here.
    const auto grown = kana2kanji.updateConstrainedLattice(text, shorter, cached, state);
    EXPECT_EQ(grown.surfaceIndexedNodes.size(), 6u);
    // This compares node pointers, so the node must be the very one from the cache and not an
    // equal one that was looked up again.
    EXPECT_EQ(grown.surfaceIndexedNodes[0].front(), cached.surfaceIndexedNodes[0].front());
    // Starting from a ready lattice must give the same paths, in the same order, as the build that
    // started from nothing.
    const auto exactAgain = kana2kanji.buildConstrainedLattice(text, 3, {bytes("今日は晴れ"), true, false}, grown, state);
    EXPECT_EQ(texts(*exactAgain.eos), texts(*exact.eos));
}

// A romaji tail stands for every kana the table may make of it: its
// predictions are the words each completion, written out as kana, continues
// into, read from every trie the kana's first character and depth lead to.
TEST(PredictionTail, ATailPredictsTheWordsOfEachOfItsCompletions) {
    kanakanji::testing::TemporaryFolder folder;
    kanakanji::testing::writeFixtureDictionary(
        folder.path(), {word("柿", "カキ", 1285, -5), word("牡蠣料理", "カキリョウリ", 1285, -9),
                        word("格好", "カッコウ", 1285, -6), word("学校", "ガッコウ", 1285, -5),
                        word("確保", "カクホ", 1285, -7), word("家計簿", "カケイボ", 1285, -8),
                        word("客", "キャク", 1285, -5), word("脚本家", "キャクホンカ", 1285, -9),
                        word("教会", "キョウカイ", 1285, -8), word("教室", "キョウシツ", 1285, -7),
                        word("今日子", "キョウコ", 1285, -8), word("共著者", "キョウチョシャ", 1285, -9),
                        word("教習所", "キョウシュウジョ", 1285, -9), word("京都", "キョウト", 1285, -6),
                        word("下級生", "カキュウセイ", 1285, -8), word("危機感", "キキカン", 1285, -8),
                        word("聞く耳", "キクミミ", 1285, -9), word("教科書", "キョウカショ", 1285, -7)});
    KanaKanjiConverter converter(std::make_shared<DicdataStore>(folder.path(), false),
                                 std::shared_ptr<platform::SpellChecker>());
    auto& state = converter.dicdataStoreState();
    auto& store = *converter.converter().dicdataStore;
    // This maps an unfinished tail such as "k" to the kana it may still become.
    const auto& nexts = InputStyleManager::shared().table(*InputStyle::roman2kana().tableID()).possibleNexts();
    // The counts include repeats. For kyoush only 教室 and 教習所 fit, yet 3 are asked for, since 教習所
    // is reached through both シ and シュ. For kyouch, 共著者 is likewise reached through both チ and チョ.
    const struct {
        const char* keys;
        const char* kana;
        const char* tail;
        std::size_t words;  // at least this many predicted
    } cases[] = {{"kak", "か", "k", 3}, {"kaky", "か", "ky", 1}, {"kyouk", "きょう", "k", 2},
                 {"kyoush", "きょう", "sh", 3}, {"kyouch", "きょう", "ch", 2}, {"kik", "き", "k", 2},
                 {"ky", "", "ky", 0}};
    for (const auto& c : cases) {
        const auto typed = romajiText(c.keys);
        ASSERT_EQ(typed.convertTarget, std::string(c.kana) + c.tail) << c.keys;
        ClauseDataUnit last{501, 1316, "", {LatticeRange::input(0, static_cast<std::int64_t>(typed.input.size()))}, 0};
        std::vector<std::string> predicted;
        // The limit of 1000 is far above the eighteen words of the dictionary, so it cannot hide a
        // missing or an extra one.
        for (const auto& candidate :
             converter.converter().trailingClausePredictions(CandidateData{}, last, typed, 1000, state))
            predicted.push_back(candidate.text);
        // The expected list runs the plain lookup once for each completion. For kak these readings
        // include カキ, カク and カケ, which lead to 牡蠣料理, 確保 and 家計簿, while 柿 is no longer than カキ and
        // stays out.
        std::vector<std::string> expected;
        // The table has completions for ky as well, but with no kana before the tail the expected
        // list must stay empty.
        if (*c.kana != '\0')
            for (const auto& next : nexts.at(c.tail))
                for (const auto& w : predictiveEntries(store, toKatakana(std::string(c.kana) + next), state))
                    expected.push_back(w.word);
        // Sorting drops the ranking but keeps repeats, so each word must occur equally often on
        // both sides.
        std::sort(predicted.begin(), predicted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(predicted, expected) << c.keys;
        // Both lists come from the same lookup and could be empty together. The minimum rules that
        // out.
        EXPECT_GE(predicted.size(), c.words) << c.keys;
    }
}
