// Configuration, request options, user words, the neural model hand-off and
// the in-memory dictionary, on a small dictionary and on the default one.

#include <gtest/gtest.h>

#include <fstream>

#include "duskell/homophone_refiner.h"
#include "duskell/tests/engine_fixture.h"
#include "kanakanji/conversion/neural_conversion.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

using namespace ravo::testing;

// Checks what the engine derives from its settings: the options sent with a request, the words and
// typing rules placed in the converter, and which model and dictionary are in use. Tests change a
// configuration copy, pass it to update() and read the results back from the converter, since most
// of this is not visible in the composition state.
class Configuration : public ::testing::Test {
protected:
    // The dictionary lacks を and こんばんは on purpose, to show what becomes of phonetic words it does
    // not have. The value 1.0 of こんにちは is positive so that the upper limit of 0 comes into play.
    void SetUp() override {
        dictionary = smallDictionary(folder.path() / "dictionary",
                                     {element("は", "は", 261, -3.5), element("へ", "へ", 150, -4.5),
                                      element("こんにちは", "こんにちは", 1285, 1.0), element("今日", "きょう")});
    }

    // Returns the engine to the test instead of keeping it in the fixture. Without a scripted
    // object the engine receives a null one.
    std::unique_ptr<DuskellEngine> make(std::function<void(DuskellEngine::Configuration&)> change = {},
                                        std::shared_ptr<DuskellEngine::Requests> scripted = nullptr) {
        DuskellEngine::Configuration configuration(folder.path());
        if (change) change(configuration);
        return std::make_unique<DuskellEngine>(configuration, dictionary, std::move(scripted));
    }

    // Reads the converter of the engine as it is now. Adopting a model can bring in a different
    // converter, so tests call this again after a change instead of holding on to a reference.
    static const std::vector<kk::DicdataElement>& dynamicWords(DuskellEngine& engine) {
        return engine.converter().dicdataStoreState().dynamicUserDictionary();
    }
    static const std::vector<kk::Roman2KanaTypoRule>& typoRules(DuskellEngine& engine) {
        return engine.converter().dicdataStoreState().additionalRoman2KanaTypoRules;
    }

    platform::testing::TemporaryFolder folder{"duskell-configuration"};
    std::shared_ptr<kk::DicdataStore> dictionary;
};

TEST_F(Configuration, DefaultsOfAWorkingFolder) {
    // Builds the settings alone, no engine, so the path is just a value here.
    const DuskellEngine::Configuration configuration("/tmp/work");
    EXPECT_TRUE(configuration.predictions);
    EXPECT_TRUE(configuration.typoCorrection);
    // One expectation for four flags: the disjunction is false exactly when each of them is false.
    EXPECT_FALSE(configuration.kanaInput || configuration.liveConversion || configuration.phoneticRomaji ||
                 configuration.contextualN);
    EXPECT_FALSE(configuration.pellornModel);
    const auto engine = make();
    EXPECT_EQ(engine->traits(), (EngineTraits{EngineTraits::Composition::staged, true, true, false}));
    EXPECT_EQ(engine->state(), CompositionState::empty());
}

TEST_F(Configuration, PhoneticWordsAndTheSingleNRule) {
    const auto engine = make([](auto& c) {
        c.phoneticRomaji = true;
        c.contextualN = true;
    });
    const auto& words = dynamicWords(*engine);
    // は, へ, を (the converter's own single kana) and こんにちは; こんばんは is in no dictionary here.
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0].word, "は");
    EXPECT_EQ(words[0].ruby, "ワ");
    EXPECT_EQ(words[0].lcid, 261);
    // The dictionary's value of は less a penalty of 2, that is -5.5, so the ordinary は stays ahead
    // of the one read ワ.
    EXPECT_FLOAT_EQ(words[0].baseValue, -3.5f - 2.0f);
    EXPECT_EQ(words[1].ruby, "エ");
    EXPECT_EQ(words[2].ruby, "オ");
    EXPECT_EQ(words[3].ruby, "コンニチワ");
    EXPECT_FLOAT_EQ(words[3].baseValue, 0.0f);  // clamped to 0, no penalty
    EXPECT_EQ(words[0].metadata, kk::DicdataElementMetadata::isFromUserDictionary);
    EXPECT_EQ(typoRules(*engine), (std::vector<kk::Roman2KanaTypoRule>{{"n", "nn", 3.5f}}));

    // Kana typing switches both off, whatever the flags say.
    auto configuration = engine->configuration();
    configuration.kanaInput = true;
    engine->update(configuration);
    EXPECT_TRUE(dynamicWords(*engine).empty());
    EXPECT_TRUE(typoRules(*engine).empty());
    // The phonetic flag was still set while kana typing suppressed it, so leaving kana typing
    // brings the four words back. The n rule stays away because its own flag is now off.
    configuration.kanaInput = false;
    configuration.contextualN = false;
    engine->update(configuration);
    EXPECT_EQ(dynamicWords(*engine).size(), 4u);
    EXPECT_TRUE(typoRules(*engine).empty());
}

