// The Chinese deployment state machine against a scripted librime on the manual clock.

#include <gtest/gtest.h>

#include "engines/tests/support/hub_fixture.h"

namespace ravo::test {
namespace {

using std::chrono::seconds;

// Base for the tests below. The scripted runtime finishes a deployment only when a test calls
// succeed or fail, and posted work runs when the test settles or advances the clock. Each step
// therefore has to be followed by a settle before its effect is checked, unless the check is about
// what happens before that turn.
class ChineseDeploymentTest : public HubFixture {
protected:
    // Null when the hub holds no Chinese engine, so tests assert it before using it. The pointer
    // does not own the engine: fetch it again after a redeployment, because the hub drops the old
    // engine then.
    ScriptedChineseEngine* engine() { return dynamic_cast<ScriptedChineseEngine*>(hub->currentChineseEngine().get()); }
    // Fails the running deployment and moves to the moment its retry is due.
    void failAndWaitOut() {
        // Needs a deployment already running. The settle lets the hub take in the failure and set
        // its retry, which the next lines read.
        runtime->fail();
        settle();
        // A fatal assertion in a helper returns from the helper only, not from the calling test.
        // Here it keeps an empty retry from being dereferenced.
        ASSERT_TRUE(hub->deploymentRetry());
        // Moving the clock does not itself ask for Chinese. Callers prepare and settle afterwards
        // to get the retry running.
        clock.set(hub->deploymentRetry()->at);
    }
    // The first deployment fails; its retry, due now, is running.
    void startRetryAfterAFailure() {
        start();
        hub->prepare(InputMode::chinese);
        settle();
        failAndWaitOut();
        hub->prepare(InputMode::chinese);
        settle();
    }
    // Everything but the scheme stays at its default, so the scheme alone makes the wanted schema
    // differ from the one a plain start deploys.
    static Preferences withScheme(PinyinScheme scheme) {
        Preferences p;
        p.pinyinScheme = scheme;
        return p;
    }
};

// The engine is asked for three times before the deployment ends. Each request gets nothing, yet
// one deployment is started and one ready report is sent. Once it has succeeded, the request
// returns the same object the hub holds.
TEST_F(ChineseDeploymentTest, FirstRequestDeploysOnceThenReportsReady) {
    start();
    EXPECT_FALSE(hub->engine(InputMode::chinese));
    EXPECT_FALSE(hub->engine(InputMode::chinese)) << "asked again while deploying";
    EXPECT_TRUE(hub->isDeployingChinese());
    settle();
    ASSERT_EQ(runtime->deployments.size(), 1u);
    EXPECT_FALSE(hub->engine(InputMode::chinese));
    EXPECT_EQ(runtime->deployments.size(), 1u) << "no second deployment while one runs";
    runtime->succeed();
    settle();
    EXPECT_EQ(ready, std::vector{InputMode::chinese});
    EXPECT_FALSE(hub->isPreparingChinese());
    ASSERT_TRUE(engine());
    EXPECT_EQ(hub->engine(InputMode::chinese), hub->currentChineseEngine());
    EXPECT_EQ(logged("Chinese ready in "), 1);
    EXPECT_EQ(runtime->discards, 0) << "a first deployment keeps librime's incremental build";
    EXPECT_FALSE(hub->isFailing(InputMode::chinese));
}

// A deployment's session opens at once and is readied for its first key a
// moment later, on a turn of its own; a composition begun before that did
// the work itself, and nothing is readied behind it, during it or after it.
TEST_F(ChineseDeploymentTest, ADeploymentsSessionIsReadiedForItsFirstKeyOnATurnOfItsOwn) {
    // Tells apart a composition that was begun and cleared with no time passing from one during
    // which the clock moved. Both must cancel the readying, so both expect 0 warm-ups against 1
    // for an untouched engine.
    enum class Composition { none, endedBefore, underWay };
    struct Case {
        const char* name;
        Composition composition;
        int warmUps;
    };
    for (const Case c : {Case{"nothing composed", Composition::none, 1},
                         Case{"a composition ended before", Composition::endedBefore, 0},
                         Case{"a composition under way", Composition::underWay, 0}}) {
        SCOPED_TRACE(c.name);
        start();
        deploy();
        ASSERT_TRUE(engine());
        EXPECT_EQ(engine()->unreadyOpenings, 1);
        EXPECT_EQ(engine()->sessionOpenings, 0);
        EXPECT_EQ(engine()->warmUps, 0) << "readied on the deployment's own turn";
        if (c.composition != Composition::none) {
            hub->engine(InputMode::chinese)->insert("n");
            // Lets 0.1 seconds pass with the letter still composing, so that a turn coming due in
            // that time would meet a live composition.
            if (c.composition == Composition::underWay) advance(0.1);
            engine()->clear();
        }
        // A whole second is ample for a late readying to show itself, which is what gives the
        // expected zeros their meaning.
        advance(1);
        EXPECT_EQ(engine()->warmUps, c.warmUps);
        // Lets go of this case's hub so that the next start begins without its engine and
        // counters.
        hub.reset();
    }
}

// Preparing English must not start librime. The failure afterwards is Chinese alone, and the other
// two modes must not take on its state.
TEST_F(ChineseDeploymentTest, EnglishHasNoEngineAndJapaneseNeverFails) {
    start();
    EXPECT_FALSE(hub->engine(InputMode::english));
    hub->prepare(InputMode::english);
    settle();
    EXPECT_TRUE(runtime->deployments.empty());
    hub->prepare(InputMode::chinese);
    settle();
    runtime->fail();
    settle();
    EXPECT_TRUE(hub->isFailing(InputMode::chinese));
    EXPECT_FALSE(hub->isFailing(InputMode::japanese));
    EXPECT_FALSE(hub->isFailing(InputMode::english));
    EXPECT_EQ(hub->chineseErrorDescription(), "The Chinese engine data could not be deployed.");
}

// The wait starts at 5 seconds and doubles with each failure: the seventh gives 5 x 64 = 320, the
// eighth would give 640 and is held at 600. The last three entries show that it stays there.
TEST_F(ChineseDeploymentTest, RetryWaitsDoubleUpToTenMinutes) {
    start();
    hub->prepare(InputMode::chinese);
    settle();
    const double expected[] = {5, 10, 20, 40, 80, 160, 320, 600, 600, 600};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // On the first pass this is the original deployment; on later ones it is the retry started
        // at the end of the pass before.
        ASSERT_EQ(runtime->running.size(), 1u) << "failure " << i;
        runtime->fail();
        settle();
        ASSERT_TRUE(hub->deploymentRetry());
        EXPECT_EQ(hub->deploymentRetry()->wait, platform::seconds(expected[i])) << "failure " << i;
        EXPECT_EQ(hub->deploymentRetry()->at, clock.now() + platform::seconds(expected[i]));
        // Before the retry is due nothing starts.
        clock.advance(hub->deploymentRetry()->wait - std::chrono::milliseconds(1));
        // One millisecond early, the request is refused and must also queue nothing, hence the
        // settle and the empty list. At the exact due moment the same request starts the retry, so
        // the limit is inclusive.
        EXPECT_FALSE(hub->engine(InputMode::chinese));
        settle();
        EXPECT_TRUE(runtime->running.empty());
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_FALSE(hub->engine(InputMode::chinese));
        settle();
    }
    EXPECT_EQ(logged("Chinese deployment failed, retrying after 600.0 seconds: "), 3);
    EXPECT_EQ(logged("Chinese deployment failed, retrying after 5.0 seconds: "), 1);
    // Ten failures are followed by ten retries, the last started at the end of the final pass. The
    // first deployment adds no discard, so the count equals the number of waits.
    EXPECT_EQ(runtime->discards, static_cast<int>(std::size(expected))) << "every retry of one schema rebuilds";
}

// The suffix in the log is what tells a rebuild from an ordinary deployment. Success also has to
// clear both the pending retry and the failing state.
TEST_F(ChineseDeploymentTest, ARetryThatSucceedsSaysItRebuilt) {
    startRetryAfterAFailure();
    runtime->succeed();
    settle();
    EXPECT_EQ(logged("Chinese ready in "), 1);
    const auto lines = logLines(platform::LogLevel::notice);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Chinese ready in ") && l.ends_with(" after a rebuild");
    }));
    EXPECT_FALSE(hub->deploymentRetry());
    EXPECT_FALSE(hub->isFailing(InputMode::chinese));
}

