#include <gtest/gtest.h>

#include "platform/text.h"
#include "rime/rime_engine.h"
#include "rime/rime_user_dictionary.h"
#include "rime/tests/support/engine_fixture.h"

using namespace ravo;
using test::texts;

namespace {

class RimeEngineTest : public test::EngineTest {
protected:
    RimeEngine& engine(const RimeSchema& schema = {}, ChineseScript script = ChineseScript::simplified) {
        deployOrFail(schema);
        made = std::make_unique<RimeEngine>(runtime, script, 30);
        EXPECT_TRUE(made->openSession());
        return *made;
    }
    std::string marked() const { return made->state().markedText(); }

    std::unique_ptr<RimeEngine> made;
};

// A model that prefers 拟好 to librime's 你好, with both in the word table.
const std::vector<std::string> niHaoWords = {"你好\tni hao\t10", "拟好\tni hao\t10"};
const std::vector<std::pair<std::string, float>> preferNiHao = {{"拟好", 9}};

}  // namespace

TEST_F(RimeEngineTest, TypesFullPinyin) {
    auto& e = engine();
    EXPECT_EQ(e.traits(), (EngineTraits{EngineTraits::Composition::live, true, true, false}));
    EXPECT_TRUE(e.state().isEmpty());
    e.insert("nihao");
    const auto state = e.state();
    ASSERT_FALSE(state.candidates.empty());
    EXPECT_EQ(state.candidates[0].text, "你好");
    EXPECT_EQ(state.candidates[0].engineIndex(), 0);
    EXPECT_EQ(state.highlightedIndex, 0);
    EXPECT_EQ(state.reading, "nihao");
    EXPECT_EQ(state.phase, CompositionState::Phase::composing);
    EXPECT_EQ(state.caret, static_cast<int>(platform::text::characterCount(state.markedText())));

    const auto result = e.select(0);
    ASSERT_TRUE(result.isCommitted());
    EXPECT_EQ(result.commit->text, "你好");
    EXPECT_EQ(result.commit->reading, "nihao");
    EXPECT_TRUE(result.commit->mayBeWord);
    EXPECT_TRUE(e.state().isEmpty());
}

// Each key costs librime more than the one before (2,000 letters took 200 s):
// past the bound letters are refused, and what was typed stays whole.
TEST_F(RimeEngineTest, RefusesLettersPastTheLongestCompositionAndKeepsWhatWasTyped) {
    auto& e = engine();
    std::string typed;
    while (typed.size() < RimeEngine::maximumInput) {
        const std::string letter(1, "nihao"[typed.size() % 5]);
        ASSERT_TRUE(e.accepts(letter)) << typed.size();
        e.insert(letter);
        typed += letter;
    }
    EXPECT_FALSE(e.accepts("n"));
    EXPECT_FALSE(e.accepts("'"));
    EXPECT_EQ(e.state().reading, typed);
    EXPECT_FALSE(e.state().candidates.empty());
    e.deleteBackward();
    EXPECT_TRUE(e.accepts("o"));
    e.insert("o");
    EXPECT_EQ(e.commitRaw()->text, typed);

    // Keys held while the engine loaded go in whole, however many.
    std::string held;
    while (held.size() < 3 * RimeEngine::maximumInput) held += "nihao";
    e.insert(held);
    EXPECT_EQ(e.state().reading, held);
    EXPECT_FALSE(e.accepts("n"));
    EXPECT_EQ(e.commitRaw()->text, held);
}

TEST_F(RimeEngineTest, AcceptsLettersAndApostrophesWithinAComposition) {
    auto& e = engine();
    EXPECT_TRUE(e.accepts("a"));
    EXPECT_FALSE(e.accepts("'"));
    EXPECT_FALSE(e.accepts("A"));
    EXPECT_FALSE(e.accepts("1"));
    EXPECT_FALSE(e.accepts("你"));
    e.insert("xi");
    EXPECT_TRUE(e.accepts("'"));
    e.insert("'an");
    EXPECT_EQ(e.state().reading, "xi'an");
    EXPECT_EQ(e.state().candidates[0].text, "西安");
    const auto raw = e.commitRaw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->text, "xi'an");
    EXPECT_EQ(raw->reading, "xi'an");
    EXPECT_TRUE(raw->mayBeWord);
    EXPECT_TRUE(e.state().isEmpty());
    EXPECT_EQ(e.commitRaw(), std::nullopt);
    EXPECT_EQ(e.commitConverted(), std::nullopt);
}

