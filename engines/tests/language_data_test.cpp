// The hub's language data: script converters, readings, loanword tables and
// the Chinese sentence respelling.

#include <gtest/gtest.h>

#include "engines/tests/support/hub_fixture.h"

namespace ravo::test {
namespace {

namespace fs = std::filesystem;

// engine() gives null when the hub has no current Chinese engine or one of another type. The tests
// that use it therefore first assert that hub->engine(InputMode::chinese) succeeds.
class LanguageDataTest : public HubFixture {
protected:
    ScriptedChineseEngine* engine() { return dynamic_cast<ScriptedChineseEngine*>(hub->currentChineseEngine().get()); }
};

TEST_F(LanguageDataTest, ScriptsConvertThroughCachedConverters) {
    start();
    EXPECT_EQ(hub->simplified("漢語"), "汉语");
    EXPECT_EQ(hub->text("汉语", ChineseScript::traditional), "漢語");
    EXPECT_EQ(hub->chineseText("汉语"), "汉语") << "the script starts as the setting's";
    hub->setChineseScript(ChineseScript::traditional);
    EXPECT_EQ(hub->chineseText("汉语"), "漢語");
    // Both directions have been converted by now, so the count is taken with their converters
    // open, and the two repeats below have to leave it as it is.
    const int openings = hub->converterOpenings();
    hub->simplified("漢語");
    hub->chineseText("汉语");
    EXPECT_EQ(hub->converterOpenings(), openings) << "opened once per script";
}

// The failure is remembered: nine requests through three different calls cost one opening. After
// that a request opens again only when the data has changed, so the count goes to 2 once the
// folder is there and to 3 once t2s.json is damaged.
TEST_F(LanguageDataTest, ABrokenConverterIsNotReopenedUntilItsDataChanges) {
    locations.rimeShared = root / "Shared";
    start();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(hub->chineseText("汉语"));
        EXPECT_FALSE(hub->simplified("漢語"));
        EXPECT_FALSE(hub->text("汉语", ChineseScript::simplified));
    }
    EXPECT_EQ(hub->converterOpenings(), 1) << "a missing folder is tried once";
    fs::create_directories(locations.rimeShared);
    fs::copy(engineSharedData() / "opencc", locations.rimeShared / "opencc", fs::copy_options::recursive);
    EXPECT_EQ(hub->simplified("漢語"), "汉语") << "the data arrived";
    EXPECT_EQ(hub->converterOpenings(), 2);
    // A configuration that is damaged in place is retried once it is mended.
    const fs::path t2s = locations.rimeShared / "opencc" / "t2s.json";
    const std::string good = platform::readFile(t2s);
    platform::atomicWrite(t2s, "{ not json");
    // Only t2s.json is damaged, yet a request for traditional text fails, so that direction
    // depends on this file as well.
    EXPECT_FALSE(hub->text("漢語", ChineseScript::traditional));
    EXPECT_FALSE(hub->text("漢語", ChineseScript::traditional));
    EXPECT_EQ(hub->converterOpenings(), 3);
    // The added newline leaves the JSON's meaning alone but makes the file differ from its first
    // good state too.
    platform::atomicWrite(t2s, good + "\n");
    EXPECT_EQ(hub->text("汉语", ChineseScript::traditional), "漢語");
}

TEST_F(LanguageDataTest, SetChineseScriptTellsTheEngineOnlyOfAChange) {
    start();
    deploy();
    ASSERT_TRUE(hub->engine(InputMode::chinese));
    // The script already is the simplified one, so the engine hears nothing.
    hub->setChineseScript(ChineseScript::simplified);
    EXPECT_EQ(engine()->scriptChanges, 0);
    hub->setChineseScript(ChineseScript::traditionalTaiwan);
    EXPECT_EQ(engine()->scriptChanges, 1);
    EXPECT_EQ(engine()->script, ChineseScript::traditionalTaiwan);
}

TEST_F(LanguageDataTest, ReadingsOfChineseText) {
    start();
    EXPECT_EQ(hub->pinyin("中国"), "zhongguo");
    EXPECT_EQ(hub->pinyin("中國"), "zhongguo") << "traditional text reads as its simplified form";
    EXPECT_EQ(hub->chineseReading("中国"), "zhongguo");
    EXPECT_EQ(hub->chineseReading("西安"), "xi'an") << "an apostrophe where the keys would read otherwise";
    Preferences p;
    p.pinyinScheme = PinyinScheme::xiaohe;
    hub->apply(p);
    // Xiaohe writes a syllable with two keys: zhong is v and s, guo is g and o, which makes
    // "vsgo".
    EXPECT_EQ(hub->chineseReading("中国"), "vsgo");
    p.chineseKeyboard = ChineseKeyboard::zhuyin;
    hub->apply(p);
    EXPECT_FALSE(hub->chineseReading("中国")) << "zhuyin needs its engine";
    EXPECT_FALSE(hub->pinyin("qwerty"));
}

TEST_F(LanguageDataTest, LoanwordTablesLoadOnce) {
    start();
    auto first = hub->foreignWords();
    ASSERT_TRUE(first);
    EXPECT_EQ(hub->foreignWords(), first);
    // The location has to change before start(), as the new hub takes its tables from there.
    locations.lexicon = root / "Empty";
    start();
    EXPECT_FALSE(hub->foreignWords());
    EXPECT_FALSE(hub->foreignWords());
    // The installed extended table rebuilds them.
    fs::create_directories(locations.models);
    // The file is put in place before modelDidChange, since the tables are rebuilt on that word
    // and have to find it.
    fs::copy_file(resources() / "Lexicon" / "loanwords.bin", locations.loanwordDictionary());
    hub->modelDidChange(ModelItem::loanwordDictionary);
    EXPECT_TRUE(hub->foreignWords());
}

TEST_F(LanguageDataTest, TheRespellingIsBuiltOnceAndFollowsTheSchema) {
    locations.languageModels = resources() / "LM";
    openStore();
    ASSERT_TRUE(store->addUserWord("nihao", "你好", InputMode::chinese, ChineseScript::simplified));
    start();
    deploy();
    auto respeller = hub->chineseRespeller();
    ASSERT_TRUE(respeller);
    EXPECT_TRUE(respeller->userWords().contains("你好"));
    ASSERT_TRUE(hub->engine(InputMode::chinese));
    ASSERT_TRUE(engine()->respelling());
    EXPECT_EQ(engine()->respelling()->respeller, respeller);
    ASSERT_TRUE(engine()->respelling()->decoder);
    EXPECT_EQ(hub->chineseLanguageModel()->personal(), store->personalNGrams(InputMode::chinese));
    Preferences p;
    p.learnsPhrases = false;
    p.pinyinScheme = PinyinScheme::xiaohe;
    hub->apply(p);
    // Turning learning off drops the personal counts within apply(), before the runtime has
    // deployed the new schema.
    EXPECT_FALSE(hub->chineseLanguageModel()->personal());
    settle();
    runtime->succeed();
    settle();
    EXPECT_EQ(hub->chineseRespeller(), respeller) << "kept across schemas";
    ASSERT_TRUE(hub->engine(InputMode::chinese));
    ASSERT_TRUE(engine()->respelling());
    // The respeller is the same object as before, but the engine's decoder is one for the new
    // scheme: full pinyin would have given "zhongguo" here.
    EXPECT_EQ(engine()->respelling()->decoder->keys({"zhong", "guo"}), "vsgo");
}

TEST_F(LanguageDataTest, NoChineseModelNoRespelling) {
    start();
    deploy();
    EXPECT_FALSE(hub->chineseRespeller());
    ASSERT_TRUE(hub->engine(InputMode::chinese));
    EXPECT_FALSE(engine()->respelling());
    // A missing model is an ordinary state: the engine works without respelling and nothing is
    // logged.
    EXPECT_EQ(logged("Chinese language model"), 0);
}

}  // namespace
}  // namespace ravo::test