// The backoff belongs to one schema. Two failures of the default schema bring its wait to 10
// seconds; the first failure of xiaohe then starts again at 5.
TEST_F(ChineseDeploymentTest, AnotherSchemaStartsAFreshBackoff) {
    startRetryAfterAFailure();
    runtime->fail();
    settle();
    EXPECT_EQ(hub->deploymentRetry()->wait, seconds(10));
    // The settings now want another schema: it deploys at once, without a rebuild.
    hub->apply(withScheme(PinyinScheme::xiaohe));
    settle();
    ASSERT_EQ(runtime->running.size(), 1u);
    EXPECT_EQ(runtime->running.front().schema.scheme, PinyinScheme::xiaohe);
    // Taken while the xiaohe deployment is running, so the comparison at the end shows that a
    // failure discards nothing by itself. The build goes when a retry starts.
    const int discards = runtime->discards;
    runtime->fail();
    settle();
    EXPECT_EQ(hub->deploymentRetry()->wait, seconds(5));
    EXPECT_EQ(runtime->discards, discards);
}

// Two failures and one success give two reports: one on entering the failing state, none for
// failing again, one on leaving it.
TEST_F(ChineseDeploymentTest, StatusChangesOnlyBetweenFailingAndNot) {
    start();
    hub->prepare(InputMode::chinese);
    settle();
    failAndWaitOut();
    EXPECT_EQ(statusChanges, 1);
    hub->prepare(InputMode::chinese);
    settle();
    failAndWaitOut();
    EXPECT_EQ(statusChanges, 1) << "a second failure changes nothing to report";
    hub->prepare(InputMode::chinese);
    settle();
    runtime->succeed();
    settle();
    EXPECT_EQ(statusChanges, 2);
    EXPECT_FALSE(hub->chineseError());
}

