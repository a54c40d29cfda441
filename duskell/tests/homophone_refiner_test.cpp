// The refiner over a small dictionary of homophones and a character model
// built from a few sentences.

#include <gtest/gtest.h>

#include <limits>

#include "duskell/clause_text.h"
#include "duskell/homophone_refiner.h"
#include "duskell/tests/engine_fixture.h"
#include "kanakanji/dictionary/word_model.h"
#include "lm/blended_language_model.h"
#include "lm/character_language_model.h"
#include "lm/character_language_model_builder.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

using namespace ravo::testing;

kk::DicdataElement word(std::string text, std::string hiragana, std::int64_t lcid, std::int64_t rcid, float value = -5) {
    return kk::DicdataElement(std::move(text), WidthConversion::katakana(hiragana), lcid, rcid, 501, value);
}

kk::Candidate sentence(std::vector<kk::DicdataElement> words, float value = -20) {
    return candidate(std::move(words), 5, value);
}

class Refiner : public ::testing::Test {
protected:
    void SetUp() override {
        dictionary = smallDictionary(folder.path() / "dictionary",
                                     {word("橋", "はし", 1285, 1285, -5), word("箸", "はし", 1285, 1285, -6),
                                      word("端", "はし", 1285, 1285, -5), word("茶", "ちゃ", 1285, 1285, -5),
                                      word("気", "き", 1285, 1285, -5), word("木", "き", 1285, 1285, -5)});
        CharacterLanguageModelBuilder builder(3);
        for (int i = 0; i < 20; ++i) {
            builder.add("箸で食べる");
            builder.add("箸で食べた");
            builder.add("橋を渡る");
        }
        const auto built = builder.build();
        ASSERT_TRUE(built);
        platform::atomicWrite(folder.path() / "ja.lm", built->data);
        model = std::make_unique<BlendedLanguageModel>(
            std::make_shared<const CharacterLanguageModel>(folder.path() / "ja.lm"));
        refiner = std::make_unique<HomophoneRefiner>(dictionary, DuskellEngine(DuskellEngine::Configuration(folder.path()),
                                                                               dictionary)
                                                                     .requestOptions(false));
    }

    // 橋で食べる, the lattice's spelling of はしでたべる.
    kk::Candidate bridgeEating(std::int64_t lcid = 1285) const {
        return sentence({word("橋", "はし", lcid, 1285), word("で", "で", 300, 300, -1), word("食べる", "たべる", 700, 700)});
    }

    platform::testing::TemporaryFolder folder{"duskell-refiner"};
    std::shared_ptr<kk::DicdataStore> dictionary;
    std::unique_ptr<BlendedLanguageModel> model;
    std::unique_ptr<HomophoneRefiner> refiner;
};

TEST_F(Refiner, RespellsAWordWhenTheModelPrefersAHomophone) {
    const auto input = bridgeEating();
    const auto refined = refiner->refine(input, "", *model);
    EXPECT_EQ(refined.text, "箸で食べる");
    ASSERT_EQ(refined.data.size(), 3u);
    EXPECT_EQ(refined.data[0].word, "箸");
    // The value moves by the difference of the dictionary values (connection costs are equal here).
    EXPECT_FLOAT_EQ(refined.value, input.value - 1.0f);
    EXPECT_EQ(refined.composingCount, input.composingCount);
    EXPECT_TRUE(refined.isLearningTarget);
    EXPECT_FALSE(refined.isPrediction);
    EXPECT_TRUE(refined.actions.empty());
}

TEST_F(Refiner, LeavesCandidatesItCannotOrMayNotRespell) {
    const kk::Candidate empty("", 0, kk::ComposingCount::inputCount(0), 501, {});
    EXPECT_EQ(refiner->refine(empty, "", *model).text, "");

    auto special = bridgeEating();
    special.text = "2025年";  // its words do not spell it
    EXPECT_EQ(refiner->refine(special, "", *model).text, "2025年");

    // A one-character reading is never tried.
    EXPECT_EQ(refiner->refine(sentence({word("気", "き", 1285, 1285), word("で", "で", 300, 300, -1)}), "", *model).text,
              "気で");

    // A learned or user-dictionary word is left alone.
    auto learned = bridgeEating();
    learned.data[0].metadata = kk::DicdataElementMetadata::isLearned;
    EXPECT_EQ(refiner->refine(learned, "", *model).text, "橋で食べる");
}

