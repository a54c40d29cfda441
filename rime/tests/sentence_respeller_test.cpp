/*
 * Checks how a sentence is respelled with words of the same sound when a language model likes them
 * clearly better. The readings cut the sentence into words of a pinyin table, small windows of it
 * are scored with the text before them as context, and a result comes back only if it differs and
 * clears the margins. The first tests set the scores by hand; the last ones use real character
 * models and compare cached scoring, scalar by scalar, with scoring of whole texts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "lm/blended_language_model.h"
#include "lm/character_language_model_builder.h"
#include "lm/personal_ngrams.h"
#include "platform/text.h"
#include "platform/files.h"
#include "rime/sentence_respeller.h"
#include "rime/tests/support/scripted_model.h"
#include "rime/tests/support/test_folder.h"

using namespace ravo;
using Readings = std::vector<std::vector<std::string>>;

namespace {

std::shared_ptr<const PinyinWords> table() {
    // Apart from 一个, the words carry the same number 10, so the model decides between them. 一个
    // stands under the single syllable yi, the case of two characters for one syllable that a
    // later test needs.
    static const auto words = std::make_shared<const PinyinWords>(PinyinWords::fromLines({
        "实践\tshi jian\t10", "时间\tshi jian\t10",
        "实\tshi\t10", "时\tshi\t10", "是\tshi\t10", "事\tshi\t10", "市\tshi\t10",
        "践\tjian\t10", "间\tjian\t10",
        "一个\tyi\t1000", "衣\tyi\t10", "医\tyi\t10",
    }));
    return words;
}

// Keeps the model at hand beside the respeller that uses it, so that a test can read its calls or
// change its version.
struct Respeller {
    explicit Respeller(test::ScriptedModel::Score score)
        : model(std::make_shared<test::ScriptedModel>(std::move(score))), respeller(model, table()) {}
    // Must stay declared before respeller: members are initialised in this order, and the
    // respeller is built from this pointer.
    std::shared_ptr<test::ScriptedModel> model;
    SentenceRespeller respeller;
};

const Readings shiJian = {{"shi", "jian"}};

}  // namespace

TEST(SentenceRespellerTest, ReturnsNothingWhenItCannotOrNeedNotRespell) {
    // A bonus of 9 is plenty for 时间, so the empty results below come from the input and not from a
    // weak score.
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

// Pins where the default margin lies: at the start of a text a bonus of 4.0 is still refused and
// 4.5 passes, while after 我的 1.0 is refused and 1.5 passes. Less evidence is enough once there is
// real context.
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
        // Two start marks as context mean that the text is scored from the start of the sentence,
        // here as a whole; a single 时间 still earns its bonus.
        if (text == "时间时间" && context == "\x02\x02") return -40.0f;
        return test::bonuses({{"时间", 5}})(text, context);
    };
    Respeller r(windowsOnly);
    EXPECT_EQ(r.respeller.respelled("实践实践", twice, ""), "时间时间");
    // Fields not named keep their defaults, so only the sentence margin is switched on. The whole
    // 时间时间 scores -40 and now loses to the engine's sentence, though both windows won.
    r.respeller.setMargins({.sentence = 2.0f});
    EXPECT_EQ(r.respeller.respelled("实践实践", twice, ""), std::nullopt);
    Respeller plain(test::bonuses({{"时间", 5}}));
    plain.respeller.setMargins({.sentence = 2.0f});
    EXPECT_EQ(plain.respeller.respelled("实践实践", twice, ""), "时间时间");

    // Margins of another tuning apply at once.
    Respeller tuned(test::bonuses({{"时间", 3}}));
    EXPECT_EQ(tuned.respeller.respelled("实践", shiJian, ""), std::nullopt);
    // A bonus of 3 failed the default window margin above but clears 1.5, on the same respeller
    // and with the same model.
    tuned.respeller.setMargins({.window = 1.5f});
    EXPECT_EQ(tuned.respeller.respelled("实践", shiJian, ""), "时间");
    // The window still passes with 3 against 1.5, but a gain of 3 does not exceed a sentence
    // margin of 3, so the respelling is refused.
    tuned.respeller.setMargins({.window = 1.5f, .sentence = 3.0f});
    EXPECT_EQ(tuned.respeller.respelled("实践", shiJian, ""), std::nullopt);
}

TEST(SentenceRespellerTest, TiesKeepTheCandidateListedFirst) {
    // Both have the same bonus and the same number in table(), where 是 comes first; a later
    // candidate must be strictly better to take its place.
    Respeller r(test::bonuses({{"是", 9}, {"事", 9}}));
    EXPECT_EQ(r.respeller.respelled("市", {{"shi"}}, ""), "是");
}

TEST(SentenceRespellerTest, ContextIsPaddedAndCutToTheModelOrder) {
    Respeller r(test::bonuses({{"时间", 9}}));
    // The context length is 2, so 今天我的 is cut to its last two characters.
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
    // In 实践实践 the user word 践实 covers the second and third characters, so it overlaps both pieces
    // and neither may change.
    EXPECT_EQ(r.respeller.respelled("实践实践", {{"shi", "jian", "shi", "jian"}}, ""), std::nullopt);
    r.respeller.setUserWords({});
    EXPECT_EQ(r.respeller.longestUserWord(), 0);
    EXPECT_EQ(r.respeller.respelled("实践", shiJian, ""), "时间");
    // A table word is known only with its own reading, while a user word is known by its text,
    // even with no syllables given.
    EXPECT_TRUE(r.respeller.knows("时间", std::vector<std::string>{"shi", "jian"}));
    EXPECT_FALSE(r.respeller.knows("时间", std::vector<std::string>{"shi"}));
    r.respeller.setUserWords({"你好"});
    EXPECT_TRUE(r.respeller.knows("你好", std::vector<std::string>{}));
}

TEST(SentenceRespellerTest, WindowsHoldAtMostThreeSyllables) {
    Respeller r(test::bonuses({{"时间", 5}}));
    // Each 实践 is respelled in a window of its own two syllables; joining them would take four. The
    // sentence margin is unset here, so the whole sentence is not scored for that either.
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
    // Only the version changes, not the scores, so the answer stays the same while the cached
    // scores are fetched again, which doubles the count.
    r.model->version_ = 7;
    EXPECT_EQ(r.respeller.respelled("实践", shiJian, ""), "时间");
    EXPECT_EQ(r.model->calls.size(), 2 * first);
}

TEST(SentenceRespellerTest, ScoresWithTheCharacterLanguageModel) {
    CharacterLanguageModelBuilder builder(3);
    // 时间 follows 没有 in 200 added sentences and 实践 in none, so the counts favour 时间 clearly.
    for (int i = 0; i < 200; ++i) builder.add("我们没有时间了");
    builder.add("实践出真知");
    // Declared before the model, the folder is destroyed after it, so the file stays in place as
    // long as the model is in use.
    test::TemporaryFolder folder;
    platform::atomicWrite(folder.path() / "zh.lm", builder.build()->data);
    auto base = std::make_shared<const CharacterLanguageModel>(folder.path() / "zh.lm");
    SentenceRespeller respeller(SentenceRespeller::model(std::make_shared<const BlendedLanguageModel>(base)), table());
    EXPECT_EQ(respeller.contextLength(), 2);
    EXPECT_EQ(respeller.respelled("实践", shiJian, "没有"), "时间");
}

namespace {

// A model over another that counts the scalars it scores, and that can hide
// that it sums scalars, so that the respeller scores every text whole.
class CountingModel : public SentenceRespeller::Model {
public:
    CountingModel(std::shared_ptr<const SentenceRespeller::Model> model, bool byScalars)
        : model_(std::move(model)), byScalars_(byScalars) {}
    int order() const override { return model_->order(); }
    std::uint64_t version() const override { return model_->version(); }
    float logProbability(std::string_view text, std::string_view context) const override {
        ++wholeTexts;
        return model_->logProbability(text, context);
    }
    // False sends the respeller down the path of whole texts; true has an effect only if the
    // wrapped model sums scalars itself.
    bool sumsScalars() const override { return byScalars_ && model_->sumsScalars(); }
    std::u32string scalars(std::string_view text) const override { return model_->scalars(text); }
    float scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const override {
        ++scalarCalls;
        return model_->scalarLogProbability(scalar, history);
    }
    mutable int wholeTexts = 0;
    mutable int scalarCalls = 0;

private:
    std::shared_ptr<const SentenceRespeller::Model> model_;
    bool byScalars_;
};

// A model of the order the program ships, counted from a few sentences, with
// personal n-grams of two sentences the user typed or none.
std::shared_ptr<const BlendedLanguageModel> orderFiveModel(const std::filesystem::path& folder, bool personal) {
    CharacterLanguageModelBuilder builder(5);
    for (const char* sentence : {"我们没有时间了", "实践出真知", "中国人民解放军", "人民的时间", "今天是一个好日子",
                                 "一个人的实践", "事实是这样的", "时间就是金钱"})
        builder.add(sentence, 20);
    platform::atomicWrite(folder / "order5.lm", builder.build()->data);
    auto base = std::make_shared<const CharacterLanguageModel>(folder / "order5.lm");
    if (!personal) return std::make_shared<const BlendedLanguageModel>(base);
    // The personal n-grams are built and cut with the same order 5 as the base model they are
    // blended with.
    auto grams = std::make_shared<PersonalNGrams>(5);
    for (const char* typed : {"实践是一个时间", "医生的实践"})
        for (const auto& gram : PersonalNGrams::grams(typed, "", 5)) grams->add(gram, 3);
    return std::make_shared<const BlendedLanguageModel>(base, grams);
}

}  // namespace

// Each key grows or changes the end of the sentence; scoring goes on from the
// beginnings scored at the keys before, and gives exactly, to the last bit,
// what scoring every text whole gives, with and without personal n-grams.
TEST(SentenceRespellerTest, ScoresGoOnFromWhatEarlierKeysScoredAndEqualWholeScores) {
    test::TemporaryFolder folder;
    for (bool personal : {false, true}) {
        const auto blended = SentenceRespeller::model(orderFiveModel(folder.path(), personal));
        // Both wrap the same model, so a difference in score can only come from the way the text
        // is scored.
        auto counted = std::make_shared<CountingModel>(blended, true);
        auto whole = std::make_shared<CountingModel>(blended, false);
        SentenceRespeller incremental(counted, table());
        SentenceRespeller reference(whole, table());
        ASSERT_EQ(incremental.contextLength(), 4);

        const std::string typed = "我们没有时间了实践出真知的人民";
        const auto characters = platform::text::characters(typed);
        std::string sentence;
        for (std::size_t n = 0; n < characters.size(); ++n) {
            // What librime shows while the syllable is typed, then what it settles on.
            for (const char* end : {"是", "事", characters[n].c_str()}) {
                const std::string shown = sentence + end;
                const auto shownCharacters = platform::text::characters(shown);
                for (std::size_t cut = 0; cut < shownCharacters.size(); ++cut) {
                    std::string left, window, right;
                    // Splits around a window of up to two characters: with cut 2, 我们没有时间了 gives
                    // 我们, 没有 and 时间了. At the last cut the window holds one character.
                    for (std::size_t i = 0; i < shownCharacters.size(); ++i)
                        (i < cut ? left : i < cut + 2 ? window : right) += shownCharacters[i];
                    // With order 5 a character sees at most four before it, so nothing beyond the
                    // fourth character after the window depends on the window.
                    right = platform::text::prefix(right, 4);
                    for (const char* before : {"", "是"}) {
                        const std::string l = before + left;
                        EXPECT_EQ(incremental.score(window, l, right), reference.score(window, l, right))
                            << personal << " " << l << "|" << window << "|" << right;
                    }
                }
            }
            sentence += characters[n];
        }
        // Shows that the two paths were really taken; otherwise equal scores would prove nothing.
        EXPECT_EQ(counted->wholeTexts, 0);
        EXPECT_GT(whole->wholeTexts, 0);

        // A text that goes on from one scored before costs only its new scalars.
        const int before = counted->scalarCalls;
        incremental.score("时间", "我们没有", "就是金");
        const int first = counted->scalarCalls - before;
        // The text grows only by 钱, so exactly one scalar is scored. The cost of the call before
        // is measured and not fixed, as parts of its text may be cached already.
        incremental.score("时间", "我们没有", "就是金钱");
        EXPECT_EQ(counted->scalarCalls - before - first, 1);
    }
}

// The respelled sentences of a composition typed key by key, with caches kept
// from key to key, equal those of a fresh respeller that scores texts whole.
TEST(SentenceRespellerTest, RespellingKeyByKeyEqualsRespellingAfresh) {
    test::TemporaryFolder folder;
    const auto words = std::make_shared<const PinyinWords>(PinyinWords::fromLines({
        "实践\tshi jian\t10", "时间\tshi jian\t10", "实\tshi\t10", "时\tshi\t10", "是\tshi\t10", "事\tshi\t10",
        "践\tjian\t10", "间\tjian\t10", "见\tjian\t10", "一个\tyi ge\t50", "一\tyi\t10", "个\tge\t10",
        "医\tyi\t10", "人民\tren min\t30", "人\tren\t10", "民\tmin\t10", "仁\tren\t5", "敏\tmin\t5",
        "的\tde\t100", "得\tde\t10", "地\tde\t10", "好\thao\t20", "号\thao\t5",
    }));
    // Later sentences extend earlier ones or change their end: 人民是 becomes 人民事件, then 人民实践一个, so
    // cached scores are both reused and passed over.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"是", "shi"},   {"实践", "shi jian"},     {"实践的", "shi jian de"}, {"实践的人", "shi jian de ren"},
        {"实践的人民", "shi jian de ren min"}, {"实践的人民是", "shi jian de ren min shi"},
        {"实践的人民事件", "shi jian de ren min shi jian"}, {"实践的人民实践一个", "shi jian de ren min shi jian yi ge"},
    };
    for (bool personal : {false, true}) {
        const auto blended = SentenceRespeller::model(orderFiveModel(folder.path(), personal));
        // Lives through the keys and both contexts, so a stale score, or one stored without regard
        // to its context, would show as a difference.
        SentenceRespeller kept(blended, words);
        for (const auto& [sentence, reading] : keys) {
            std::vector<std::string> syllables;
            // Splits the reading at spaces: in "shi jian" the syllables span 0 to 3 and 4 to 8,
            // then s becomes 9 and the loop ends. For the last syllable find returns npos, which
            // min turns into the end of the string.
            for (std::size_t s = 0, e; s < reading.size(); s = e + 1) {
                e = std::min(reading.find(' ', s), reading.size());
                syllables.push_back(reading.substr(s, e - s));
            }
            for (const char* after : {"", "我们"}) {
                SentenceRespeller fresh(std::make_shared<CountingModel>(blended, false), words);
                EXPECT_EQ(kept.respelled(sentence, {syllables}, after), fresh.respelled(sentence, {syllables}, after))
                    << sentence << " after " << after;
            }
        }
    }
}