TEST_F(RimeEngineTest, FuzzyPinyinAndDoublePinyinFollowTheSchema) {
    RimeSchema fuzzy;
    fuzzy.fuzzy = {FuzzyPinyin::zZh};
    auto& e = engine(fuzzy);
    e.insert("zongguo");
    ASSERT_FALSE(e.state().candidates.empty());
    EXPECT_EQ(e.state().candidates[0].text, "中国");

    RimeSchema xiaohe;
    xiaohe.scheme = PinyinScheme::xiaohe;
    auto& d = engine(xiaohe);
    d.insert("vsgo");
    ASSERT_FALSE(d.state().candidates.empty());
    EXPECT_EQ(d.state().candidates[0].text, "中国");
}

TEST_F(RimeEngineTest, EditsThroughLibrimeKeys) {
    auto& e = engine();
    e.insert("nihaoma");
    e.deleteBackward();
    e.deleteBackward();
    EXPECT_EQ(e.state().reading, "nihao");
    e.moveCaret(CaretMotion::start);
    EXPECT_EQ(e.state().caret, 0);
    e.deleteForward();
    EXPECT_EQ(e.state().reading, "ihao");
    e.moveCaret(CaretMotion::end);
    e.clear();
    EXPECT_EQ(e.state(), CompositionState::empty());
    EXPECT_EQ(e.session().input(), "");
    EXPECT_FALSE(e.convert());
    e.insert("ni");
    EXPECT_TRUE(e.convert());
}

TEST_F(RimeEngineTest, TheCandidateLimitGrowsWithTheHighlight) {
    auto& e = engine();
    e.insert("shi");
    EXPECT_EQ(e.candidateLimit(), 30);
    e.highlight(29);
    EXPECT_EQ(e.candidateLimit(), 60);
    e.highlight(100);
    EXPECT_EQ(e.candidateLimit(), 120);
    e.insert("j");
    EXPECT_EQ(e.candidateLimit(), 30);
    e.highlight(1);
    EXPECT_EQ(e.state().highlightedIndex, 1);
}

TEST_F(RimeEngineTest, OffersTheRespelledSentenceFirst) {
    auto& e = engine();
    e.setRespelling(respelling({}, niHaoWords, preferNiHao));
    e.insert("nihao");
    auto state = e.state();
    ASSERT_GE(state.candidates.size(), 4u);
    EXPECT_EQ(state.candidates[0].text, "拟好");
    EXPECT_EQ(state.candidates[1].text, "你好");
    EXPECT_EQ(state.candidates[1].engineIndex(), 1);
    EXPECT_EQ(state.highlightedIndex, 0);

    // Index 3 is librime's candidate 2.
    const std::string third = state.candidates[3].text;
    e.highlight(3);
    EXPECT_EQ(e.state().highlightedIndex, 3);
    EXPECT_EQ(e.state().candidates[3].text, third);
    // Typing again puts the highlight back on the sentence.
    e.insert("'");
    e.deleteBackward();
    EXPECT_EQ(e.state().highlightedIndex, 0);

    e.highlight(1);
    EXPECT_EQ(e.state().highlightedIndex, 1);
    auto converted = e.commitConverted();
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->text, "你好");

    e.insert("nihao");
    const auto chosen = e.select(0);
    ASSERT_TRUE(chosen.isCommitted());
    EXPECT_EQ(*chosen.commit, Commit("拟好", "nihao", {}, true));
    EXPECT_TRUE(e.state().isEmpty());
    EXPECT_EQ(e.session().input(), "");

    e.insert("nihao");
    converted = e.commitConverted();
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->text, "拟好");
}

TEST_F(RimeEngineTest, RespellingLooksAtTheTextBeforeTheCaret) {
    auto& e = engine();
    e.setRespelling(respelling({}, niHaoWords, preferNiHao));
    e.setLeftContext("今天我们说");
    e.insert("nihao");
    ASSERT_NE(model, nullptr);
    ASSERT_FALSE(model->calls.empty());
    EXPECT_EQ(model->calls.front().second, "们说");
}

TEST_F(RimeEngineTest, PartialSelectionsBecomeClauses) {
    auto& e = engine();
    e.setRespelling(respelling({}, {}, {}));
    e.insert("womenzhongguo");
    const auto candidates = texts(e.state().candidates);
    const auto women = std::find(candidates.begin(), candidates.end(), "我们");
    ASSERT_NE(women, candidates.end());
    EXPECT_TRUE(e.select(static_cast<int>(women - candidates.begin())).isContinued());
    EXPECT_EQ(e.chosen(), std::vector<std::string>{"我们"});
    ASSERT_FALSE(e.state().candidates.empty());
    EXPECT_EQ(e.state().candidates[0].text, "中国");
    const auto result = e.select(0);
    ASSERT_TRUE(result.isCommitted());
    EXPECT_EQ(result.commit->text, "我们中国");
    EXPECT_EQ(result.commit->reading, "womenzhongguo");
    EXPECT_EQ(result.commit->clauses,
              (std::vector<Commit::Clause>{{"women", "我们"}, {"zhongguo", "中国"}}));
    EXPECT_FALSE(result.commit->mayBeWord);

    // Apostrophes between the parts stay out of the clause readings.
    e.insert("women'zhongguo");
    const auto again = texts(e.state().candidates);
    e.select(static_cast<int>(std::find(again.begin(), again.end(), "我们") - again.begin()));
    const auto apostrophe = e.select(0);
    ASSERT_TRUE(apostrophe.isCommitted());
    EXPECT_EQ(apostrophe.commit->clauses,
              (std::vector<Commit::Clause>{{"women", "我们"}, {"zhongguo", "中国"}}));
}

