#include <gtest/gtest.h>

#include <algorithm>

#include "lm/blended_language_model.h"
#include "lm/character_language_model_builder.h"
#include "platform/files.h"
#include "rime/sentence_respeller.h"
#include "rime/tests/support/scripted_model.h"
#include "rime/tests/support/test_folder.h"

using namespace ravo;
using Readings = std::vector<std::vector<std::string>>;

namespace {

std::shared_ptr<const PinyinWords> table() {
    static const auto words = std::make_shared<const PinyinWords>(PinyinWords::fromLines({
        "实践\tshi jian\t10", "时间\tshi jian\t10",
        "实\tshi\t10", "时\tshi\t10", "是\tshi\t10", "事\tshi\t10", "市\tshi\t10",
        "践\tjian\t10", "间\tjian\t10",
        "一个\tyi\t1000", "衣\tyi\t10", "医\tyi\t10",
    }));
    return words;
}

struct Respeller {
    explicit Respeller(test::ScriptedModel::Score score)
        : model(std::make_shared<test::ScriptedModel>(std::move(score))), respeller(model, table()) {}
    std::shared_ptr<test::ScriptedModel> model;
    SentenceRespeller respeller;
};

const Readings shiJian = {{"shi", "jian"}};

}  // namespace

TEST(SentenceRespellerTest, ReturnsNothingWhenItCannotOrNeedNotRespell) {
    Respeller r(test::bonuses({{"时间", 9}}));
    EXPECT_EQ(r.respeller.respelled("", {{}}, ""), std::nullopt);
    EXPECT_EQ(r.respeller.respelled("实践", {}, ""), std::nullopt);
    EXPECT_EQ(r.respeller.respelled("实践", {{"shi"}}, ""), std::nullopt);
    EXPECT_EQ(r.respeller.respelled("实践", {{"shi", "xian"}}, ""), std::nullopt);  // not in the table
    EXPECT_EQ(r.respeller.respelled("你践", {{"ni", "jian"}}, ""), std::nullopt);
    EXPECT_EQ(r.respeller.respelled("时间", shiJian, ""), std::nullopt);  // nothing better: none, not the sentence
    // The first reading that segments is used.
    EXPECT_EQ(r.respeller.respelled("实践", {{"shi", "xian"}, {"shi", "jian"}}, ""), "时间");
    EXPECT_EQ(r.respeller.contextLength(), 2);
}

TEST(SentenceRespellerTest, AOneWordSentenceNeedsAClearMargin) {
    struct Case {
        float bonus;
        const char* before;
        std::optional<std::string> expected;
    } cases[] = {
        {4.5f, "", "时间"}, {4.0f, "", std::nullopt},  {3.9f, "", std::nullopt},
        {1.5f, "我的", "时间"}, {1.0f, "我的", std::nullopt}, {0.5f, "我的", std::nullopt},
    };
    for (const auto& c : cases) {
        Respeller r(test::bonuses({{"时间", c.bonus}}));
        EXPECT_EQ(r.respeller.respelled("实践", shiJian, c.before), c.expected) << c.bonus << " " << c.before;
    }
}

TEST(SentenceRespellerTest, AWholeSentenceMarginWhenSetDefersToTheEnginesSentence) {
    const Readings twice = {{"shi", "jian", "shi", "jian"}};
    // Each window wins on its own, but the model dislikes the sentence they make.
    const auto windowsOnly = [](const std::string& text, const std::string& context) {
        if (text == "时间时间" && context == "\x02\x02") return -40.0f;
        return test::bonuses({{"时间", 5}})(text, context);
    };
    Respeller r(windowsOnly);
    EXPECT_EQ(r.respeller.respelled("实践实践", twice, ""), "时间时间");
    r.respeller.setMargins({.sentence = 2.0f});
    EXPECT_EQ(r.respeller.respelled("实践实践", twice, ""), std::nullopt);
    Respeller plain(test::bonuses({{"时间", 5}}));
    plain.respeller.setMargins({.sentence = 2.0f});
    EXPECT_EQ(plain.respeller.respelled("实践实践", twice, ""), "时间时间");

    // Margins of another tuning apply at once.
    Respeller tuned(test::bonuses({{"时间", 3}}));
    EXPECT_EQ(tuned.respeller.respelled("实践", shiJian, ""), std::nullopt);
    tuned.respeller.setMargins({.window = 1.5f});
    EXPECT_EQ(tuned.respeller.respelled("实践", shiJian, ""), "时间");
    tuned.respeller.setMargins({.window = 1.5f, .sentence = 3.0f});
    EXPECT_EQ(tuned.respeller.respelled("实践", shiJian, ""), std::nullopt);
}