TEST_F(Configuration, UpdatesClearTheCacheAndReapplyTheDictionaryOnlyWhenNeeded) {
    auto scripted = std::make_shared<ScriptedRequests>();
    scripted->results["か"] = {{candidate({element("蚊", "か")}, 2)}, {}};
    const auto engine = make({}, scripted);
    engine->setUserWords({{"かんじ", "漢字", true}});
    engine->insert("k");
    engine->insert("a");
    auto asked = scripted->asked.size();
    // Even an update with identical settings drops the stored result, so the next publication has
    // to ask again.
    engine->update(engine->configuration());
    // Publishes without changing the text, which makes the missing stored result show as one more
    // request.
    engine->moveCaret(CaretMotion::end);
    EXPECT_EQ(scripted->asked.size(), asked + 1);
    // The user word must come through an update, and must not be added a second time.
    EXPECT_EQ(dynamicWords(*engine).size(), 1u);

    auto configuration = engine->configuration();
    configuration.typoCorrection = false;
    engine->update(configuration);
    engine->moveCaret(CaretMotion::end);
    // The recorded options of the latest request show that the new setting is really sent, not
    // merely stored.
    EXPECT_EQ(scripted->options.back().needTypoCorrection, false);
    EXPECT_EQ(dynamicWords(*engine).size(), 1u);
}

TEST_F(Configuration, RequestOptions) {
    auto engine = make();
    auto options = engine->requestOptions(true);
    EXPECT_EQ(options.N_best, 10);
    EXPECT_TRUE(options.requireJapanesePrediction);
    EXPECT_FALSE(options.requireEnglishPrediction);
    EXPECT_EQ(options.keyboardLanguage, kk::KeyboardLanguage::ja_JP);
    EXPECT_EQ(options.needTypoCorrection, true);
    EXPECT_TRUE(options.fullWidthRomanCandidate && options.halfWidthKanaCandidate);
    EXPECT_FALSE(options.englishCandidateInRoman2KanaInput);
    // Learning is off, and the memory count of 0 agrees with it. The folders still have to be
    // given; both are the working folder.
    EXPECT_EQ(options.learningType, kk::LearningType::nothing);
    EXPECT_EQ(options.maxMemoryCount, 0);
    EXPECT_EQ(options.memoryDirectoryURL, folder.path());
    EXPECT_EQ(options.sharedContainerURL, folder.path());
    EXPECT_EQ(options.specialCandidateProviders.size(), 6u);
    EXPECT_EQ(options.pellornMode, kk::ConvertRequestOptions::PellornMode::off());
    EXPECT_EQ(options.metadata->versionString, "Ravo");
    // Longer than the limit on context, but without a model in the configuration no context is
    // sent and the neural mode stays off.
    engine->setLeftContext(std::string(50, 'x'));
    EXPECT_EQ(engine->requestOptions(false).pellornMode, kk::ConvertRequestOptions::PellornMode::off());

    // The last 40 characters are kept, the ones nearest the caret: of ten a and forty b only the b
    // remain, and of 41 characters the leading あ goes. An empty context is sent as no context at
    // all.
    const struct {
        std::string context;
        std::optional<std::string> sent;
    } cases[] = {{std::string(10, 'a') + std::string(40, 'b'), std::string(40, 'b')},
                 {"", std::nullopt},
                 {"あ" + std::string(40, 'c'), std::string(40, 'c')},
                 {"今日は", "今日は"}};
    for (const auto& c : cases) {
        // No model is loaded here. The options depend on the path in the configuration, so naming
        // one is enough to switch the mode on.
        engine = make([](auto& configuration) { configuration.pellornModel = "/models/pellorn.gguf"; });
        engine->setLeftContext(c.context);
        const auto mode = engine->requestOptions(true).pellornMode;
        EXPECT_TRUE(mode.enabled);
        EXPECT_EQ(mode.weightURL, kk::FileURL::fromPath("/models/pellorn.gguf"));
        EXPECT_EQ(mode.inferenceLimit, 10);
        // std::get throws if the mode holds another alternative, so this line also checks which
        // version was selected.
        const auto& v3 = std::get<kk::ConvertRequestOptions::PellornV3DependentMode>(mode.versionDependentMode.mode);
        EXPECT_EQ(v3.leftSideContext, c.sent) << c.context;
        EXPECT_FALSE(v3.profile || v3.topic || v3.style || v3.preference || v3.maxLeftSideContextLength);
    }
}

