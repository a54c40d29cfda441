// The hub with its real engines: librime deployed over the generated sample
// data, the Japanese engine over the shipped dictionary, driven through an
// input session. librime deploys on its own thread, so these run the main
// loop on the system clock, as the Chinese engine's own tests do.

#include <gtest/gtest.h>

#include "core/computed_candidates/computed_candidates.h"
#include "engines/engine_hub.h"
#include "engines/tests/support/hub_fixture.h"
#include "input/input_session.h"
#include "input/testing/key_lines.h"
#include "input/testing/recording_client.h"
#include "platform/testing/temporary_folder.h"

namespace ravo::test {
namespace {

class HubSmokeTest : public ::testing::Test {
protected:
    // The store comes first because the hub and the session both take it, and the session also
    // takes the hub. All of them share one loop. The fixed calendar and time zone keep computed
    // candidates independent of the machine.
    HubSmokeTest() {
        store = std::make_shared<LearnedStore>(root / "learned.sqlite", std::nullopt, platform::SystemClock::shared());
        hub = EngineHub::make(locations, {}, store, "test", std::chrono::milliseconds(50), loop);
        session = std::make_unique<InputSession>(Preferences{}, hub, store, nullptr, std::nullopt,
                                                 ComputedCandidates("gregorian", "UTC"), loop);
        client->bundle = "com.example.editor";
        session->attach(client);
    }
    // The session shares ownership of the hub, so it goes first. Workers may still post to the
    // loop as they finish; waiting for them and then draining the loop runs that work while the
    // members still exist.
    ~HubSmokeTest() override {
        session.reset();
        hub.reset();
        loop.waitForWorkers();
        loop.runUntilIdle();
    }

    // A line that does not parse fails the test here, but only this helper returns early.
    void type(const std::string& line) {
        const auto keys = testing::parseKeys(line);
        ASSERT_TRUE(keys) << line;
        for (const auto& key : *keys) session->handle(key);
    }
    // Runs the loop until the callback given to `start` says it is done.
    void runUntil(const std::function<void(std::function<void()>)>& start) {
        // The callback may come at once, inside start. The flag then skips the run, which would
        // otherwise wait for a quit that has already been given.
        bool done = false;
        start([&] {
            done = true;
            loop.quit();
        });
        if (!done) loop.run();
    }
    void waitUntilReady() {
        runUntil([&](auto done) { hub->waitUntilReady(done); });
    }
    // Empty when the session shows no candidates, so callers check for that before reading the
    // first one.
    std::vector<std::string> candidates() const {
        std::vector<std::string> texts;
        if (const auto& c = session->display().candidates)
            for (const auto& candidate : c->candidates) texts.push_back(candidate.text);
        return texts;
    }

    platform::testing::TemporaryFolder root;
    platform::MainLoop loop;
    EngineHub::Locations locations = testLocations(root.path());
    std::shared_ptr<LearnedStore> store;
    std::shared_ptr<EngineHub> hub;
    std::unique_ptr<InputSession> session;
    std::shared_ptr<testing::RecordingClient> client = std::make_shared<testing::RecordingClient>();
};

// The keys are typed before any deployment has finished. They must come out as one composition
// once the engine is ready, without being typed again.
TEST_F(HubSmokeTest, TheFirstChineseKeysWaitForTheDeploymentThenCompose) {
    session->setMode(InputMode::chinese, true);
    type("nihao");
    EXPECT_TRUE(hub->isPreparingChinese()) << "the keys are held while librime deploys";
    waitUntilReady();
    ASSERT_TRUE(hub->currentChineseEngine());
    ASSERT_FALSE(candidates().empty());
    EXPECT_EQ(candidates()[0], "你好");
    type("space");
    ASSERT_FALSE(client->inserted.empty());
    EXPECT_EQ(client->inserted.back(), "你好");
}

TEST_F(HubSmokeTest, ASchemaChangeRedeploysAndTypesTheNewScheme) {
    session->setMode(InputMode::chinese, true);
    waitUntilReady();
    Preferences xiaohe;
    xiaohe.pinyinScheme = PinyinScheme::xiaohe;
    hub->apply(xiaohe);
    // The hub and the session each take the settings: the hub to deploy the schema, the session
    // for its own handling of keys.
    session->setPreferences(xiaohe);
    waitUntilReady();
    ASSERT_TRUE(hub->chineseRuntime().schema());
    EXPECT_EQ(hub->chineseRuntime().schema()->scheme, PinyinScheme::xiaohe);
    // Zhongguo in xiaohe keys: v and s for zhong, g and o for guo. Full pinyin would not read
    // these letters so.
    type("vsgo");
    ASSERT_FALSE(candidates().empty());
    EXPECT_EQ(candidates()[0], "中国");
}

// Both words are spelt shijian. The first typing establishes that the sample data puts 时间 first,
// so the later change of order can only come from the word added by hand.
TEST_F(HubSmokeTest, AWordLearnedInChineseIsOfferedAfterTheUpdate) {
    session->setMode(InputMode::chinese, true);
    waitUntilReady();
    type("shijian");
    ASSERT_FALSE(candidates().empty());
    ASSERT_EQ(candidates()[0], "时间");
    // Ends the composition without choosing a candidate, so nothing is being composed when the
    // learned words change.
    type("escape");
    ASSERT_TRUE(store->addUserWord("shijian", "实践", InputMode::chinese, ChineseScript::simplified));
    hub->learnedWordsDidChange();
    runUntil([&](auto done) { hub->waitForLearnedWords(done); });
    EXPECT_FALSE(hub->chineseWordsNeedReload());
    type("shijian");
    ASSERT_FALSE(candidates().empty());
    EXPECT_EQ(candidates()[0], "实践") << "librime offers the learned word first";
}

TEST_F(HubSmokeTest, JapaneseTypesOnTheShippedDictionaryAndSwitchesBack) {
    session->setMode(InputMode::japanese, true);
    type("nihongo");
    EXPECT_FALSE(session->display().segments.empty());
    type("space");
    // The marked text may be split into several segments, so they are joined before comparing.
    std::string marked;
    for (const auto& segment : session->display().segments) marked += segment.text;
    EXPECT_EQ(marked, "日本語");
    type("return");
    ASSERT_FALSE(client->inserted.empty());
    EXPECT_EQ(client->inserted.back(), "日本語");
    // Waits for the dictionary in memory, which is adopted only between compositions; the return
    // key above has already ended this one.
    runUntil([&](auto done) { hub->waitForJapaneseDictionary(done); });
    session->setMode(InputMode::chinese, true);
    waitUntilReady();
    type("zhongguo");
    ASSERT_FALSE(candidates().empty());
    EXPECT_EQ(candidates()[0], "中国");
}

}  // namespace
}  // namespace ravo::test