TEST_F(RimeEngineTest, CommitsWithoutADecoderOrOfOtherCharactersHaveNoClauses) {
    auto& e = engine();
    auto selectWord = [&](const std::string& word) {
        const auto candidates = texts(e.state().candidates);
        const auto at = std::find(candidates.begin(), candidates.end(), word);
        EXPECT_NE(at, candidates.end()) << word;
        return e.select(static_cast<int>(at - candidates.begin()));
    };
    e.insert("womenzhongguo");
    selectWord("我们");
    auto result = selectWord("中国");
    ASSERT_TRUE(result.isCommitted());
    EXPECT_TRUE(result.commit->clauses.empty());
    EXPECT_TRUE(result.commit->mayBeWord);

    // The emoji the sample offers for 你好 is no ideograph.
    e.setRespelling(respelling({}, {}, {}));
    e.insert("womennihao");
    selectWord("我们");
    result = selectWord("👋");
    ASSERT_TRUE(result.isCommitted());
    EXPECT_EQ(result.commit->text, "我们👋");
    EXPECT_TRUE(result.commit->clauses.empty());
    EXPECT_TRUE(result.commit->mayBeWord);
}

TEST_F(RimeEngineTest, ScriptSwitchesConvertTheCandidates) {
    auto& e = engine();
    e.insert("fazhan");
    EXPECT_EQ(e.state().candidates[0].text, "发展");
    e.setScript(ChineseScript::traditional);
    EXPECT_EQ(e.state().candidates[0].text, "發展");
    e.setScript(ChineseScript::japanese);
    EXPECT_EQ(e.state().candidates[0].text, "発展");
    e.clear();
    e.setScript(ChineseScript::traditionalTaiwan);
    e.insert("fazhan");
    EXPECT_EQ(e.state().candidates[0].text, "發展");
}

TEST_F(RimeEngineTest, ReloadsTheUserDictionaryOnlyWhenIdle) {
    auto& e = engine();
    e.insert("ni");
    EXPECT_FALSE(e.reloadUserDictionary());
    EXPECT_EQ(e.state().reading, "ni");
    e.clear();
    EXPECT_TRUE(e.reloadUserDictionary());
    EXPECT_TRUE(e.session().isLive());
}

TEST_F(RimeEngineTest, RestoresAReadingAndReopensAfterARedeployment) {
    auto& e = engine();
    e.restore("zhongguo");
    EXPECT_EQ(e.state().candidates[0].text, "中国");
    e.clear();

    runtime.setNeedsDeployment();
    deployOrFail();
    EXPECT_FALSE(e.session().isLive());
    // Keys on a stale session do nothing; commits give nothing.
    e.deleteBackward();
    EXPECT_TRUE(e.select(0).isContinued());
    EXPECT_EQ(e.commitConverted(), std::nullopt);
    e.insert("nihao");
    EXPECT_TRUE(e.session().isLive());
    EXPECT_EQ(e.state().candidates[0].text, "你好");
}

// Learned words reach librime through the one user dictionary file, spelled for
// the keyboard's dictionary: toneless for the pinyin keyboards, tone-marked for
// zhuyin. 拟国 is in no table, so only the learned row can offer it.
TEST_F(RimeEngineTest, LearnedWordsReachTheDictionaryOfEitherKeyboard) {
    const std::vector<RimeUserDictionary::Word> learned = {{"ni3guo2", "拟国", 9}};
    for (auto keyboard : {ChineseKeyboard::pinyin, ChineseKeyboard::zhuyin}) {
        RimeSchema schema;
        schema.keyboard = keyboard;
        auto decoder = PinyinDecoder::make(schema, test::sampleSyllables(), test::engineSharedData());
        ASSERT_TRUE(decoder);
        RimeUserDictionary::write(RimeUserDictionary::table(learned, *decoder, nullptr, keyboard), user.path());
        deployOrFail(schema);
        RimeSession session(runtime, ChineseScript::simplified);
        ASSERT_TRUE(session.open());
        session.setInput(keyboard == ChineseKeyboard::zhuyin ? "ni3'guo2" : "niguo");
        const auto shown = texts(session.candidates(30));
        EXPECT_NE(std::find(shown.begin(), shown.end(), "拟国"), shown.end()) << rawValue(keyboard);
    }
}
