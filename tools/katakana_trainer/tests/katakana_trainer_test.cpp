/*
 * Exercises the trainer from the cutting of kana up to a model the guesser loads, mostly on a tiny
 * language whose right answers are known: six syllables joined two by two into 36 words. The tests
 * of alignment, weights, guessing and evaluation share that word list and its loosened options, so
 * their expected cuts and guesses follow from the syllable table. Each test trains what it needs
 * itself and leaves nothing behind for the next. The last one sends damaged dictionary text down
 * the same chain as the tool, from pairs to a searched model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "core/tests/text_analysis_fixtures.h"
#include "core/text_analysis/katakana_guesser.h"
#include "platform/testing/mutation.h"
#include "tools/katakana_trainer/katakana_trainer.h"
#include "tools/lexicon/lexicon_generator.h"

using namespace katakana_trainer;
using ravo::KatakanaGuesser;
using ravo::testing::texts;

namespace {

// Every two-syllable word of six syllables whose graphones are known: each
// syllable's letters always give the same kana.
const std::vector<std::pair<std::string, std::string>> syllables = {
    {"ra", "ラ"}, {"me", "メ"}, {"ko", "コ"}, {"to", "ト"}, {"pi", "ピ"}, {"su", "ス"},
};

// The order is relied on by the alignment test: pair p is syllable p / 6 followed by syllable p %
// 6, so pair 8 is me (8 / 6 = 1) and ko (8 % 6 = 2), meko メコ.
std::vector<Pair> syllablePairs() {
    std::vector<Pair> pairs;
    for (const auto& [a, x] : syllables)
        for (const auto& [b, y] : syllables) pairs.push_back({a + b, x + y});
    return pairs;
}

// The default minimum of 3 would drop graphones that a handful of pairs shows only once or twice;
// 0.5 keeps them. With the filter off, each pair reaches the alignment whatever its consonant
// outline.
Options sampleOptions() {
    Options options;
    options.transliterationsOnly = false;
    options.minimumCount = 0.5;
    return options;
}

}  // namespace

TEST(KatakanaTrainer, KanaUnitsAndTrainablePairs) {
    EXPECT_EQ(kanaUnits("ティーシャツ"), (std::vector<std::string>{"ティ", "ー", "シャ", "ツ"}));
    // ッ takes no small kana, so the ァ after it has to become a unit of its own.
    EXPECT_EQ(kanaUnits("ッァキャ"), (std::vector<std::string>{"ッ", "ァ", "キャ"}));

    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"icecream", "アイス・クリーム", "アイスクリーム"},  // the folded spelling places no dot
        {"rocknroll", "ロックン＝ロール", "ロックンロール"},
        {"cafe", "カフェ", "カフェ"},
        {"mp3", "エムピースリー", nullptr},      // a digit: the guesser takes letters only
        {"cafe", "喫茶", nullptr},               // not katakana
        {"cafe", "・", nullptr},                 // nothing left
        {"abcdefghijklmnopqrstuvwxyzabcdefg", "ア", nullptr},  // 33 letters
    };
    // A null `expected` stands for a pair that must be refused.
    for (const auto& [spelling, katakana, expected] : cases) {
        auto pair = trainable(spelling, katakana);
        if (expected) {
            ASSERT_TRUE(pair) << spelling;
            EXPECT_EQ(pair->katakana, expected);
        } else {
            EXPECT_FALSE(pair) << spelling << " " << katakana;
        }
    }
}

// The held-out tenth must not move between builds, or it would be trained on.
TEST(KatakanaTrainer, HeldOutSpellingsAreATenthAndStable) {
    // One in ten of 2000 is 200. The bounds leave 50 either way, well over three standard
    // deviations (about 13 each) of a fair draw.
    std::size_t held = 0;
    for (int i = 0; i < 2000; ++i) held += heldOut("word" + std::to_string(i));
    EXPECT_GT(held, 150u);
    EXPECT_LT(held, 250u);
    std::vector<std::string> chosen;
    for (const char* spelling : {"cafe", "computer", "television", "icecream", "party", "chocolate", "energy",
                                 "window", "uniform", "coffee", "ramen", "pizza", "gentleman", "king"})
        if (heldOut(spelling)) chosen.push_back(spelling);
    // Pins the choice itself: another hash could still hold out a tenth and pass the test of the
    // rate, but would pick other words.
    EXPECT_EQ(chosen, (std::vector<std::string>{"cafe", "computer"}));
}

TEST(KatakanaTrainer, AlignmentFindsTheKnownGraphones) {
    // Too many kana for one letter: no cut.
    const Alignment none = align({{"a", "アイウ"}}, sampleOptions());
    // A pair without a cut keeps its empty place, so that cuts and pairs share their indices.
    ASSERT_EQ(none.cuts.size(), 1u);
    EXPECT_TRUE(none.cuts[0].empty());

    const auto pairs = syllablePairs();
    const Alignment alignment = align(pairs, sampleOptions());
    ASSERT_EQ(alignment.cuts.size(), pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        // Spells the cut out, as in "ra/ラ me/メ ", so that both the boundaries and the kana given
        // to each side are compared.
        std::string cut;
        for (auto g : alignment.cuts[p]) cut += alignment.graphones[g].letters + "/" + alignment.graphones[g].kana + " ";
        const auto& [a, x] = syllables[p / syllables.size()];
        const auto& [b, y] = syllables[p % syllables.size()];
        EXPECT_EQ(cut, a + "/" + x + " " + b + "/" + y + " ");
    }
    // Rival cuts, such as r with ラ followed by a silent a, must have lost their graphones
    // altogether: the inventory is the six syllables and nothing more.
    std::set<std::string> inventory;
    for (const auto& g : alignment.graphones) inventory.insert(g.letters + "/" + g.kana);
    EXPECT_EQ(inventory.size(), syllables.size());
}

// Unigrams with their floor, and each context's values with its backoff weight,
// add up to one: the weights interpolate proper distributions.
TEST(KatakanaTrainer, ModelWeightsAreDistributions) {
    const auto model = katakana_trainer::model(align(syllablePairs(), sampleOptions()));
    ASSERT_EQ(model.graphones.size(), syllables.size() + 2);
    // Numbers 0 and 1 are the word start and end, so the first two neighbours to compare are 2 and
    // 3.
    for (std::size_t g = 3; g < model.graphones.size(); ++g)
        EXPECT_LE(model.graphones[g - 1].letters, model.graphones[g].letters);
    double unigrams = 0;
    // The sum starts at 1 because nothing is ever followed by the word start; the word end does
    // take a share.
    for (std::size_t g = 1; g < model.graphones.size(); ++g)
        unigrams += model.graphones[g].unigram + model.unigramBackoff * 0.000002;
    EXPECT_NEAR(unigrams, 1, 1e-4);

    std::map<int, double> bigramMass;
    // `last` is the context here, the graphone before the predicted one, so each sum covers
    // everything that may follow it.
    for (const auto& b : model.bigrams) bigramMass[b.last] += b.value;
    for (const auto& [last, mass] : bigramMass) {
        EXPECT_GT(model.graphones[last].backoff, 0) << last;
        EXPECT_NEAR(mass + model.graphones[last].backoff, 1, 1e-4) << last;
    }
    std::map<std::pair<int, int>, double> trigramMass;
    for (const auto& t : model.trigrams) trigramMass[{t.previous, t.last}] += t.value;
    // Compared before the lookups below, as operator[] would add a missing context to the map.
    EXPECT_EQ(trigramMass.size(), model.secondOrderBackoffs.size());
    for (const auto& b : model.secondOrderBackoffs) {
        EXPECT_GT(b.value, 0);
        EXPECT_NEAR((trigramMass[{b.previous, b.last}] + b.value), 1, 1e-4);
    }
}

// Every training word ends after two syllables, so no trigram runs from ra and me on to su. ramesu
// can only be found by backing off to the bigram of me and su, which makes the second row a test
// of the backoff weights.
TEST(KatakanaTrainer, TheWrittenFileGuessesWordsOfKnownGraphones) {
    const Training training = train(syllablePairs(), sampleOptions());
    EXPECT_EQ(training.pairs, syllablePairs().size());
    const KatakanaGuesser guesser(KatakanaGuesser::encode(training.model));
    EXPECT_EQ(guesser.header().graphones, syllables.size() + 2);
    const std::pair<const char*, const char*> cases[] = {
        {"rame", "ラメ"},     {"pisu", "ピス"},     {"toto", "トト"},          // trained on
        {"ramesu", "ラメス"}, {"kotopi", "コトピ"}, {"supirame", "スピラメ"},  // never seen
    };
    for (const auto& [spelling, katakana] : cases) {
        const auto guesses = texts(guesser.guesses(spelling, 5, KatakanaGuesser::defaultBeam));
        ASSERT_FALSE(guesses.empty()) << spelling;
        EXPECT_EQ(guesses.front(), katakana) << spelling;
    }
    EXPECT_TRUE(guesser.guesses("ramen", 5).empty());  // a letter no graphone has
}

// bread and hostessbar fail on their first sound already: B against the P of パン, H against the K
// of カフェ. The same パン passes for pan, and the order of the pairs is kept.
TEST(KatakanaTrainer, TranslatingGlossesAreLeftOut) {
    const std::vector<Pair> pairs = {{"computer", "コンピューター"}, {"bread", "パン"}, {"cafe", "カフェ"},
                                     {"hostessbar", "カフェ"}, {"pan", "パン"}};
    EXPECT_EQ(transliterations(pairs),
              (std::vector<Pair>{{"computer", "コンピューター"}, {"cafe", "カフェ"}, {"pan", "パン"}}));
}

TEST(KatakanaTrainer, EvaluationCountsMatchesAndCharacterErrors) {
    const KatakanaGuesser guesser(KatakanaGuesser::encode(train(syllablePairs(), sampleOptions()).model));
    // rame: right first (ラメ) and wrong the other way; xyz: no guess at
    // all; kotopi: guessed コトピ, one character short of the only rendering.
    const std::vector<Pair> pairs = {
        {"rame", "ラーメ"}, {"rame", "ラメ"}, {"xyz", "ジズ"}, {"kotopi", "コトピー"}, {"rame", "ラメ"}};
    const Evaluation e = evaluate(guesser, pairs);
    EXPECT_EQ(e.spellings, 3u);
    EXPECT_EQ(e.first, 1u);
    EXPECT_EQ(e.five, 1u);
    // rame is tried once although it is listed three times, and its nearest rendering ラメ gives 0.
    // xyz has no guess and counts 1; コトピ is one edit from the four characters of コトピー, 0.25.
    EXPECT_NEAR(e.characterError, (0 + 1 + 0.25) / 3, 1e-9);
    EXPECT_EQ(evaluate(guesser, pairs, 1).spellings, 1u);
}

// Damaged EDICT text trains a model that the guesser reads and searches.
TEST(ReaderFuzz, DamagedEdictStillTrainsALoadableModel) {
    const std::vector<std::string> samples = {
        "カフェ /(n) cafe/(P)/\nコンピューター /(n) computer/(P)/\nアイス・クリーム /(n) ice cream/\n"
        "ピザ /(n) pizza/\nパン /(n) bread/pan/(P)/\nテレビ /(n) television/TV/\n",
    };
    // The samples are UTF-8 already, so decoding is not part of this test. The guesses are not
    // compared with anything: it passes when nothing throws or crashes, also when the damage
    // leaves few pairs or none.
    platform::testing::fuzz(samples, 200, 38, [](const std::string& bytes, int) {
        std::vector<Pair> pairs;
        for (const auto& pair : lexicon_generator::loanwordPairs(bytes))
            if (auto usable = trainable(pair.spelling, pair.katakana)) pairs.push_back(*usable);
        const KatakanaGuesser guesser(KatakanaGuesser::encode(train(pairs, sampleOptions()).model));
        for (const auto& pair : pairs) (void)guesser.guesses(pair.spelling, 5);
    });
}