TEST_F(Refiner, FunctionClassesAreNeverRespelled) {
    const struct {
        std::int64_t lcid;
        std::string text;
    } cases[] = {{146, "箸で食べる"}, {147, "橋で食べる"}, {554, "橋で食べる"}, {555, "箸で食べる"}};
    for (const auto& c : cases) EXPECT_EQ(refiner->refine(bridgeEating(c.lcid), "", *model).text, c.text) << c.lcid;
}

TEST_F(Refiner, UserWordsProtectTheirSpan) {
    refiner->setUserWords({element("橋", "はし")});
    EXPECT_EQ(refiner->refine(bridgeEating(), "", *model).text, "橋で食べる");
    // Also when the user word spans several elements.
    refiner->setUserWords({element("橋で", "はしで")});
    EXPECT_EQ(refiner->longestUserWord(), 2);
    EXPECT_TRUE(refiner->protectedRanges("橋").empty());  // the earlier list is gone
    EXPECT_EQ(refiner->refine(bridgeEating(), "", *model).text, "橋で食べる");
    refiner->setUserWords({element("橋", "はし"), element("橋で", "はしで")});
    refiner->setUserWords({element("橋", "はし")});  // the longest one dropped
    EXPECT_EQ(refiner->longestUserWord(), 1);
    refiner->setUserWords({});
    EXPECT_EQ(refiner->longestUserWord(), 0);
    EXPECT_EQ(refiner->refine(bridgeEating(), "", *model).text, "箸で食べる");
}

TEST_F(Refiner, ProtectedRangesAreEveryUserWordOccurrence) {
    EXPECT_TRUE(refiner->protectedRanges("東京都").empty());
    refiner->setUserWords({element("東京", "とうきょう"), element("京都", "きょうと"), element("都", "と")});
    EXPECT_EQ(refiner->protectedRanges("東京都へ東京"),
              (std::set<std::pair<int, int>>{{0, 2}, {1, 3}, {2, 3}, {4, 6}}));
}

TEST_F(Refiner, AnEqualTotalIsNotTaken) {
    // 端 and 橋 have the same value, and a model that knows none of the kanji scores them alike.
    CharacterLanguageModelBuilder builder(3);
    for (int i = 0; i < 5; ++i) builder.add("あいうえお");
    platform::atomicWrite(folder.path() / "kana.lm", builder.build()->data);
    const BlendedLanguageModel kanaOnly(std::make_shared<const CharacterLanguageModel>(folder.path() / "kana.lm"));
    const auto input = sentence({word("端", "はし", 1285, 1285), word("で", "で", 300, 300, -1)});
    ASSERT_FLOAT_EQ(kanaOnly.logProbability("端で", ""), kanaOnly.logProbability("橋で", ""));
    EXPECT_EQ(refiner->refine(input, "", kanaOnly).text, "端で");
    // The same candidate under the model that knows 箸で.
    EXPECT_EQ(refiner->refine(input, "", *model).text, "箸で");
}

TEST_F(Refiner, SpellingsAreLookedUpOnceAndDeduplicated) {
    const auto first = refiner->spellings("ハシ");
    std::set<std::string> words;
    for (const auto& spelling : *first) {
        std::string joined;
        for (const auto& e : spelling.words)
            joined += e.word + "/" + std::to_string(e.lcid) + "/" + std::to_string(e.rcid) + ";";
        EXPECT_TRUE(words.insert(joined).second) << joined;
        EXPECT_EQ(spelling.text, clause_text::joinedWords(spelling.words));
    }
    EXPECT_TRUE(words.contains("橋/1285/1285;"));
    EXPECT_TRUE(words.contains("箸/1285/1285;"));
    EXPECT_EQ(refiner->spellingCache().count(), 1u);
    EXPECT_EQ(refiner->spellings("ハシ"), first);  // shared from the cache, not looked up again
    EXPECT_EQ(refiner->spellingCache().count(), 1u);
}