TEST_F(Configuration, UserWordsInDictionaryForm) {
    // The reading is turned into katakana, and one already in katakana stays as it is. The flag
    // decides the value: -5 with it, -8 without, so a flagged word ranks higher.
    const struct {
        DuskellEngine::UserWord word;
        std::string ruby;
        float value;
    } cases[] = {{{"とうきょう", "東京", true}, "トウキョウ", -5.0f},
                 {{"とうきょう", "東京", false}, "トウキョウ", -8.0f},
                 {{"トウキョウ", "東京", true}, "トウキョウ", -5.0f}};
    for (const auto& c : cases) {
        const auto element = DuskellEngine::dictionaryForm(c.word);
        EXPECT_EQ(element.word, "東京");
        EXPECT_EQ(element.ruby, c.ruby);
        EXPECT_EQ(element.lcid, 1285);
        EXPECT_EQ(element.rcid, 1285);
        EXPECT_EQ(element.mid, 501);
        EXPECT_EQ(element.baseValue, c.value);
        EXPECT_EQ(element.adjust, 0.0f);
    }

    const auto engine = make([](auto& c) { c.phoneticRomaji = true; });
    // Fetched before the user words are set, to show that an existing refiner is told about later
    // changes.
    HomophoneRefiner& refiner = engine->refiner();
    engine->setUserWords({{"とうきょうと", "東京都", true}, {"かんじ", "漢字", false}, {"かんじ", "漢字", false}});
    // The repeated 漢字 counts twice in the converter, making three user words, while the refiner's
    // set below holds it once. The four phonetic words follow.
    EXPECT_EQ(dynamicWords(*engine).size(), 3u + 4u);  // the user words, then the phonetic words
    EXPECT_EQ(dynamicWords(*engine).front().word, "東京都");
    // Measured in characters of the word, 東京都, not in the six kana of its reading.
    EXPECT_EQ(refiner.longestUserWord(), 3);
    EXPECT_EQ(refiner.userWords(), (std::unordered_set<std::string>{"東京都", "漢字"}));
    engine->setUserWords({});
    // Removing the user words must leave the phonetic ones, although both share one list.
    EXPECT_EQ(dynamicWords(*engine).size(), 4u);
    EXPECT_EQ(refiner.longestUserWord(), 0);
}

TEST_F(Configuration, TheRefinerLooksUpWithItsOwnOptions) {
    const auto engine = make();
    // Here the words are set before the refiner is first asked for, so it has to pick them up when
    // it is created.
    engine->setUserWords({{"きょう", "京", true}});
    const auto& options = engine->refiner().options();
    EXPECT_FALSE(options.requireJapanesePrediction);
    EXPECT_EQ(options.needTypoCorrection, false);
    EXPECT_FALSE(options.fullWidthRomanCandidate || options.halfWidthKanaCandidate);
    EXPECT_TRUE(options.specialCandidateProviders.empty());
    EXPECT_EQ(options.memoryDirectoryURL, folder.path());
    EXPECT_EQ(engine->refiner().longestUserWord(), 1);
}

// A model of our own behind the conversion package's neural interface, so
// that the hand-off can be checked without a real model file format.
class NeuralHandOff : public Configuration {
protected:
    // The services are one object shared by the whole process. They are saved before a test
    // replaces them and put back in TearDown, or later tests would run with this one's opener.
    void SetUp() override {
        Configuration::SetUp();
        saved = kk::NeuralConversionServices::shared();
    }
    void TearDown() override { kk::NeuralConversionServices::shared() = saved; }

