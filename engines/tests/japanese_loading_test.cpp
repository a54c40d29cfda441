// The Japanese engine: built at once, upgraded between compositions, its
// neural model loaded, adopted or dropped as settings and the model item change.

#include <gtest/gtest.h>

#include "engines/tests/support/hub_fixture.h"

namespace ravo::test {
namespace {

// Scripted loads take the place of the real neural model. The fixture counts them, and tests
// decide when they finish by settling, so a test can act while a load is still in flight.
class JapaneseLoadingTest : public HubFixture {
protected:
    // Asking the hub builds the engine on first use. The shared pointer lets a test keep it and
    // check later that a settings change left the same object in place.
    std::shared_ptr<DuskellEngine> japanese() {
        auto engine = hub->engine(InputMode::japanese);
        return std::dynamic_pointer_cast<DuskellEngine>(engine);
    }
    static Preferences neural(bool on) {
        Preferences p;
        p.pellornEnabled = on;
        return p;
    }
    // The hub does not watch the file. After adding or removing it a test gives the hub a reason
    // to look, through the settings or a model notice.
    void installModel() { touch(locations.pellornModel()); }
};

// The settings mix on and off so that a wrongly copied field has a chance to show. Neither
// repeated requests nor a prepare may build a second engine, which the single log line confirms.
TEST_F(JapaneseLoadingTest, BuiltOnceFromTheSettings) {
    Preferences p;
    p.kanaInput = true;
    p.japanesePredictions = false;
    p.liveConversion = true;
    p.typoCorrection = false;
    p.phoneticRomaji = true;
    p.contextualN = true;
    start(p);
    auto engine = japanese();
    ASSERT_TRUE(engine);
    EXPECT_EQ(japanese(), engine) << "the same engine every time";
    hub->prepare(InputMode::japanese);
    EXPECT_EQ(logged("Japanese ready in "), 1);
    const auto& c = engine->configuration();
    EXPECT_TRUE(c.kanaInput);
    EXPECT_FALSE(c.predictions);
    EXPECT_TRUE(c.liveConversion);
    EXPECT_FALSE(c.typoCorrection);
    EXPECT_TRUE(c.phoneticRomaji);
    EXPECT_TRUE(c.contextualN);
    EXPECT_FALSE(c.pellornModel);
    EXPECT_EQ(c.workingDirectory, locations.duskell);
    EXPECT_TRUE(std::filesystem::is_directory(locations.duskell)) << "the working folder is made";
    EXPECT_FALSE(engine->languageModel()) << "no language-model folder";
    EXPECT_EQ(logged("Language model"), 0);
    EXPECT_TRUE(ready.empty()) << "Japanese is never reported ready";
}

// The n-grams are attached to the language model the engine already holds. Turning phrase learning
// off takes them away at once, without a turn of the loop, and turning it on gives back the
// store's own.
TEST_F(JapaneseLoadingTest, TheLanguageModelTakesThePersonalNGramsWhileLearningPhrases) {
    locations.languageModels = resources() / "LM";
    openStore();
    start();
    auto engine = japanese();
    ASSERT_TRUE(engine->languageModel());
    EXPECT_EQ(engine->languageModel()->personal(), store->personalNGrams(InputMode::japanese));
    Preferences off;
    off.learnsPhrases = false;
    hub->apply(off);
    EXPECT_FALSE(engine->languageModel()->personal());
    hub->apply(Preferences{});
    EXPECT_EQ(engine->languageModel()->personal(), store->personalNGrams(InputMode::japanese));
}

// The file exists but cannot be read as a model. The engine must still be built, only without one.
TEST_F(JapaneseLoadingTest, ADamagedLanguageModelIsLoggedAndLeftOut) {
    locations.languageModels = root / "LM";
    platform::atomicWrite(root / "LM" / "ja.lm", "not a model");
    start();
    EXPECT_FALSE(japanese()->languageModel());
    EXPECT_EQ(logged("Language model ja.lm did not load: "), 1);
}

// One use gives -8 and two uses give -5, the same value a word added by hand gets at once. The
// word typed as computer is missing from the map on purpose. The later commit is the second use of
// 変換 and raises it to -5.
TEST_F(JapaneseLoadingTest, UserWordsAreEstablishedByUsePinOrHand) {
    openStore();
    ASSERT_TRUE(store->learn(Commit("変換", "へんかん", {}, true), InputMode::japanese, std::nullopt));
    ASSERT_TRUE(store->learn(Commit("漢字", "かんじ", {}, true), InputMode::japanese, std::nullopt));
    ASSERT_TRUE(store->learn(Commit("漢字", "かんじ", {}, true), InputMode::japanese, std::nullopt));
    ASSERT_TRUE(store->addUserWord("るびー", "ルビー", InputMode::japanese, std::nullopt));
    ASSERT_TRUE(store->addUserWord("computer", "コンピューター", InputMode::japanese, std::nullopt));
    start();
    std::map<std::string, float> values;
    for (const auto& element : japanese()->userWords()) values[element.word] = element.baseValue;
    EXPECT_EQ(values, (std::map<std::string, float>{{"変換", -8.0f}, {"漢字", -5.0f}, {"ルビー", -5.0f}}))
        << "a typed Latin spelling is left to the foreign words";
    // A change reaches the engine at the next turn of the loop.
    ASSERT_TRUE(store->learn(Commit("変換", "へんかん", {}, true), InputMode::japanese, std::nullopt));
    hub->learnedWordsDidChange();
    // Two notices before the loop turns stand for quick successive changes; one settle must be
    // enough for both.
    hub->learnedWordsDidChange();
    settle();
    values.clear();
    for (const auto& element : japanese()->userWords()) values[element.word] = element.baseValue;
    // Indexing a map yields 0 for a missing word, so this also fails if the word was lost in the
    // update.
    EXPECT_EQ(values["変換"], -5.0f);
}

// The order matters: the composition begins before the load can finish, so the loaded dictionary
// has to wait.
TEST_F(JapaneseLoadingTest, TheMemoryDictionaryIsAdoptedBetweenCompositions) {
    start();
    auto engine = japanese();
    const auto fileBacked = engine->dictionary();
    engine->insert("a");
    ASSERT_FALSE(engine->state().isEmpty());
    settle();
    EXPECT_EQ(dictionaryLoads, 1);
    advance(1);
    EXPECT_EQ(engine->dictionary(), fileBacked) << "nothing is swapped while composing";
    bool done = false;
    hub->waitForJapaneseDictionary([&] { done = true; });
    // The load is finished by now, yet waiting means waiting for adoption, so the callback holds
    // until the composition is cleared.
    EXPECT_FALSE(done);
    engine->clear();
    advance(0.2);
    EXPECT_NE(engine->dictionary(), fileBacked);
    EXPECT_TRUE(done);
    EXPECT_EQ(logged("Japanese dictionary in memory in "), 1);
}

// A load needs both the setting and the file. The file alone starts none, and the setting then
// brings the count to 1. Removing the file drops the model without a load, and putting it back
// makes the count 2.
TEST_F(JapaneseLoadingTest, NoNeuralLoadWithoutTheSettingOrTheFile) {
    start();
    installModel();
    japanese();
    settle();
    EXPECT_EQ(pellornLoads, 0) << "neural conversion is off";
    hub->apply(neural(true));
    settle();
    EXPECT_EQ(pellornLoads, 1);
    EXPECT_TRUE(japanese()->holdsPellorn());
    std::filesystem::remove(locations.pellornModel());
    hub->modelDidChange(ModelItem::pellornModel);
    settle();
    EXPECT_EQ(pellornLoads, 1) << "a removed model starts no load";
    EXPECT_FALSE(japanese()->holdsPellorn());
    EXPECT_FALSE(japanese()->configuration().pellornModel);
    installModel();
    hub->modelDidChange(ModelItem::pellornModel);
    settle();
    EXPECT_EQ(pellornLoads, 2) << "installed again, it loads again";
    EXPECT_TRUE(japanese()->holdsPellorn());
}

TEST_F(JapaneseLoadingTest, ALoadedModelIsAdoptedAndNamedByTheConfiguration) {
    installModel();
    start(neural(true));
    auto engine = japanese();
    EXPECT_FALSE(engine->configuration().pellornModel) << "not before it is loaded";
    // Begun before the loop turns, so the load ends during a composition and cannot be adopted
    // yet.
    engine->insert("ka");
    settle();
    advance(0.4);
    EXPECT_FALSE(engine->holdsPellorn()) << "adopted only between compositions";
    engine->clear();
    advance(0.2);
    EXPECT_TRUE(engine->holdsPellorn());
    EXPECT_EQ(hub->pellornLoaded(), locations.pellornModel());
    // The configuration names the model only from adoption on, so it never claims one the engine
    // does not hold.
    EXPECT_EQ(engine->configuration().pellornModel, locations.pellornModel());
    EXPECT_EQ(logged("Pellorn ready in "), 1);
    // Turned off: forgotten and dropped.
    hub->apply(neural(false));
    // No settle comes between: turning the setting off takes effect within the call itself when
    // nothing is being composed.
    EXPECT_FALSE(hub->pellornLoaded());
    EXPECT_FALSE(engine->holdsPellorn());
}

TEST_F(JapaneseLoadingTest, ALoadMadeStaleByTheSettingsIsDiscarded) {
    installModel();
    start(neural(true));
    japanese();
    // The load has started but its result has not arrived. It cannot be called back, so it counts
    // as 1 and its result is thrown away on arrival.
    hub->apply(neural(false));
    settle();
    EXPECT_EQ(pellornLoads, 1);
    EXPECT_FALSE(japanese()->holdsPellorn());
    EXPECT_EQ(logged("Pellorn"), 0) << "a stale load logs nothing";

    // Off and on again during one load: one load in flight, then a fresh one.
    hub->apply(neural(true));
    hub->apply(neural(false));
    hub->apply(neural(true));
    // The last switch on starts no third load while the second is running. That second load became
    // stale when the setting went off, so its end starts the third, the only one adopted and
    // logged.
    EXPECT_EQ(pellornLoads, 2);
    bool done = false;
    hub->waitForPellorn([&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(pellornLoads, 3);
    EXPECT_TRUE(japanese()->holdsPellorn());
    EXPECT_EQ(logged("Pellorn ready in "), 1);
}

// The failure gives one error line and the engine goes on without the model. The loop settling
// must not lead to another attempt.
TEST_F(JapaneseLoadingTest, AModelThatDoesNotLoadIsLoggedOnce) {
    installModel();
    pellornLoadsSucceed = false;
    start(neural(true));
    japanese();
    settle();
    EXPECT_EQ(logLines(platform::LogLevel::error), std::vector<std::string>{"Pellorn model did not load"});
    EXPECT_FALSE(japanese()->holdsPellorn());
    EXPECT_EQ(pellornLoads, 1) << "nothing retries until the next trigger";
}

TEST_F(JapaneseLoadingTest, NoNeuralLoadDuringCrashLoopRecovery) {
    installModel();
    start(neural(true));
    // Recovery begins before the engine is first asked for, so building it must not start a load
    // either.
    hub->recoverFromCrashLoop();
    japanese();
    settle();
    EXPECT_EQ(pellornLoads, 0);
    // The end of the two minutes starts the load by itself; no setting or file changes here.
    advance(120);
    EXPECT_EQ(pellornLoads, 1);
    EXPECT_TRUE(japanese()->holdsPellorn());
}

// Replacing the engine would lose what it holds, so a changed setting is applied to the existing
// object, and at once.
TEST_F(JapaneseLoadingTest, ChangedJapaneseSettingsReconfigureTheEngineInPlace) {
    start();
    auto engine = japanese();
    Preferences p;
    p.liveConversion = true;
    hub->apply(p);
    EXPECT_EQ(japanese(), engine);
    EXPECT_TRUE(engine->configuration().liveConversion);
}

}  // namespace
}  // namespace ravo::test
