/*
 * Runs the converter on the real default dictionary and checks agreement between different routes
 * to the same result: typing key by key against converting at once, path figures against full
 * candidates, and the first-clause list against one recomputed here from the lattice. Apart from
 * one well-known sentence, expected values are computed from the paths rather than written down,
 * so they follow the dictionary's contents.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/conversion/tests/conversion_fixture.h"

using namespace kanakanji;
using kanakanji::testing::textsOf;

TEST(DefaultDictionaryConversion, ASentenceConvertsAmongTheFirstCandidates) {
    auto converter = KanaKanjiConverter::withDefaultDictionary(false);
    auto options = kanakanji::testing::requestOptions(10);
    options.requireJapanesePrediction = true;
    // Typed key by key, as the engine sends it: each request updates the lattice of the one before.
    const std::string keys = "nihongowonyuuryokusuru";
    ComposingText text;
    ConversionResult result;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text.insertAtCursorPosition(keys.substr(i, 1), InputStyle::roman2kana());
        // Only the result for the complete text is kept; the earlier requests matter for the
        // lattice they leave in the converter.
        result = converter->requestCandidates(text, options);
    }
    ASSERT_EQ(text.convertTarget, "にほんごをにゅうりょくする");
    const auto texts = textsOf(result.mainResults);
    ASSERT_FALSE(texts.empty());
    const auto found = std::find(texts.begin(), texts.end(), "日本語を入力する");
    EXPECT_LT(found - texts.begin(), 3) << texts.front();

    // The same sentence built at once gives the same best candidate.
    converter->stopComposition();
    // Composition has to be stopped before this request, otherwise it would continue from the
    // typed lattice and compare that with itself.
    const auto fresh = textsOf(converter->requestCandidates(text, options).mainResults);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(std::find(fresh.begin(), fresh.end(), "日本語を入力する") - fresh.begin(), found - texts.begin());
}

// Ranking reads these figures instead of the candidates: they must agree path by path.
TEST(DefaultDictionaryConversion, PathFiguresAgreeWithThePathsCandidates) {
    auto converter = KanaKanjiConverter::withDefaultDictionary(false);
    const auto& kana2kanji = converter->converter();
    // Handed to every pathFigures call and not read here; declaring it outside the loops lets one
    // vector serve all paths.
    std::vector<const RegisteredNode*> chain;
    for (const auto& text : {kanakanji::testing::directText("きょうはとてもいいてんきなのでこうえんにいきました"),
                             kanakanji::testing::romajiText("watasihagakuseidesu")}) {
        const auto built = kana2kanji.buildLatticeFromScratch(text, 10, true, std::nullopt, converter->dicdataStoreState());
        // Without this check an empty lattice would skip the loop below and pass with nothing
        // compared.
        ASSERT_FALSE(built.eos->prevs.empty());
        for (const auto& path : built.eos->prevs) {
            const auto figures = kana2kanji.pathFigures(*path, chain);
            const auto data = candidateData(path);
            const auto whole = kana2kanji.makeCandidate(data);
            EXPECT_EQ(figures.whole.text, whole.text);
            EXPECT_EQ(figures.whole.value, whole.value);
            EXPECT_EQ(figures.whole.rubyCount, whole.rubyCount());
            const auto& first = data.clauses.front();
            // dataEndIndex is the inclusive index of the clause's last word, so 3 means four
            // words. A path holding only the sentence start has -1, which is raised to 0 before
            // the conversion to an unsigned type; the later min with the data size keeps the range
            // within the words.
            const auto end = static_cast<std::size_t>(std::max(first.clause.dataEndIndex, 0)) + 1;
            const std::vector<DicdataElement> words(data.data.begin(),
                                                    data.data.begin() + static_cast<std::ptrdiff_t>(std::min(end, data.data.size())));
            EXPECT_EQ(figures.firstClause.text, first.clause.text);
            EXPECT_EQ(figures.firstClause.value, first.value);
            EXPECT_EQ(figures.firstClause.rubyCount, rubyCountOf(words));
            std::string reading;
            // The expected reading is the words' rubies joined in path order.
            for (const auto& w : whole.data) reading += w.ruby;
            EXPECT_EQ(pathReading(*path), reading);
        }
    }
}

// The first-clause list is ranked from every kept path's own first clause: a
// path's clause replaces the one kept for its text when it is worth more or
// reads longer, and the list is then ordered by reading length and value.
TEST(DefaultDictionaryConversion, FirstClausesAreTheBestOfEveryPathsOwnFirstClause) {
    const std::vector<ComposingText> texts{
        kanakanji::testing::directText("きょうはとてもいいてんきなのでこうえんにいきました"),
        kanakanji::testing::directText("わたしはがっこうにいく"),
        kanakanji::testing::directText("かれはきしゃできしゃした"),
        kanakanji::testing::directText("にわにはにわにわとりがいる"),
        kanakanji::testing::directText("はしをわたる"),
        kanakanji::testing::directText("あしたあめがふったらかいぎはちゅうしです"),
        kanakanji::testing::directText("かいしゃのひとといっしょにごはんをたべました"),
        kanakanji::testing::directText("こうこう"),
        kanakanji::testing::romajiText("watasihagakuseidesu"),
        kanakanji::testing::romajiText("kyouhaiitenkidesune"),
    };
    std::size_t compared = 0;
    for (const auto& text : texts) {
        // A new converter for each text keeps the previous text's lattice out of this result.
        auto converter = KanaKanjiConverter::withDefaultDictionary(false);
        const auto result = converter->requestCandidates(text, kanakanji::testing::requestOptions(10));
        auto fresh = KanaKanjiConverter::withDefaultDictionary(false);
        // Built on a second converter, apart from the request under test. The 10 must match the
        // N_best given to requestOptions, since it decides which paths are kept.
        const auto built =
            fresh->converter().buildLatticeFromScratch(text, 10, false, std::nullopt, fresh->dicdataStoreState());
        ASSERT_FALSE(built.eos->prevs.empty()) << text.convertTarget;

        struct Clause {
            std::string text;
            float value;
            int rubyCount;
        };
        std::vector<Clause> kept;
        for (const auto& path : built.eos->prevs) {
            const auto data = candidateData(path);
            const auto& first = data.clauses.front();
            const auto end = static_cast<std::size_t>(std::max(first.clause.dataEndIndex, 0)) + 1;
            const std::vector<DicdataElement> words(
                data.data.begin(), data.data.begin() + static_cast<std::ptrdiff_t>(std::min(end, data.data.size())));
            Clause clause{first.clause.text, first.value, rubyCountOf(words)};
            // A path whose first clause has no text offers nothing to list.
            if (clause.text.empty()) continue;
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const Clause& c) { return c.text == clause.text; });
            if (same == kept.end()) kept.push_back(clause);
            else if (clause.value > same->value || same->rubyCount < clause.rubyCount) *same = clause;
        }
        // Reading length outranks value: a clause of reading 4 and value -20 precedes one of
        // reading 3 and value -8. The stable sort leaves full ties in the order of their slots.
        std::stable_sort(kept.begin(), kept.end(), [](const Clause& a, const Clause& b) {
            return a.rubyCount != b.rubyCount ? a.rubyCount > b.rubyCount : a.value > b.value;
        });
        // At most five clauses are expected; the min stops resize from padding a shorter list with
        // blank entries.
        kept.resize(std::min<std::size_t>(kept.size(), 5));

        const auto& listed = result.firstClauseResults;
        // Must be fatal, because the loop below indexes both lists up to this size.
        ASSERT_EQ(listed.size(), kept.size()) << text.convertTarget;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(listed[i].text, kept[i].text) << text.convertTarget << " " << i;
            // The floats are compared exactly, so both routes have to arrive at identical sums.
            EXPECT_EQ(listed[i].value, kept[i].value) << text.convertTarget << " " << listed[i].text;
            ++compared;
        }
    }
    // Ten texts with up to five clauses each give at most 50 comparisons; requiring more than 30
    // keeps the test from passing on nearly empty lists.
    EXPECT_GT(compared, 30u);
}