    // Installs an opener that judges a model by its file name and existence, not by its contents.
    // It captures the suffix by value because it outlives this call.
    void acceptModelsEndingIn(const std::string& suffix) {
        kk::NeuralConversionServices::shared().openModel = [suffix](const std::string& path) -> std::unique_ptr<kk::PellContext> {
            // Failure is reported by throwing, so a load has to turn this into an empty result.
            if (!path.ends_with(suffix) || !std::filesystem::is_regular_file(path))
                throw kk::PellError::couldNotLoadModel(path);
            struct Context final : kk::PellContext {
                void resetModelContext() override {}
                // Ranks nothing, so conversions get no help from this model; the tests look at who
                // holds it and when it is used.
                std::vector<std::pair<std::string, float>> rankNextCharacters(const std::string&, int) override { return {}; }
            };
            return std::make_unique<Context>();
        };
    }

    // The bytes are arbitrary. Since the opener checks for a regular file, something has to be on
    // disk under that name.
    std::filesystem::path writeModel(const std::string& name, const std::string& bytes) {
        const auto path = folder.path() / name;
        platform::atomicWrite(path, bytes);
        return path;
    }

    kk::NeuralConversionServices saved;
};

TEST_F(NeuralHandOff, MissingAndUnreadableModelsDoNotLoad) {
    acceptModelsEndingIn(".gguf");
    // The name would be accepted, but there is no such file. The loader answers through a future
    // with an empty value, not with an exception.
    EXPECT_FALSE(DuskellEngine::loadPellorn(folder.path() / "missing.gguf", folder.path()).get());
    // Not a model the package can open.
    const auto unreadable = writeModel("pellorn.bin", "not a model");
    // The reverse case: the file exists and the opener rejects its name.
    EXPECT_FALSE(DuskellEngine::loadPellorn(unreadable, folder.path()).get());
    // Without a neural package nothing loads at all.
    kk::NeuralConversionServices::shared() = {};
    // Name and file would both pass the opener used above, so the empty result comes from the
    // missing services.
    EXPECT_FALSE(DuskellEngine::loadPellorn(writeModel("pellorn.gguf", "GGUF"), folder.path()).get());
}

// Whatever neural package is built in (or none): a missing file and a file
// that is no model load nothing, and the engine goes on without a model.
TEST_F(Configuration, TheBuiltInLoaderRefusesMissingAndDamagedModels) {
    EXPECT_FALSE(DuskellEngine::loadPellorn(folder.path() / "pellorn.gguf", folder.path()).get());
    const auto damaged = folder.path() / "damaged.gguf";
    platform::atomicWrite(damaged, "GGUF but nothing after it");
    EXPECT_FALSE(DuskellEngine::loadPellorn(damaged, folder.path()).get());
    EXPECT_FALSE(DuskellEngine::loadPellorn(folder.path(), folder.path()).get());  // a folder
}

// On the generated default dictionary: は read ワ takes the class of the
// dictionary's は and its value less 2, and typing wa as a particle offers it.
TEST_F(Configuration, PhoneticParticlesOnTheDefaultDictionary) {
    DuskellEngine::Configuration configuration(folder.path());
    configuration.phoneticRomaji = true;
    // Given a configuration alone, the engine uses the default dictionary, not the fixture's.
    DuskellEngine engine(configuration);
    const auto& words = engine.phoneticWordList();
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words[0].word, "は");
    EXPECT_EQ(words[0].ruby, "ワ");
    // A bound instead of an exact number, because the value of は depends on the generated
    // dictionary. Limited to 0 and then lowered by 2, it cannot be above -2.
    EXPECT_LE(words[0].baseValue, -2.0f);
    EXPECT_EQ(words[0].lcid, 261);  // the named class 係助詞ハ
    for (const char* key : {"w", "a", "t", "a", "s", "h", "i", "w", "a"}) engine.insert(key);
    engine.convert();
    const auto commit = engine.commitConverted();
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->text, "私は");
    // The keys end in わ, yet the reading has は, which shows that the phonetic word was the one
    // chosen.
    EXPECT_EQ(commit->reading, "わたしは");
}

TEST_F(Configuration, TheMemoryDictionaryIsTheDefaultOnePreloaded) {
    const auto memory = DuskellEngine::loadMemoryDictionary().get();
    ASSERT_TRUE(memory.store);
    EXPECT_GT(memory.store->preloadedEntryFileCount(), 0u);
    DuskellEngine engine(DuskellEngine::Configuration(folder.path()));
    // Set before the dictionary is replaced, so finding the name afterwards shows that user words
    // are carried over to the new one.
    engine.setUserWords({{"もりはなこう", "森花光", true}});
    engine.adopt(memory);
    for (const char* key : {"m", "o", "r", "i", "h", "a", "n", "a", "k", "o", "u"}) engine.insert(key);
    engine.convert();
    ASSERT_FALSE(engine.focusCandidates().empty());
    EXPECT_EQ(engine.focusCandidates().front().text, "森花光");
}