// The command skips the wait but not the doubling. The clock never moves here, yet the retry runs,
// and its failure asks for 10 seconds rather than 5.
TEST_F(ChineseDeploymentTest, RetryCommandStartsAtOnceAndKeepsTheBase) {
    start();
    hub->retryChinese();
    settle();
    EXPECT_TRUE(runtime->deployments.empty()) << "nothing to retry";
    hub->prepare(InputMode::chinese);
    settle();
    runtime->fail();
    settle();
    hub->retryChinese();
    settle();
    ASSERT_EQ(runtime->running.size(), 1u) << "the retry did not wait its 5 seconds";
    EXPECT_EQ(runtime->discards, 1);
    runtime->fail();
    settle();
    EXPECT_EQ(hub->deploymentRetry()->wait, seconds(10));
}

TEST_F(ChineseDeploymentTest, ASessionThatDoesNotOpenRebuildsOncePerWindow) {
    start();
    deploy();
    ASSERT_TRUE(hub->engine(InputMode::chinese));
    *runtime->sessionsOpen = false;
    // Asking for the engine is what opens the session, so this call finds the failure, drops the
    // engine and queues the rebuild that the settle below starts.
    EXPECT_FALSE(hub->engine(InputMode::chinese));
    EXPECT_FALSE(hub->currentChineseEngine()) << "the engine is dropped";
    EXPECT_EQ(logged("Chinese session did not open; rebuilding, then waiting 5.0 seconds before another"), 1);
    EXPECT_TRUE(hub->isFailing(InputMode::chinese));
    ASSERT_TRUE(hub->sessionRetry());
    EXPECT_EQ(hub->sessionRetry()->wait, seconds(5));
    settle();
    ASSERT_EQ(runtime->running.size(), 1u) << "redeployed at once";
    EXPECT_EQ(runtime->discards, 1) << "with the build folder discarded";
    runtime->succeed();
    settle();
    // Within the window a second failure only drops the engine.
    EXPECT_FALSE(hub->engine(InputMode::chinese));
    settle();
    EXPECT_TRUE(runtime->running.empty());
    // Still one line: a failure inside the window is not logged again. The mode stays failing
    // although the rebuild itself succeeded, because no session has opened since.
    EXPECT_EQ(logged("Chinese session did not open"), 1);
    EXPECT_TRUE(hub->isFailing(InputMode::chinese));
    // After it, the next failure rebuilds again with a doubled wait.
    clock.advance(seconds(5));
    // Exactly 5 seconds after the first failure the window is over, so this one may rebuild, and
    // the next window is 10 seconds.
    EXPECT_FALSE(hub->engine(InputMode::chinese));
    EXPECT_EQ(hub->sessionRetry()->wait, seconds(10));
    settle();
    EXPECT_EQ(runtime->running.size(), 1u);
    *runtime->sessionsOpen = true;
    runtime->succeed();
    settle();
    EXPECT_TRUE(hub->engine(InputMode::chinese));
    EXPECT_FALSE(hub->sessionRetry()) << "an opened session clears the backoff";
}

