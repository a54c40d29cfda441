// A sentence of any length typed key by key through the session over the pinyin
// engine: past the bound the oldest whole words go to the application while the
// rest goes on composing, and no letter reaches the application raw.

#include <gtest/gtest.h>

#include <set>

#include "core/text_analysis/lexicon.h"
#include "input/testing/session_rig.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"
#include "rime/rime_engine.h"
#include "rime/rime_runtime.h"
#include "rime/tests/support/scripted_model.h"

namespace ravo {
namespace {

namespace fs = std::filesystem;

const fs::path shared = RAVO_RIME_ENGINE_SHARED;

// The words of the sentence and their syllables, all in the engine sample's tables.
const std::vector<std::pair<std::string, std::string>> sentence = {
    {"wo men", "我们"},    {"zhong guo ren", "中国人"}, {"xue sheng", "学生"}, {"jin tian", "今天"},
    {"da jia", "大家"},    {"bu zhi dao", "不知道"},    {"shi jian", "时间"},  {"bei jing", "北京"},
    {"shang hai", "上海"}, {"fa zhan", "发展"},         {"wo men", "我们"},    {"xue sheng", "学生"},
    {"da jia", "大家"},    {"shi jian", "时间"},        {"zhong guo ren", "中国人"}, {"ni hao", "你好"},
    {"jin tian", "今天"},
};

TEST(LongComposition, ASentenceOf120LettersTypesKeyByKeyAndOnlyWholeWordsGoOut) {
    platform::testing::TemporaryFolder user{"ravo-long-composition"};
    platform::MainLoop loop;
    RimeRuntime runtime(RimeRuntime::Directories{shared, user.path()}, loop);
    std::exception_ptr error;
    bool done = false;
    runtime.prepare(RimeSchema{}, "1", [&](std::exception_ptr e) {
        error = e;
        done = true;
        loop.quit();
    });
    if (!done) loop.run();
    ASSERT_FALSE(error);

    auto engine = std::make_shared<RimeEngine>(runtime, ChineseScript::simplified, 30);
    ASSERT_TRUE(engine->openSession());
    std::vector<std::string> words;
    for (const auto& [syllables, word] : sentence) words.push_back(word + "\t" + syllables + "\t10");
    auto decoder = PinyinDecoder::make(
        RimeSchema{}, Lexicon::syllables(platform::readFile(shared / "dicts" / "ravo_syllables.dict.yaml")), shared);
    ASSERT_TRUE(decoder);
    // A model that prefers nothing: the sentence stays librime's.
    auto model = std::make_shared<test::ScriptedModel>([](const std::string&, const std::string&) { return -20.0f; });
    engine->setRespelling(ChineseRespelling{
        std::make_shared<SentenceRespeller>(model, std::make_shared<const PinyinWords>(PinyinWords::fromLines(words))),
        std::make_shared<const PinyinDecoder>(std::move(*decoder)), nullptr});

    testing::SessionRig rig;
    rig.source->engines[InputMode::chinese] = engine;
    rig.start();
    std::string typed, expected;
    std::set<std::string> wordEnds = {""};
    for (const auto& [syllables, word] : sentence) {
        wordEnds.insert(expected += word);
        for (char c : syllables)
            if (c != ' ') typed += c;
    }
    ASSERT_EQ(typed.size(), 120u);
    for (char key : typed) {
        ASSERT_TRUE(rig.press(std::string(1, key))) << "passed on at " << key;
        EXPECT_LE(engine->state().reading.size(), RimeEngine::overflowBound + RimeEngine::overflowWait);
        // What reached the application is always the sentence up to a word's end.
        EXPECT_TRUE(wordEnds.contains(rig.client->text)) << rig.client->text;
    }
    EXPECT_GT(rig.client->inserted.size(), 5u);
    EXPECT_TRUE(rig.press("space"));
    EXPECT_EQ(rig.client->text, expected);
}

}  // namespace
}  // namespace ravo