TEST_F(Refiner, PathCostsAddConnectionsAndClampedValues) {
    // No cost rows in this dictionary: every connection costs -25.
    const std::vector<kk::DicdataElement> words{word("箸", "はし", 1285, 1285, -6), word("茶", "ちゃ", 1285, 1285, 3)};
    EXPECT_FLOAT_EQ(refiner->pathCost(words, 0, 1316), -25 * 3 - 6 + 0);
}

TEST_F(Refiner, SplitsALeadingKanaPrefix) {
    // お茶 read オチャ of a prefix class: お then the dictionary's 茶 with the same right class.
    const auto split = refiner->splitLeadingKana(word("お茶", "おちゃ", 200, 1285, -7));
    ASSERT_TRUE(split);
    EXPECT_FALSE(split->second);
    ASSERT_EQ(split->first.size(), 2u);
    EXPECT_EQ(split->first[0].word, "お");
    EXPECT_EQ(split->first[0].ruby, "オ");
    EXPECT_EQ(split->first[0].lcid, 200);
    EXPECT_EQ(split->first[0].rcid, 200);
    EXPECT_FLOAT_EQ(split->first[0].baseValue, -7 - -5);
    EXPECT_EQ(split->first[1].word, "茶");

    // A single-element spelling of another right class is taken with the flag.
    const auto flagged = refiner->splitLeadingKana(word("お茶", "おちゃ", 200, 1300, -7));
    ASSERT_TRUE(flagged);
    EXPECT_TRUE(flagged->second);

    const kk::DicdataElement none[] = {word("お茶", "おちゃ", 1285, 1285),       // not a prefix class
                                       word("お茶", "おちゃ", 200, 300),         // right class a function class too
                                       word("茶", "ちゃ", 200, 1285),            // a reading of two characters
                                       word("御茶", "おちゃ", 200, 1285)};       // no kana prefix
    for (const auto& e : none) EXPECT_FALSE(refiner->splitLeadingKana(e)) << e.word << e.lcid << "/" << e.rcid;
}

// お茶 of a prefix class split through the single-element 茶 of another right
// class: the rest may only take spellings of its own classes, its hiragana among them.
TEST_F(Refiner, AFlaggedSplitRespellsOnlyWithinItsClasses) {
    CharacterLanguageModelBuilder builder(3);
    for (int i = 0; i < 20; ++i) builder.add("おちゃをのむ");
    platform::atomicWrite(folder.path() / "tea.lm", builder.build()->data);
    const BlendedLanguageModel tea(std::make_shared<const CharacterLanguageModel>(folder.path() / "tea.lm"));
    const auto input = sentence({word("お茶", "おちゃ", 200, 1300, -7), word("を", "を", 300, 300, -1)});
    const auto refined = refiner->refine(input, "", tea);
    EXPECT_EQ(refined.text, "おちゃを");
    ASSERT_EQ(refined.data.size(), 3u);
    EXPECT_EQ(refined.data[0].word, "お");
    EXPECT_EQ(refined.data[1].word, "ちゃ");
    EXPECT_EQ(refined.data[1].lcid, 1285);
    EXPECT_EQ(refined.data[1].rcid, 1285);
}

TEST_F(Refiner, ASplitAloneChangesNothing) {
    const auto input = sentence({word("お茶", "おちゃ", 200, 1285, -7)});
    const auto refined = refiner->refine(input, "", *model);
    EXPECT_EQ(refined.text, "お茶");
    EXPECT_EQ(refined.data.size(), 1u);  // the input itself
}

// The engine re-ranks whole conversions by value and model score, and lets
// the refiner re-spell the best, only when a model is installed and no
// neural model is configured.
// The guards the engine sets: a re-spelling needs the margin over the
// current total, and never takes words far rarer than the one it replaces.
TEST_F(Refiner, GuardsKeepTheSpellingUnlessTheModelIsSure) {
    const auto input = bridgeEating();
    const struct {
        float margin, rareGap;
        std::string expected;
    } cases[] = {{0, std::numeric_limits<float>::infinity(), "箸で食べる"},
                 {1000, std::numeric_limits<float>::infinity(), "橋で食べる"},  // never sure enough
                 {0, 0.5f, "橋で食べる"},                                      // 箸 (-6) is 1 below 橋 (-5)
                 {0, 1.0f, "箸で食べる"}};
    for (const auto& c : cases) {
        refiner->setGuards({c.margin, c.rareGap});
        EXPECT_EQ(refiner->refine(input, "", *model).text, c.expected) << c.margin << " " << c.rareGap;
    }
}