TEST_F(NeuralHandOff, AnAdoptedModelIsUsedOnceTheConfigurationNamesIt) {
    acceptModelsEndingIn(".gguf");
    const auto model = writeModel("pellorn.gguf", "GGUF");
    auto loaded = DuskellEngine::loadPellorn(model, folder.path()).get();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->model(), model);
    // The status belongs to the converter that came with the load: the model is opened there,
    // ahead of being handed to an engine.
    EXPECT_EQ(loaded->converter->pellStatus(), "load " + kk::FileURL::fromPath(model.string()).absoluteString);

    const auto engine = make([](auto& c) { c.contextualN = true; });
    engine->setUserWords({{"かんじ", "漢字", true}});
    // The model arrives with a converter of its own, which knows neither the user words nor the n
    // rule. The checks below show that adopting puts both in place again.
    engine->adopt(std::move(*loaded));
    EXPECT_TRUE(engine->holdsPellorn());
    EXPECT_FALSE(engine->requestOptions(true).pellornMode.enabled);  // not named yet
    EXPECT_EQ(dynamicWords(*engine).size(), 1u);                      // user words stay
    EXPECT_EQ(typoRules(*engine).size(), 1u);

    auto configuration = engine->configuration();
    configuration.pellornModel = model;
    engine->update(configuration);
    EXPECT_TRUE(engine->holdsPellorn());
    // Two conditions have now come together, the model held and the configuration naming it.
    EXPECT_TRUE(engine->requestOptions(true).pellornMode.enabled);

    // The in-memory dictionary keeps the model and the user words.
    auto memory = DuskellEngine::MemoryDictionary{smallDictionary(folder.path() / "memory", {element("今日", "きょう")})};
    // Creates the refiner, so that its absence after the next adopt means it was dropped. One left
    // over would go on looking words up in the old dictionary.
    engine->refiner();
    engine->adopt(memory);
    EXPECT_TRUE(engine->holdsPellorn());
    EXPECT_FALSE(engine->hasRefiner());
    EXPECT_EQ(engine->dictionary(), memory.store);
    EXPECT_EQ(dynamicWords(*engine).size(), 1u);

    // Clearing the model while composing keeps it until the composition is cleared.
    engine->insert("k");
    configuration.pellornModel.reset();
    engine->update(configuration);
    // The k is still being composed, and changing the converter under it could change its results
    // midway.
    EXPECT_TRUE(engine->holdsPellorn());
    engine->clear();
    EXPECT_FALSE(engine->holdsPellorn());
    // Dropping the model must not lose what was set up beside it: the user word and the n rule are
    // still there.
    EXPECT_EQ(dynamicWords(*engine).size(), 1u);
    EXPECT_EQ(typoRules(*engine).size(), 1u);
}

TEST_F(NeuralHandOff, AStaleModelIsDroppedWhenTheLastKanaIsDeleted) {
    acceptModelsEndingIn(".gguf");
    auto loaded = DuskellEngine::loadPellorn(writeModel("pellorn.gguf", "GGUF"), folder.path()).get();
    ASSERT_TRUE(loaded);
    const auto engine = make();
    engine->insert("a");
    engine->adopt(std::move(*loaded));  // the hub adopts only when idle; here the check is the drop's
    engine->update(engine->configuration());
    // The configuration names no model, so this one is due to go, but the update finds a kana
    // composed and puts it off.
    EXPECT_TRUE(engine->holdsPellorn());  // something is composed
    engine->deleteBackward();
    EXPECT_EQ(engine->state(), CompositionState::empty());
    // Emptying the composition by deleting has to do the same as clear(), or the model would stay
    // until some later update.
    EXPECT_FALSE(engine->holdsPellorn());
}

TEST_F(NeuralHandOff, AStaleModelIsDroppedAtTheNextUpdate) {
    acceptModelsEndingIn(".gguf");
    auto loaded = DuskellEngine::loadPellorn(writeModel("pellorn.gguf", "GGUF"), folder.path()).get();
    ASSERT_TRUE(loaded);
    const auto engine = make();
    engine->adopt(std::move(*loaded));
    // Nothing is composed, so there is no reason to wait and the model goes at once.
    engine->update(engine->configuration());  // still names no model
    EXPECT_FALSE(engine->holdsPellorn());
}

}  // namespace
}  // namespace ravo
