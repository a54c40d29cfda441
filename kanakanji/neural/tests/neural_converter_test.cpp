// The converter with its built-in neural services over real tiny models.
#include <gtest/gtest.h>

#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/conversion/tests/conversion_fixture.h"
#include "kanakanji/neural/neural_conversion_loop.h"
#include "kanakanji/neural/tests/neural_fixture.h"
#include "platform/clock.h"

using namespace kanakanji;
using namespace kanakanji::testing;

namespace {

// Sends complete requests through the converter, with neural mode chosen by the options of each
// request. The conversion budget lives outside the fixture and outlasts a test, so it is replaced
// in SetUp and put back in TearDown.
struct NeuralConverterTest : ::testing::Test {
    TemporaryFolder folder;
    std::unique_ptr<KanaKanjiConverter> converter;
    // Read while the fixture is constructed, before SetUp overwrites the budget.
    NeuralBudget savedBudget = neuralConversionBudget();
    // Time stands still unless a test moves it, so a loaded machine cannot run the model out of its budget.
    platform::ManualClock stillClock;

    void SetUp() override {
        runOneThread();
        // The budget points at the fixture's own clock, so it may not stay in place after the
        // fixture is gone.
        neuralConversionBudget() = NeuralBudget{&stillClock, std::chrono::milliseconds(100)};
        writeFixtureDictionary(folder.path(), {word("日本", "ニホン", 1285, -6), word("日本語", "ニホンゴ", 1285, -7),
                                               word("語", "ゴ", 1285, -9), word("二本", "ニホン", 1285, -8),
                                               word("を", "ヲ", 153, -2), word("入力", "ニュウリョク", 1285, -7),
                                               word("する", "スル", 600, -3)});
        converter = std::make_unique<KanaKanjiConverter>(std::make_shared<DicdataStore>(folder.path(), false));
    }
    // Runs before the members are destroyed, so the shared budget does not keep a pointer to a
    // dead clock.
    void TearDown() override { neuralConversionBudget() = savedBudget; }

    // Turns neural mode on for a weight file, which need not exist. The version-dependent mode of
    // the default options is kept; a test for another version replaces it afterwards.
    ConvertRequestOptions neural(const std::filesystem::path& model) {
        auto options = requestOptions();
        options.pellornMode = ConvertRequestOptions::PellornMode::on(FileURL::fromPath(model.string()), 10, false,
                                                                     std::nullopt, options.pellornMode.versionDependentMode);
        return options;
    }
    std::vector<std::string> plain(std::string_view text) {
        const auto texts = textsOf(converter->requestCandidates(directText(text), requestOptions()).mainResults);
        // Ends the composition, so the next request does not continue from this input.
        converter->stopComposition();
        return texts;
    }
};

}  // namespace

TEST_F(NeuralConverterTest, WithoutALoadedModelTheResultIsTheLatticeResult) {
    const auto expected = plain("にほんごをにゅうりょくする");
    ASSERT_EQ(expected.front(), "日本語を入力する");
    // Nothing writes this file, so loading fails and the requests have to fall back to the
    // lattice.
    const auto options = neural(folder.path() / "absent.gguf");
    // Typed kana by kana, then whole: every request equals the one without neural mode.
    std::string typed;
    // The input grows by one kana each time without ending the composition, which exercises the
    // continued requests as well as the first.
    for (const auto& kana : platform::text::characters("にほんごをにゅうりょくする")) {
        typed += kana;
        const auto shown = textsOf(converter->requestCandidates(directText(typed), options).mainResults);
        const auto without = textsOf(converter->requestCandidates(directText(typed), requestOptions()).mainResults);
        EXPECT_EQ(shown, without) << typed;
    }
    // Ending the composition makes the next request convert the whole text anew.
    converter->stopComposition();
    EXPECT_EQ(textsOf(converter->requestCandidates(directText("にほんごをにゅうりょくする"), options).mainResults), expected);
    // The status is the load line, four spaces and the text of the load error.
    EXPECT_EQ(converter->pellStatus(), "load " + options.pellornMode.weightURL.absoluteString +
                                           "    could not load model weight at " + (folder.path() / "absent.gguf").string());
    // Equal texts alone would not show that the model stayed out; the kind of the last build does.
    EXPECT_NE(converter->lastBuild(), LatticeBuild::neural);
}