// The change arrives while the default schema is deploying. That run is left to finish, its result
// is not reported, and ziranma follows without a further request. It is a new schema rather than a
// retry, so nothing is discarded.
TEST_F(ChineseDeploymentTest, SettingsChangedDuringADeploymentDeployAfterIt) {
    start();
    hub->prepare(InputMode::chinese);
    settle();
    hub->apply(withScheme(PinyinScheme::ziranma));
    settle();
    ASSERT_EQ(runtime->running.size(), 1u) << "one deployment at a time";
    runtime->succeed();
    settle();
    ASSERT_EQ(runtime->running.size(), 1u);
    EXPECT_EQ(runtime->running.front().schema.scheme, PinyinScheme::ziranma);
    EXPECT_TRUE(ready.empty()) << "the first schema is no longer wanted";
    runtime->succeed();
    settle();
    EXPECT_EQ(ready, std::vector{InputMode::chinese});
    EXPECT_EQ(runtime->discards, 0);
}

// Both changes come before the loop turns, so the queued preparation finds the wanted schema
// already deployed. It must still report ready, or a listener waiting for that report would wait
// forever.
TEST_F(ChineseDeploymentTest, ATaskThatFindsTheSchemaDeployedStillReportsReady) {
    start();
    deploy();
    ready.clear();
    // Another schema is asked for and given up before its preparation runs.
    hub->apply(withScheme(PinyinScheme::xiaohe));
    hub->apply(Preferences{});
    settle();
    EXPECT_EQ(runtime->deployments.size(), 1u);
    EXPECT_EQ(ready, std::vector{InputMode::chinese});
}

// A failed first deployment still counts as Chinese having been asked for, so a settings change is
// enough to deploy. Compare the next test, where nothing has been prepared.
TEST_F(ChineseDeploymentTest, ASettingsChangeAfterAFailureDeploysTheNewSchema) {
    start();
    hub->prepare(InputMode::chinese);
    settle();
    runtime->fail();
    settle();
    ASSERT_FALSE(runtime->schema()) << "a failed deployment leaves no deployed schema";
    hub->apply(withScheme(PinyinScheme::sogou));
    settle();
    ASSERT_EQ(runtime->running.size(), 1u) << "Chinese was prepared before: the new schema deploys";
    EXPECT_EQ(runtime->running.front().schema.scheme, PinyinScheme::sogou);
}

