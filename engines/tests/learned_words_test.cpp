// Learned Chinese words in librime's user dictionary file: debounced, written
// once per real change, reloaded when nothing is composed, failures logged once.

#include <gtest/gtest.h>

#include "engines/tests/support/hub_fixture.h"
#include "rime/rime_user_dictionary.h"

namespace ravo::test {
namespace {

namespace fs = std::filesystem;

class LearnedWordsTest : public HubFixture {
protected:
    LearnedWordsTest() { openStore(); }
    ScriptedChineseEngine* engine() { return dynamic_cast<ScriptedChineseEngine*>(hub->currentChineseEngine().get()); }
    std::string table() const {
        return platform::readFileIfPresent(RimeUserDictionary::file(locations.rimeUser)).value_or("");
    }
    void add(const std::string& reading, const std::string& text) {
        ASSERT_TRUE(store->addUserWord(reading, text, InputMode::chinese, ChineseScript::simplified));
    }
    // Deployed, with the first table written and nothing pending.
    void startDeployed() {
        start();
        deploy();
        ASSERT_TRUE(hub->engine(InputMode::chinese));
        advance(3);
    }
};

TEST_F(LearnedWordsTest, ABurstOfChangesWritesOnceAfterTheLast) {
    startDeployed();
    const int reloads = engine()->reloads;
    const char* words[][2] = {{"nihao", "你好"}, {"zhongguo", "中国"}, {"shijie", "世界"}, {"pengyou", "朋友"},
                              {"xuexi", "学习"}, {"gongzuo", "工作"}, {"shenghuo", "生活"}, {"wenti", "问题"},
                              {"shijian", "时间"}, {"difang", "地方"}};
    for (const auto& w : words) {
        add(w[0], w[1]);
        hub->learnedWordsDidChange();
        advance(0.1);
    }
    advance(1.8);
    EXPECT_EQ(table().find("你好"), std::string::npos) << "still within the debounce";
    advance(0.1);
    for (const auto& w : words) EXPECT_NE(table().find(w[1]), std::string::npos) << w[1];
    EXPECT_EQ(engine()->reloads, reloads + 1) << "one write, one reload";
}

TEST_F(LearnedWordsTest, AnUnchangedTableIsNeitherWrittenNorReloaded) {
    add("nihao", "你好");
    startDeployed();
    const int reloads = engine()->reloads;
    const auto written = fs::last_write_time(RimeUserDictionary::file(locations.rimeUser));
    ASSERT_TRUE(store->addUserWord("konnichiha", "こんにちは", InputMode::japanese, std::nullopt));
    hub->learnedWordsDidChange();
    advance(3);
    EXPECT_EQ(fs::last_write_time(RimeUserDictionary::file(locations.rimeUser)), written);
    EXPECT_EQ(engine()->reloads, reloads);
}

TEST_F(LearnedWordsTest, TheReloadWaitsForTheCompositionToEnd) {
    startDeployed();
    const int reloads = engine()->reloads;
    engine()->compose("ni");
    add("nihao", "你好");
    hub->learnedWordsDidChange();
    advance(2);
    EXPECT_NE(table().find("你好"), std::string::npos) << "the file is written at once";
    EXPECT_TRUE(hub->chineseWordsNeedReload());
    advance(3);
    EXPECT_EQ(engine()->reloads, reloads);
    engine()->compose("");
    // The composition was last seen a moment ago: the pause is counted from there.
    advance(2);
    EXPECT_EQ(engine()->reloads, reloads + 1);
    EXPECT_FALSE(hub->chineseWordsNeedReload());
}

// Reopening the session takes tens of milliseconds on the main loop: it waits
// for a pause in the typing, which each composition begun starts again.
TEST_F(LearnedWordsTest, TheReloadWaitsForAPauseInTheTyping) {
    startDeployed();
    const int reloads = engine()->reloads;
    add("nihao", "你好");
    hub->learnedWordsDidChange();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(hub->engine(InputMode::chinese));  // a composition begins
        advance(1);
    }
    EXPECT_NE(table().find("你好"), std::string::npos) << "the file is written meanwhile";
    EXPECT_EQ(engine()->reloads, reloads) << "never within a pause's length of a key";
    EXPECT_TRUE(hub->chineseWordsNeedReload());
    advance(0.25);
    EXPECT_EQ(engine()->reloads, reloads);
    advance(0.5);
    EXPECT_EQ(engine()->reloads, reloads + 1);
    EXPECT_FALSE(hub->chineseWordsNeedReload());
}

// A table read back on the worker is taken as soon as nothing is composed,
// without the pause a reopening waits for; a failed read falls back to reopening.
TEST_F(LearnedWordsTest, ATableReadBackIsTakenOnceTheCompositionEnds) {
    startDeployed();
    engine()->adoptsTables = true;
    const int reloads = engine()->reloads;
    engine()->compose("ni");
    add("nihao", "你好");
    hub->learnedWordsDidChange();
    advance(2.1);
    EXPECT_NE(table().find("你好"), std::string::npos);
    EXPECT_EQ(engine()->adoptions, 0) << "not in the middle of a composition";
    engine()->compose("");
    ASSERT_TRUE(hub->engine(InputMode::chinese));  // a key a moment ago
    advance(0.3);
    EXPECT_EQ(engine()->adoptions, 1) << "no pause in the typing needed";
    EXPECT_EQ(engine()->reloads, reloads);
    EXPECT_FALSE(hub->chineseWordsNeedReload());

    // An engine that cannot take it reopens after the pause.
    engine()->adoptsTables = false;
    add("zhongguo", "中国");
    hub->learnedWordsDidChange();
    advance(2.1);
    EXPECT_EQ(engine()->reloads, reloads + 1);
    EXPECT_EQ(engine()->adoptions, 1);
    EXPECT_FALSE(hub->chineseWordsNeedReload());
}

TEST_F(LearnedWordsTest, ADeploymentWritesTheTableAtOnce) {
    add("nihao", "你好");
    start();
    deploy();
    EXPECT_NE(table().find("你好"), std::string::npos) << "no debounce after a deployment";
    ASSERT_TRUE(hub->decoders());
    EXPECT_EQ(hub->decoders()->schema, hub->wantedSchema()) << "the decoders the write built are kept";
    // A changed scheme makes the next write build decoders for it.
    Preferences p;
    p.pinyinScheme = PinyinScheme::xiaohe;
    hub->apply(p);
    hub->learnedWordsDidChange();
    advance(2);
    EXPECT_EQ(hub->decoders()->schema.scheme, PinyinScheme::xiaohe);
}

TEST_F(LearnedWordsTest, WithoutWordsTheTableHoldsItsHeaderOnly) {
    add("nihao", "你好");
    startDeployed();
    store->deleteAll(InputMode::chinese);
    hub->learnedWordsDidChange();
    advance(2);
    EXPECT_EQ(table(), std::string(RimeUserDictionary::header) + "\n");
}

TEST_F(LearnedWordsTest, AFailedWriteIsLoggedOncePerDistinctError) {
    locations.rimeUser = root / "blocked";
    touch(locations.rimeUser);  // a file where the folder should be
    add("nihao", "你好");
    start();
    for (int i = 0; i < 3; ++i) {
        add(i == 0 ? "zhongguo" : i == 1 ? "shijie" : "pengyou", i == 0 ? "中国" : i == 1 ? "世界" : "朋友");
        hub->learnedWordsDidChange();
        advance(2);
    }
    EXPECT_EQ(logged("Learned Chinese words not written: "), 1);
    const auto errors = logLines(platform::LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    // Another failure is news.
    fs::remove(locations.rimeUser);
    fs::create_directories(RimeUserDictionary::file(locations.rimeUser) / "in the way");
    hub->learnedWordsDidChange();
    advance(2);
    EXPECT_EQ(logged("Learned Chinese words not written: "), 2);
    // Once it writes again, a repeat of the first failure is news again.
    fs::remove_all(RimeUserDictionary::file(locations.rimeUser));
    hub->learnedWordsDidChange();
    advance(2);
    EXPECT_NE(table().find("朋友"), std::string::npos);
    fs::remove_all(locations.rimeUser);
    touch(locations.rimeUser);
    add("xuexi", "学习");
    hub->learnedWordsDidChange();
    advance(2);
    EXPECT_EQ(logged("Learned Chinese words not written: "), 3);
}

TEST_F(LearnedWordsTest, WaitForLearnedWordsFollowsTheLatestUpdate) {
    startDeployed();
    add("nihao", "你好");
    hub->learnedWordsDidChange();
    bool done = false;
    hub->waitForLearnedWords([&] { done = true; });
    advance(1);
    hub->learnedWordsDidChange();
    advance(1.5);
    EXPECT_FALSE(done) << "the newer update took over";
    advance(1);
    EXPECT_TRUE(done);
    EXPECT_NE(table().find("你好"), std::string::npos);
}

}  // namespace
}  // namespace ravo::test