TEST_F(NeuralConverterTest, ALoadedModelOrdersThePathsAndIsResetWhenTheCompositionEnds) {
    // The model writes 二本 after the conversion marker and stops after it.
    TinyModelSpec spec;
    spec.pieces = {"二本"};
    // The dictionary prefers 日本 for this reading, so 二本 in first place can only be the model's
    // doing.
    spec.rules = {{"\uEE01", "二本"}, {"二本", "</s>"}};
    TinyModelWriter(spec).write(folder.path() / "model.gguf");
    const auto options = neural(folder.path() / "model.gguf");
    const auto result = converter->requestCandidates(directText("にほん"), options);
    EXPECT_EQ(converter->pellStatus(), "load " + options.pellornMode.weightURL.absoluteString);
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::neural);
    ASSERT_FALSE(result.mainResults.empty());
    EXPECT_EQ(result.mainResults.front().text, "二本");
    // The same converter gives 日本 again without neural mode. This call also ends the composition.
    EXPECT_EQ(plain("にほん").front(), "日本");

    Pell* model = converter->getModel(options.pellornMode.weightURL);
    ASSERT_TRUE(model && model->pellContext);
    auto* context = dynamic_cast<LlamaPellContext*>(model->pellContext.get());
    ASSERT_TRUE(context);
    // The plain request above ended the composition, so the context needs a new neural request
    // before there is something to clear.
    converter->requestCandidates(directText("にほん"), options);
    EXPECT_FALSE(context->prevInput().empty());
    converter->stopComposition();
    // Ending the composition must empty both the decoded tokens and the prompt, or the next one
    // would start with text from this one.
    EXPECT_TRUE(context->prevInput().empty());
    EXPECT_TRUE(context->prevPrompt().empty());
}

TEST_F(NeuralConverterTest, ANeuralConversionPastTheBudgetShowsTheLatticeResult) {
    TinyModelSpec spec;
    spec.pieces = {"二本"};
    spec.rules = {{"\uEE01", "二本"}, {"二本", "</s>"}};
    TinyModelWriter(spec).write(folder.path() / "model.gguf");
    const auto expected = plain("にほんごをにゅうりょくする");
    platform::ManualClock clock;
    // With 0 ms the deadline has been reached when the request begins, although the clock never
    // moves.
    neuralConversionBudget() = NeuralBudget{&clock, std::chrono::milliseconds(0)};
    const auto options = neural(folder.path() / "model.gguf");
    EXPECT_EQ(textsOf(converter->requestCandidates(directText("にほんごをにゅうりょくする"), options).mainResults), expected);
    // The earlier composition was ended by plain, so the fallback has no lattice to extend and
    // builds one from scratch.
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::fromScratch);
    // The next key still converts, and within the budget the model answers again.
    neuralConversionBudget() = NeuralBudget{&clock, std::chrono::milliseconds(100)};
    // The new budget applies from the next request, with the same converter and weight file.
    EXPECT_EQ(converter->requestCandidates(directText("にほん"), options).mainResults.front().text, "二本");
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::neural);
}

TEST_F(NeuralConverterTest, NextCharactersComeFromVersionTwoModels) {
    TinyModelSpec spec;
    // The rule ties 語 directly to 日本, without the conversion marker that the kana conversion tests
    // rely on.
    spec.rules = {{"日本", "語"}};
    TinyModelWriter(spec).write(folder.path() / "model.gguf");
    auto options = neural(folder.path() / "model.gguf");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(converter->predictNextCharacter("日本", 2, options).empty());  // a version 3 setting
    ::testing::internal::GetCapturedStdout();
    // Only the mode changes. The weight file stays the same, so the empty answer above came from
    // the setting, not the model.
    options.pellornMode.versionDependentMode = {ConvertRequestOptions::PellornV2DependentMode{}};
    const auto next = converter->predictNextCharacter("日本", 2, options);
    ASSERT_EQ(next.size(), 2u);
    // The rule settles only the first place; which character comes second is left open.
    EXPECT_EQ(next[0].first, "語");
}