// Settings alone are only remembered until Chinese is first wanted; that deployment then uses the
// latest scheme and never the default one.
TEST_F(ChineseDeploymentTest, SettingsBeforeTheFirstPreparationDeployNothing) {
    start();
    hub->apply(withScheme(PinyinScheme::xiaohe));
    settle();
    EXPECT_TRUE(runtime->deployments.empty());
    hub->prepare(InputMode::chinese);
    settle();
    ASSERT_EQ(runtime->deployments.size(), 1u);
    EXPECT_EQ(runtime->deployments[0].scheme, PinyinScheme::xiaohe);
}

TEST_F(ChineseDeploymentTest, ARedeploymentWaitsForTheCompositionToEnd) {
    start();
    deploy();
    auto first = hub->engine(InputMode::chinese);
    ASSERT_TRUE(first);
    // The scripted composition is what holds the redeployment back; composing an empty text
    // further down ends it.
    engine()->compose("ni");
    hub->apply(withScheme(PinyinScheme::xiaohe));
    hub->apply(withScheme(PinyinScheme::ziranma));
    EXPECT_TRUE(hub->hasPendingRedeploy());
    advance(1);
    EXPECT_EQ(runtime->deployments.size(), 1u) << "nothing happens while composing";
    EXPECT_EQ(hub->currentChineseEngine(), first);
    engine()->compose("");
    advance(0.25);
    EXPECT_FALSE(hub->hasPendingRedeploy());
    // Two changes lead to one redeployment: xiaohe was replaced before the composition ended and
    // is never deployed.
    ASSERT_EQ(runtime->deployments.size(), 2u);
    EXPECT_EQ(runtime->deployments[1].scheme, PinyinScheme::ziranma) << "the settings of that moment";
    // The old engine goes when the redeployment starts, not when it ends, so there is none until
    // the runtime succeeds.
    EXPECT_FALSE(hub->currentChineseEngine());
}

// Japanese punctuation is not part of the Rime schema. The hub must keep the very same engine
// object, since replacing it would cost a deployment for nothing.
TEST_F(ChineseDeploymentTest, AnUnchangedSchemaKeepsTheEngine) {
    start();
    deploy();
    auto first = hub->engine(InputMode::chinese);
    Preferences p;
    p.japanesePunctuation = JapanesePunctuationStyle::commaPeriod;
    hub->apply(p);
    settle();
    EXPECT_EQ(hub->currentChineseEngine(), first);
    EXPECT_EQ(runtime->deployments.size(), 1u);
}

TEST_F(ChineseDeploymentTest, WaitUntilReadyFollowsEveryDeployment) {
    start();
    bool done = false;
    // Waiting starts the deployment by itself; nothing prepared Chinese before.
    hub->waitUntilReady([&] { done = true; });
    settle();
    EXPECT_FALSE(done);
    hub->apply(withScheme(PinyinScheme::xiaohe));
    // No settle separates the change from this success, so the hub sees the first deployment end
    // with another schema already wanted. The callback has to outlast both.
    runtime->succeed();
    settle();
    EXPECT_FALSE(done) << "the deployment it started is waited for too";
    runtime->succeed();
    settle();
    EXPECT_TRUE(done);
    bool again = false;
    hub->waitUntilReady([&] { again = true; });
    EXPECT_TRUE(again) << "nothing to deploy: at once";
}