// The character model's share scales every model score of a total; a share
// changed between refinements is not read from scores kept at the old one.
TEST_F(Refiner, TheModelsShareWeighsItsScoresAgainstTheValues) {
    const struct {
        float share;
        std::string expected;
    } cases[] = {{1, "箸で食べる"}, {0.001f, "橋で食べる"}, {1, "箸で食べる"}, {0.5f, "箸で食べる"}, {0.001f, "橋で食べる"}};
    for (const auto& c : cases) {
        refiner->setGuards({0, std::numeric_limits<float>::infinity(), c.share});
        EXPECT_EQ(refiner->refine(bridgeEating(), "", *model).text, c.expected) << c.share;
    }
}

// With no share the engine ranks by the converter's values and the word
// model alone, and never builds the refiner.
TEST_F(Refiner, TheEngineLeavesTheCharacterModelOutAtNoShare) {
    auto requests = std::make_shared<ScriptedRequests>();
    const auto eating = [](std::string first, float value) {
        return candidate({word(std::move(first), "はし", 1285, 1285), word("で", "で", 300, 300, -1),
                          word("食べる", "たべる", 700, 700)},
                         6, value);
    };
    requests->results["はしでたべる"] = {{eating("橋", -20), eating("端", -20.5)}, {}};
    const auto wordModel = kk::WordModel::fromBytes(kk::WordModel::build(
        "\\data\\\n\n\\1-grams:\n-1.0\t</s>\n-99\t<s>\t-0.5\n-3.0\tはし/橋\n-1.0\tはし/端\n-1.0\tで/で\n"
        "\n\\end\\\n"));
    const struct {
        float share, wordWeight;
        std::string live;
        bool refined;
    } cases[] = {{1, 0, "箸で食べる", true}, {0, 0, "橋で食べる", false}, {0, 1, "端で食べる", false}};
    for (const auto& c : cases) {
        DuskellEngine::Configuration configuration(folder.path());
        configuration.kanaInput = true;
        configuration.liveConversion = true;
        DuskellEngine engine(configuration, dictionary, requests);
        engine.setWordModel(wordModel);
        engine.setReranking({.wordWeight = c.wordWeight, .modelWeight = c.share});
        engine.setLanguageModel(std::shared_ptr<BlendedLanguageModel>(model.get(), [](auto*) {}));
        for (const auto& k : platform::text::characters("はしでたべる")) engine.insert(k);
        EXPECT_EQ(engine.liveText(), c.live) << c.share << " " << c.wordWeight;
        EXPECT_EQ(engine.hasRefiner(), c.refined) << c.share;
    }
}