TEST(SentenceRespellerTest, TiesKeepTheCandidateListedFirst) {
    Respeller r(test::bonuses({{"是", 9}, {"事", 9}}));
    EXPECT_EQ(r.respeller.respelled("市", {{"shi"}}, ""), "是");
}

TEST(SentenceRespellerTest, ContextIsPaddedAndCutToTheModelOrder) {
    Respeller r(test::bonuses({{"时间", 9}}));
    r.respeller.respelled("实践", shiJian, "今天我的");
    ASSERT_FALSE(r.model->calls.empty());
    for (const auto& [text, context] : r.model->calls) EXPECT_EQ(context, "我的");
    r.model->calls.clear();
    r.respeller.respelled("实践", shiJian, "");
    for (const auto& [text, context] : r.model->calls) EXPECT_EQ(context, "\x02\x02");
}

TEST(SentenceRespellerTest, NeverTouchesTheUsersWords) {
    Respeller r(test::bonuses({{"时间", 9}}));
    r.respeller.setUserWords({"实践"});
    EXPECT_EQ(r.respeller.longestUserWord(), 2);
    EXPECT_EQ(r.respeller.respelled("实践", shiJian, ""), std::nullopt);
    // A user word across two pieces protects both.
    r.respeller.setUserWords({"践实", "x"});
    EXPECT_EQ(r.respeller.respelled("实践实践", {{"shi", "jian", "shi", "jian"}}, ""), std::nullopt);
    r.respeller.setUserWords({});
    EXPECT_EQ(r.respeller.longestUserWord(), 0);
    EXPECT_EQ(r.respeller.respelled("实践", shiJian, ""), "时间");
    EXPECT_TRUE(r.respeller.knows("时间", std::vector<std::string>{"shi", "jian"}));
    EXPECT_FALSE(r.respeller.knows("时间", std::vector<std::string>{"shi"}));
    r.respeller.setUserWords({"你好"});
    EXPECT_TRUE(r.respeller.knows("你好", std::vector<std::string>{}));
}

TEST(SentenceRespellerTest, WindowsHoldAtMostThreeSyllables) {
    Respeller r(test::bonuses({{"时间", 5}}));
    EXPECT_EQ(r.respeller.respelled("实践实践", {{"shi", "jian", "shi", "jian"}}, ""), "时间时间");
    // The two pieces (four syllables) were never scored as one window.
    for (const auto& [text, context] : r.model->calls)
        EXPECT_FALSE(text == "时间时间" && context == "\x02\x02") << text;
}

TEST(SentenceRespellerTest, SpellingsOfAnotherLengthNeverReplaceASyllable) {
    // "一个" under one syllable would shift every later position.
    Respeller r(test::bonuses({{"一个", 50}}));
    EXPECT_EQ(r.respeller.respelled("衣", {{"yi"}}, ""), std::nullopt);
    EXPECT_EQ(r.respeller.respelled("医实", {{"yi", "shi"}}, ""), std::nullopt);
}

TEST(SentenceRespellerTest, ScoresAreCachedUntilTheModelChanges) {
    Respeller r(test::bonuses({{"时间", 9}}));
    EXPECT_EQ(r.respeller.respelled("实践", shiJian, ""), "时间");
    const auto first = r.model->calls.size();
    EXPECT_EQ(r.respeller.respelled("实践", shiJian, ""), "时间");
    EXPECT_EQ(r.model->calls.size(), first);
    r.model->version_ = 7;
    EXPECT_EQ(r.respeller.respelled("实践", shiJian, ""), "时间");
    EXPECT_EQ(r.model->calls.size(), 2 * first);
}

TEST(SentenceRespellerTest, ScoresWithTheCharacterLanguageModel) {
    CharacterLanguageModelBuilder builder(3);
    for (int i = 0; i < 200; ++i) builder.add("我们没有时间了");
    builder.add("实践出真知");
    test::TemporaryFolder folder;
    platform::atomicWrite(folder.path() / "zh.lm", builder.build()->data);
    auto base = std::make_shared<const CharacterLanguageModel>(folder.path() / "zh.lm");
    SentenceRespeller respeller(SentenceRespeller::model(std::make_shared<const BlendedLanguageModel>(base)), table());
    EXPECT_EQ(respeller.contextLength(), 2);
    EXPECT_EQ(respeller.respelled("实践", shiJian, "没有"), "时间");
}