// No deployment is needed here. The files are created after the settings were applied and are seen
// without applying them again, so the wanted schema is worked out from the disk at each call.
// Missing rime-ice falls back to wanxiang.
TEST_F(ChineseDeploymentTest, WantedSchemaFollowsInstalledData) {
    start();
    Preferences p;
    p.useGrammarModel = true;
    p.chineseDictionary = ChineseDictionary::rimeIce;
    hub->apply(p);
    EXPECT_FALSE(hub->wantedSchema().grammar);
    EXPECT_EQ(hub->wantedSchema().dictionary, ChineseDictionary::wanxiang) << "rime-ice is not installed";
    touch(locations.rimeUser / "wanxiang-lts-zh-hans.gram");
    touch(locations.rimeIceManifest());
    EXPECT_EQ(hub->wantedSchema().grammar, "wanxiang-lts-zh-hans");
    EXPECT_EQ(hub->wantedSchema().dictionary, ChineseDictionary::rimeIce);
    p.useGrammarModel = false;
    hub->apply(p);
    EXPECT_FALSE(hub->wantedSchema().grammar);
}

// The model file exists before the start, so its absence from the first schema is due to recovery
// alone. Recovery holds at 119 seconds and ends at 120, and its end redeploys with the grammar
// model without a request.
TEST_F(ChineseDeploymentTest, CrashLoopRecoveryRunsTwoMinutesWithoutTheGrammarModel) {
    touch(locations.rimeUser / "wanxiang-lts-zh-hans.gram");
    start();
    hub->recoverFromCrashLoop();
    EXPECT_EQ(logLines(platform::LogLevel::fault),
              std::vector<std::string>{"Started several times within a minute; recovering"});
    EXPECT_EQ(runtime->discards, 1);
    EXPECT_TRUE(hub->isRecovering());
    deploy();
    EXPECT_FALSE(runtime->deployments.back().grammar);
    advance(119);
    EXPECT_TRUE(hub->isRecovering());
    advance(1);
    EXPECT_FALSE(hub->isRecovering());
    EXPECT_EQ(logged("Recovered"), 1);
    ASSERT_EQ(runtime->deployments.size(), 2u);
    EXPECT_EQ(runtime->deployments.back().grammar, "wanxiang-lts-zh-hans");
}

// The deployments run in order: the plain schema, the same with the grammar model, then rime-ice,
// then rime-ice again.
TEST_F(ChineseDeploymentTest, ModelItemsRedeployWhatTheyChange) {
    start();
    deploy();
    touch(locations.rimeUser / "wanxiang-lts-zh-hans.gram");
    hub->modelDidChange(ModelItem::grammarModel);
    settle();
    ASSERT_EQ(runtime->deployments.size(), 2u);
    runtime->succeed();
    settle();
    // Rime-ice tables changing under an unchanged rime-ice schema still redeploy.
    touch(locations.rimeIceManifest());
    Preferences p;
    p.chineseDictionary = ChineseDictionary::rimeIce;
    hub->apply(p);
    settle();
    runtime->succeed();
    settle();
    ASSERT_EQ(runtime->deployments.size(), 3u);
    hub->modelDidChange(ModelItem::rimeIce);
    settle();
    EXPECT_EQ(runtime->deployments.size(), 4u);
    // The schemas are equal, so comparing schemas could not have caused the fourth deployment. The
    // model notice has to force it, because the tables changed under the same name.
    EXPECT_EQ(runtime->deployments[3], runtime->deployments[2]);
}

// No store is opened. The lookup must still be set and callable, giving an empty list, so the
// engine can call it without checking for a store.
TEST_F(ChineseDeploymentTest, ZhuyinEnginesLookUpNoWordsWithoutAStore) {
    Preferences p;
    p.chineseKeyboard = ChineseKeyboard::zhuyin;
    start(p);
    deploy();
    ASSERT_TRUE(engine());
    EXPECT_EQ(engine()->keyboard, ChineseKeyboard::zhuyin);
    ASSERT_TRUE(engine()->learnedWords);
    EXPECT_TRUE(engine()->learnedWords("ni3").empty());
}

}  // namespace
}  // namespace ravo::test