TEST_F(Refiner, TheEngineReranksWholeConversionsWithTheModel) {
    auto requests = std::make_shared<ScriptedRequests>();
    const auto eating = [](std::string first, float value) {
        return candidate({word(std::move(first), "はし", 1285, 1285), word("で", "で", 300, 300, -1),
                          word("食べる", "たべる", 700, 700)},
                         6, value);
    };
    requests->results["はしでたべる"] = {{eating("橋", -20), eating("端", -20.5), candidate("はしで", "はしで", -9, true)}, {}};
    const struct {
        bool model;
        bool pellorn;
        std::string live;
    } cases[] = {{false, false, "橋で食べる"}, {true, false, "箸で食べる"}, {true, true, "橋で食べる"}};
    for (const auto& c : cases) {
        DuskellEngine::Configuration configuration(folder.path());
        configuration.kanaInput = true;
        configuration.liveConversion = true;
        if (c.pellorn) configuration.pellornModel = folder.path() / "pellorn.gguf";
        DuskellEngine engine(configuration, dictionary, requests);
        engine.setReranking({});  // no margins: the model decides alone
        if (c.model) engine.setLanguageModel(std::shared_ptr<BlendedLanguageModel>(model.get(), [](auto*) {}));
        for (const auto& k : platform::text::characters("はしでたべる")) engine.insert(k);
        EXPECT_EQ(engine.liveText(), c.live) << c.model << c.pellorn;
        EXPECT_EQ(engine.hasRefiner(), c.model && !c.pellorn);
        // Predictions keep the converter's order.
        EXPECT_EQ(engine.predictions().front().text, "橋で食べる");
    }
    // With the measured margins the converter's first stays unless the model is sure.
    DuskellEngine::Configuration configuration(folder.path());
    configuration.kanaInput = true;
    configuration.liveConversion = true;
    DuskellEngine engine(configuration, dictionary, requests);
    EXPECT_EQ(engine.reranking(), DuskellEngine::measuredReranking());
    engine.setReranking({1000, 0, std::numeric_limits<float>::infinity()});
    engine.setLanguageModel(std::shared_ptr<BlendedLanguageModel>(model.get(), [](auto*) {}));
    for (const auto& k : platform::text::characters("はしでたべる")) engine.insert(k);
    EXPECT_EQ(engine.liveText(), "箸で食べる");  // the refiner still re-spells the converter's first
    engine.setReranking({1000, 1000, std::numeric_limits<float>::infinity()});
    engine.clear();
    for (const auto& k : platform::text::characters("はしでたべる")) engine.insert(k);
    EXPECT_EQ(engine.liveText(), "橋で食べる");
}

// The refiner gives any spelling but the converter's first only when the
// re-ranking, scoring it as it scores the conversions it weighed (the word
// model too), finds it the lead ahead of the one it replaces, whether the
// converter offered that spelling or the refiner made it.
TEST_F(Refiner, ARespellingOfASentenceNeedsItsLeadAsTheRerankingScoresIt) {
    const auto eating = [](std::string first, float value) {
        return candidate({word(std::move(first), "はし", 1285, 1285), word("で", "で", 300, 300, -1),
                          word("食べる", "たべる", 700, 700)},
                         6, value);
    };
    // The word model finds 箸 two points (log10) less likely than 橋.
    const auto wordModel = kk::WordModel::fromBytes(kk::WordModel::build(
        "\\data\\\n\n\\1-grams:\n-1.0\t</s>\n-99\t<s>\t-0.5\n-1.0\tはし/橋\n-3.0\tはし/箸\n-1.0\tで/で\n"
        "\n\\end\\\n"));
    constexpr float always = -std::numeric_limits<float>::infinity();
    const struct {
        bool offered;  // 箸で食べる among the converter's conversions
        float lead;
        float wordWeight;
        std::string live;
    } cases[] = {
        {true, always, 0, "箸で食べる"}, {true, -1000, 0, "箸で食べる"}, {true, 1000, 0, "橋で食べる"},
        {false, always, 0, "箸で食べる"}, {false, -1000, 0, "箸で食べる"}, {false, 1000, 0, "橋で食べる"},
        // The character model's gain clears no lead once the word model's price is in the score.
        {false, 0, 0, "箸で食べる"}, {false, 0, 100, "橋で食べる"}, {true, 0, 100, "橋で食べる"},
    };
    for (const auto& c : cases) {
        auto requests = std::make_shared<ScriptedRequests>();
        requests->results["はしでたべる"] = {{eating("橋", -20), eating(c.offered ? "箸" : "端", -21)}, {}};
        // A word alone is the refiner's to re-spell: the lead holds only sentences.
        requests->results["はし"] = {{candidate({word("橋", "はし", 1285, 1285, -6)}, 2, -6),
                                      candidate({word("箸", "はし", 1285, 1285, -6)}, 2, -6)},
                                     {}};
        DuskellEngine::Configuration configuration(folder.path());
        configuration.kanaInput = true;
        configuration.liveConversion = true;
        DuskellEngine engine(configuration, dictionary, requests);
        if (c.wordWeight != 0) engine.setWordModel(wordModel);
        engine.setReranking({.margin = 1000, .refinerMargin = 0, .wordWeight = c.wordWeight, .respelledLead = c.lead});
        engine.setLanguageModel(std::shared_ptr<BlendedLanguageModel>(model.get(), [](auto*) {}));
        for (const auto& k : platform::text::characters("はしでたべる")) engine.insert(k);
        EXPECT_EQ(engine.liveText(), c.live) << c.offered << " " << c.lead << " " << c.wordWeight;
        if (c.wordWeight != 0) continue;
        engine.clear();
        for (const auto& k : platform::text::characters("はし")) engine.insert(k);
        EXPECT_EQ(engine.liveText(), "箸") << c.lead;
    }
    // The word model moves 橋 above the converter's first; the refiner's way
    // back to that first needs no lead.
    auto requests = std::make_shared<ScriptedRequests>();
    requests->results["はしでたべる"] = {{eating("箸", -21), eating("橋", -20)}, {}};
    DuskellEngine::Configuration configuration(folder.path());
    configuration.kanaInput = true;
    configuration.liveConversion = true;
    DuskellEngine engine(configuration, dictionary, requests);
    engine.setWordModel(kk::WordModel::fromBytes(kk::WordModel::build(
        "\\data\\\n\n\\1-grams:\n-1.0\t</s>\n-99\t<s>\t-0.5\n-1.0\tはし/橋\n-3.0\tはし/箸\n-1.0\tで/で\n"
        "\n\\end\\\n")));
    engine.setLanguageModel(std::shared_ptr<BlendedLanguageModel>(model.get(), [](auto*) {}));
    for (const float lead : {always, 1000.0f}) {
        engine.setReranking({.refinerMargin = 0, .wordWeight = 100, .respelledLead = lead});
        engine.clear();
        for (const auto& k : platform::text::characters("はしでたべる")) engine.insert(k);
        EXPECT_EQ(engine.liveText(), "箸で食べる") << lead;
    }
    engine.setReranking({.refinerMargin = 1000, .wordWeight = 100});
    engine.clear();
    for (const auto& k : platform::text::characters("はしでたべる")) engine.insert(k);
    EXPECT_EQ(engine.liveText(), "橋で食べる");  // what the re-ranking chose
}

// The word model (which prefers 橋 here by two points) holds back the
// refiner's 箸 unless it is within the gate or clears the sure margin.
TEST_F(Refiner, TheWordModelHoldsBackARespellingItFindsMuchLessLikely) {
    auto requests = std::make_shared<ScriptedRequests>();
    requests->results["はしでたべる"] = {
        {candidate({word("橋", "はし", 1285, 1285), word("で", "で", 300, 300, -1), word("食べる", "たべる", 700, 700)}, 6,
                   -20)},
        {}};
    const auto wordModel = kk::WordModel::fromBytes(kk::WordModel::build(
        "\\data\\\n\n\\1-grams:\n-1.0\t</s>\n-99\t<s>\t-0.5\n-1.0\tはし/橋\n-3.0\tはし/箸\n-1.0\tで/で\n"
        "\n\\end\\\n"));
    constexpr float never = std::numeric_limits<float>::infinity();
    const struct {
        bool withWordModel;
        float gate, sure;
        std::string live;
    } cases[] = {
        {true, never, never, "箸で食べる"},  // no gate
        {false, 0.5f, never, "箸で食べる"},  // no word model to ask
        {true, 0.5f, never, "橋で食べる"},
        {true, 0.5f, 1000, "橋で食べる"},
        {true, 0.5f, 0, "箸で食べる"},       // sure enough
        {true, 3, 1000, "箸で食べる"},       // two points below is within the gate
    };
    for (const auto& c : cases) {
        DuskellEngine::Configuration configuration(folder.path());
        configuration.kanaInput = true;
        configuration.liveConversion = true;
        DuskellEngine engine(configuration, dictionary, requests);
        if (c.withWordModel) engine.setWordModel(wordModel);
        engine.setReranking({.margin = 1000, .refinerMargin = 0, .refinerWordGate = c.gate, .refinerSureMargin = c.sure});
        engine.setLanguageModel(std::shared_ptr<BlendedLanguageModel>(model.get(), [](auto*) {}));
        for (const auto& k : platform::text::characters("はしでたべる")) engine.insert(k);
        EXPECT_EQ(engine.liveText(), c.live) << c.withWordModel << " " << c.gate << " " << c.sure;
    }
}

}  // namespace
}  // namespace ravo
