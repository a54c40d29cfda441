/*
 * Drives a RimeEngine on a deployed librime the way a keyboard does: keys go in, then the state
 * and whatever text came out are compared. The fixture deploys a schema, builds the engine and
 * opens its session; tests of the respelled sentence then hand over a word table, a decoder and a
 * scripted model through setRespelling before they type. Text leaves by select, commitRaw or
 * commitConverted, and by takeOverflow once a composition grows too long. The tests of long input
 * therefore add what went out to what still composes and expect exactly the keys typed.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/text.h"
#include "rime/rime_engine.h"
#include "rime/rime_user_dictionary.h"
#include "rime/tests/support/engine_fixture.h"
#include "rime/tests/support/scripted_model.h"

using namespace ravo;
using test::texts;

namespace {

class RimeEngineTest : public test::EngineTest {
protected:
    // Deploys first, then replaces the engine and opens its session. A second call destroys the
    // engine made before, so a reference from an earlier call is valid only until then.
    RimeEngine& engine(const RimeSchema& schema = {}, ChineseScript script = ChineseScript::simplified) {
        deployOrFail(schema);
        made = std::make_unique<RimeEngine>(runtime, script, 30);
        EXPECT_TRUE(made->openSession());
        return *made;
    }
    std::string marked() const { return made->state().markedText(); }

    // A member of the derived fixture, so the engine is destroyed before the members of the base
    // fixture.
    std::unique_ptr<RimeEngine> made;
};

// A model that prefers 拟好 to librime's 你好, with both in the word table.
const std::vector<std::string> niHaoWords = {"你好\tni hao\t10", "拟好\tni hao\t10"};
// Both words count 10 in the table, so the model's score is what puts 拟好 ahead.
const std::vector<std::pair<std::string, float>> preferNiHao = {{"拟好", 9}};

}  // namespace

// A session opened unready is readied later by warmUp, which never touches
// a composition under way: the keys typed stay, with their candidates.
TEST_F(RimeEngineTest, ReadyingASessionLeavesACompositionAlone) {
    deployOrFail({});
    made = std::make_unique<RimeEngine>(runtime, ChineseScript::simplified, 30);
    ASSERT_TRUE(made->openSessionUnready());
    made->insert("nihao");
    const auto before = made->state();
    // With no candidates the comparison below would show little.
    ASSERT_FALSE(before.candidates.empty());
    made->warmUp();
    EXPECT_EQ(made->state(), before);
    made->insert("ma");
    EXPECT_EQ(made->state().reading, "nihaoma") << "the keys before the readying are still there";
    made->clear();
    // Readied once more, this time with nothing composed.
    made->warmUp();
    EXPECT_TRUE(made->state().isEmpty()) << "readying leaves nothing composed";
    made->insert("nihao");
    ASSERT_FALSE(made->state().candidates.empty());
    EXPECT_EQ(made->state().candidates[0].text, "你好");
}

TEST_F(RimeEngineTest, TypesFullPinyin) {
    auto& e = engine();
    EXPECT_EQ(e.traits(), (EngineTraits{EngineTraits::Composition::live, true, true, false}));
    EXPECT_TRUE(e.state().isEmpty());
    e.insert("nihao");
    const auto state = e.state();
    ASSERT_FALSE(state.candidates.empty());
    EXPECT_EQ(state.candidates[0].text, "你好");
    // No respelling is set, so the first candidate is librime's own first.
    EXPECT_EQ(state.candidates[0].engineIndex(), 0);
    EXPECT_EQ(state.highlightedIndex, 0);
    EXPECT_EQ(state.reading, "nihao");
    EXPECT_EQ(state.phase, CompositionState::Phase::composing);
    // The caret counts characters of the marked text, not bytes, and stands at its end after
    // typing.
    EXPECT_EQ(state.caret, static_cast<int>(platform::text::characterCount(state.markedText())));

    // The candidate covers all the keys, so choosing it commits and ends the composition.
    const auto result = e.select(0);
    ASSERT_TRUE(result.isCommitted());
    EXPECT_EQ(result.commit->text, "你好");
    EXPECT_EQ(result.commit->reading, "nihao");
    EXPECT_TRUE(result.commit->mayBeWord);
    EXPECT_TRUE(e.state().isEmpty());
}

namespace {

// The sample's words, as the word table spells them, for where the words of a sentence end.
const std::vector<std::string> sampleWords = {
    "我们\two men\t10",   "中国人\tzhong guo ren\t10", "中国\tzhong guo\t10", "学生\txue sheng\t10",
    "今天\tjin tian\t10", "大家\tda jia\t10",          "不知道\tbu zhi dao\t10", "知道\tzhi dao\t10",
    "时间\tshi jian\t10", "北京\tbei jing\t10",        "上海\tshang hai\t10",   "发展\tfa zhan\t10",
    "我\two\t1",  "们\tmen\t1",   "中\tzhong\t1", "国\tguo\t1",  "人\tren\t1",    "学\txue\t1",
    "生\tsheng\t1", "今\tjin\t1", "天\ttian\t1",  "大\tda\t1",   "家\tjia\t1",    "不\tbu\t1",
    "知\tzhi\t1", "道\tdao\t1",   "时\tshi\t1",   "间\tjian\t1", "北\tbei\t1",    "京\tjing\t1",
    "上\tshang\t1", "海\thai\t1", "发\tfa\t1",    "展\tzhan\t1",
};
// A sentence of those words, each typed as the table spells it.
const std::vector<std::pair<std::string, std::string>> longSentence = {
    {"women", "我们"},  {"zhongguoren", "中国人"}, {"xuesheng", "学生"}, {"jintian", "今天"},
    {"dajia", "大家"},  {"buzhidao", "不知道"},    {"shijian", "时间"},  {"beijing", "北京"},
    {"shanghai", "上海"}, {"fazhan", "发展"},      {"women", "我们"},     {"xuesheng", "学生"},
    {"dajia", "大家"},  {"shijian", "时间"},      {"zhongguoren", "中国人"}, {"jintian", "今天"},
    {"buzhidao", "不知道"},
};

// Whether a text ends where a word of the sentence ends.
bool endsAtAWord(const std::string& text) {
    // Compares before each word is added, so the empty text counts as an end too. 我们 matches in
    // the second round; 我们中 matches nowhere. The last comparison is for the whole sentence.
    std::string words;
    for (const auto& [keys, word] : longSentence) {
        if (words == text) return true;
        words += word;
    }
    return words == text;
}

}  // namespace

// Past the bound the oldest whole words of the sentence are committed (handed
// over once through takeOverflow), as few as make room, and the rest goes on
// composing: no letter is refused or lost, none is cut off its syllable.
TEST_F(RimeEngineTest, PastTheBoundTheOldestWordsAreCommittedAndTheRestComposes) {
    auto& e = engine();
    // A model that respells 中国人 as 钟国人 after 我们, and only there: the
    // committed words are the text before the rest (the respelled sentence is
    // shown when the last syllable is whole, librime's before).
    std::vector<std::string> words = sampleWords;
    // The respelling has to be in the word table as well: the model only ranks what the table
    // offers.
    words.push_back("钟国人\tzhong guo ren\t10");
    auto decoder = PinyinDecoder::make(RimeSchema{}, test::sampleSyllables(), test::engineSharedData());
    ASSERT_TRUE(decoder);
    auto model = std::make_shared<test::ScriptedModel>([](const std::string& text, const std::string& context) {
        return context.ends_with("我们") && text.starts_with("钟国人") ? -11.0f : -20.0f;
    });
    e.setRespelling(ChineseRespelling{
        std::make_shared<SentenceRespeller>(model, std::make_shared<const PinyinWords>(PinyinWords::fromLines(words))),
        std::make_shared<const PinyinDecoder>(std::move(*decoder)), test::sampleConverter});
    std::string typed, expected, committed, consumed;
    std::set<std::string> wordStarts = {""};  // the sentence up to each word
    // Stores a copy of the sentence after each word. The words repeat, but these growing
    // beginnings all differ.
    for (const auto& [keys, word] : longSentence) wordStarts.insert(expected += word);
    // Turns the one respelled word back, so 我们钟国人学生 compares as 我们中国人学生. The later 中国人 follows 时间,
    // where the model does not respell it.
    auto asTyped = [](std::string text) {
        if (text.starts_with("我们钟国人")) text.replace(std::string("我们").size(), std::string("钟国人").size(), "中国人");
        return text;
    };
    int overflows = 0;
    bool respelledAfterTheCommit = false;
    for (const auto& [keys, word] : longSentence) {
        for (char key : keys) {
            const std::string letter(1, key);
            ASSERT_TRUE(e.accepts(letter));
            e.insert(letter);
            typed += key;
            // The reading may run past the bound by overflowWait keys, and no further, before
            // words have to go out.
            EXPECT_LE(e.state().reading.size(), RimeEngine::overflowBound + RimeEngine::overflowWait) << typed;
            // Asked after each key, so an overflow is seen at the key that caused it.
            if (auto overflow = e.takeOverflow()) {
                ++overflows;
                committed += overflow->text;
                consumed += overflow->reading;
                EXPECT_FALSE(overflow->mayBeWord);
                // The sum of all overflows is checked, not the single one, because word ends are
                // known only as counted from the start of the sentence.
                EXPECT_TRUE(wordStarts.contains(asTyped(committed))) << committed;
                EXPECT_EQ(e.takeOverflow(), std::nullopt);  // once
            }
            // Looks at the stretch where just 我们 has gone out. The rest then starts with 中国人, and
            // it is respelled only if the committed 我们 reaches the model as context.
            if (committed == "我们" && !e.state().candidates.empty())
                respelledAfterTheCommit |= e.state().candidates[0].text.starts_with("钟国人");
            // Holds after each single key: nothing is lost, doubled or put out of order.
            EXPECT_EQ(consumed + e.state().reading, typed);
        }
    }
    // The seventeen words take 123 keys, which makes the composition overflow many times.
    EXPECT_GE(typed.size(), 120u);
    EXPECT_GT(overflows, 5);
    EXPECT_TRUE(respelledAfterTheCommit);
    ASSERT_FALSE(e.state().candidates.empty());
    // What is left is shorter than the bound and still converts to the end of the sentence.
    EXPECT_EQ(asTyped(committed + e.state().candidates[0].text), expected);
    e.clear();
    EXPECT_EQ(e.takeOverflow(), std::nullopt);
}

// Keys held while the engine loaded go in whole, however many, and the oldest
// words go out at once until the rest is within the bound.
TEST_F(RimeEngineTest, HeldKeysGoInWholeAndTheOldestWordsGoOut) {
    auto& e = engine();
    // No model preferences are given; the word table alone says where words end.
    e.setRespelling(respelling({}, sampleWords, {}));
    std::string held, expected;
    for (const auto& [keys, word] : longSentence) {
        held += keys;
        expected += word;
    }
    // All 123 keys arrive in one call, with no chance to fetch an overflow in between.
    e.insert(held);
    EXPECT_LE(e.state().reading.size(), RimeEngine::overflowBound + RimeEngine::overflowWait);
    // One call hands over all the words that went out, however many it took to get within the
    // bound.
    const auto overflow = e.takeOverflow();
    ASSERT_TRUE(overflow);
    EXPECT_TRUE(endsAtAWord(overflow->text));
    EXPECT_EQ(overflow->reading + e.state().reading, held);
    EXPECT_EQ(overflow->text + e.state().candidates[0].text, expected);
}

// A user word is never cut, and what the user chose for the start of the
// composition goes out whole, with the fewest words after it that make room.
TEST_F(RimeEngineTest, AUserWordIsNeverCutAndAChosenStartGoesOutWhole) {
    auto& e = engine();
    auto service = respelling({}, sampleWords, {});
    // The user word spans three words of the sentence, 5 + 11 + 8 = 24 keys. Cuts after 我们 or 中国人
    // would now fall inside it, so the first overflow has to reach the end of 学生.
    service.respeller->setUserWords({"我们中国人学生"});
    e.setRespelling(service);
    std::string typed;
    std::optional<Commit> overflow;
    for (const auto& [keys, word] : longSentence) {
        for (char key : keys) {
            e.insert(std::string(1, key));
            typed += key;
            // Leaves the loop over the keys; the check after it leaves the loop over the words.
            if ((overflow = e.takeOverflow())) break;
        }
        if (overflow) break;
    }
    ASSERT_TRUE(overflow);
    EXPECT_EQ(overflow->text, "我们中国人学生");

    e.clear();
    e.insert("womenzhongguoren");
    const auto candidates = texts(e.state().candidates);
    // Found by its text, since the place of a shorter candidate in librime's list is not fixed
    // here.
    const auto women = std::find(candidates.begin(), candidates.end(), "我们");
    ASSERT_NE(women, candidates.end());
    // The choice covers only the first five keys, so the composition goes on and 我们 is kept as
    // chosen.
    ASSERT_TRUE(e.select(static_cast<int>(women - candidates.begin())).isContinued());
    ASSERT_EQ(e.chosen(), std::vector<std::string>{"我们"});
    // Still holds the overflow of the first half, which would end the next loop before it starts.
    overflow.reset();
    // Starts at the third word, because the first two are typed already.
    for (std::size_t w = 2; w < longSentence.size() && !overflow; ++w)
        for (char key : longSentence[w].first) {
            e.insert(std::string(1, key));
            if ((overflow = e.takeOverflow())) break;
        }
    ASSERT_TRUE(overflow);
    EXPECT_TRUE(overflow->text.starts_with("我们")) << overflow->text;
    EXPECT_TRUE(endsAtAWord(overflow->text)) << overflow->text;
    // The chosen part left with the overflow, so nothing chosen may remain for the new start of
    // the composition.
    EXPECT_TRUE(e.chosen().empty());
}

// Double pinyin: librime writes two keys a syllable, and the words still go
// out whole, in the order typed.
TEST_F(RimeEngineTest, DoublePinyinGoesOutInWholeWordsToo) {
    RimeSchema xiaohe;
    xiaohe.scheme = PinyinScheme::xiaohe;
    auto& e = engine(xiaohe);
    e.setRespelling(respelling(xiaohe, sampleWords, {}));
    ASSERT_TRUE(e.respelling()->decoder);
    // Serves the test alone: it splits the full pinyin of each word into syllables, which the
    // engine's own decoder then spells in xiaohe keys.
    const auto full = PinyinDecoder::make(RimeSchema{}, test::sampleSyllables(), test::engineSharedData());
    ASSERT_TRUE(full);
    std::string typed, expected, committed;
    std::set<std::string> wordStarts = {""};
    // The sentence has 38 syllables, 76 keys at two each, so one round would stay below the 100
    // keys asked for at the end.
    for (int round = 0; round < 2; ++round)
        for (const auto& [keys, word] : longSentence) {
            const auto syllables =
                full->syllables(keys, static_cast<int>(platform::text::characterCount(word)), 1, true);
            ASSERT_FALSE(syllables.empty()) << keys;
            const auto doubled = e.respelling()->decoder->keys(syllables.front());
            ASSERT_TRUE(doubled) << keys;
            wordStarts.insert(expected += word);
            for (char key : *doubled) {
                e.insert(std::string(1, key));
                typed += key;
                if (auto overflow = e.takeOverflow()) {
                    committed += overflow->text;
                    // As with full pinyin, the whole text committed so far must end where a word
                    // ends.
                    EXPECT_TRUE(wordStarts.contains(committed)) << committed;
                }
                EXPECT_LE(e.state().reading.size(), RimeEngine::overflowBound + RimeEngine::overflowWait);
            }
        }
    EXPECT_GT(typed.size(), 100u);
    EXPECT_FALSE(committed.empty());
    ASSERT_FALSE(e.state().candidates.empty());
    EXPECT_EQ(committed + e.state().candidates[0].text, expected);
}

// Letters that spell no syllable are never refused either: once the keys are
// past twice the bound, the composition goes out whole and a new one begins.
TEST_F(RimeEngineTest, KeysWithoutWordsGoOutWholePastTwiceTheBound) {
    auto& e = engine();
    e.setRespelling(respelling({}, sampleWords, {}));
    std::string typed, out;
    // Three times the bound is enough to pass the limit of twice the bound at least once. The
    // letter i starts no pinyin syllable, so there is no word end to cut at.
    for (int i = 0; i < 3 * static_cast<int>(RimeEngine::overflowBound); ++i) {
        ASSERT_TRUE(e.accepts("i"));
        e.insert("i");
        typed += 'i';
        // Adds up the keys and not the text, because the keys are what must come through complete.
        if (auto overflow = e.takeOverflow()) out += overflow->reading;
        // The wait for a word end is longer here than the overflowWait that holds for real words.
        EXPECT_LE(e.state().reading.size(), 2 * RimeEngine::overflowBound);
    }
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(out + e.state().reading, typed);
}

TEST_F(RimeEngineTest, AcceptsLettersAndApostrophesWithinAComposition) {
    auto& e = engine();
    EXPECT_TRUE(e.accepts("a"));
    // An apostrophe parts syllables, so it is taken only once there is something to part.
    EXPECT_FALSE(e.accepts("'"));
    EXPECT_FALSE(e.accepts("A"));
    EXPECT_FALSE(e.accepts("1"));
    EXPECT_FALSE(e.accepts("你"));
    e.insert("xi");
    EXPECT_TRUE(e.accepts("'"));
    e.insert("'an");
    EXPECT_EQ(e.state().reading, "xi'an");
    // The apostrophe forces two syllables; without it the keys could also be the single xian.
    EXPECT_EQ(e.state().candidates[0].text, "西安");
    // Commits the keys as typed, apostrophe included, in place of a candidate.
    const auto raw = e.commitRaw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->text, "xi'an");
    EXPECT_EQ(raw->reading, "xi'an");
    EXPECT_TRUE(raw->mayBeWord);
    EXPECT_TRUE(e.state().isEmpty());
    // With nothing composed there is nothing to commit, and both ways say so with no value.
    EXPECT_EQ(e.commitRaw(), std::nullopt);
    EXPECT_EQ(e.commitConverted(), std::nullopt);
}

TEST_F(RimeEngineTest, FuzzyPinyinAndDoublePinyinFollowTheSchema) {
    RimeSchema fuzzy;
    fuzzy.fuzzy = {FuzzyPinyin::zZh};
    auto& e = engine(fuzzy);
    e.insert("zongguo");
    ASSERT_FALSE(e.state().candidates.empty());
    // "zong" also stands for zhong under this schema, so the common word is found.
    EXPECT_EQ(e.state().candidates[0].text, "中国");

    RimeSchema xiaohe;
    xiaohe.scheme = PinyinScheme::xiaohe;
    // Replaces the fixture's engine: `e` refers to a destroyed object from here on.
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
    // The caret goes in front of the n, so deleting forward takes that letter and leaves "ihao".
    e.moveCaret(CaretMotion::start);
    EXPECT_EQ(e.state().caret, 0);
    e.deleteForward();
    EXPECT_EQ(e.state().reading, "ihao");
    e.moveCaret(CaretMotion::end);
    e.clear();
    EXPECT_EQ(e.state(), CompositionState::empty());
    // librime keeps its own copy of the keys, which has to be emptied along with the state.
    EXPECT_EQ(e.session().input(), "");
    // Converting needs a composition; the same call succeeds once "ni" is typed.
    EXPECT_FALSE(e.convert());
    e.insert("ni");
    EXPECT_TRUE(e.convert());
}

TEST_F(RimeEngineTest, TheCandidateLimitGrowsWithTheHighlight) {
    auto& e = engine();
    e.insert("shi");
    // The 30 given to the constructor. Highlighting index 29, the last of them, raises the limit
    // to 60, and index 100 raises it to 120, so candidates remain beyond the highlight. The next
    // key brings it back to 30.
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
    // Index 3 is used below, so four candidates are needed.
    ASSERT_GE(state.candidates.size(), 4u);
    EXPECT_EQ(state.candidates[0].text, "拟好");
    EXPECT_EQ(state.candidates[1].text, "你好");
    // The index counts the sentence put in front, so librime's first candidate is 1 here, and the
    // engine has to allow for that shift when it talks to librime.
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
    // Commits the highlighted candidate, which need not be the first.
    auto converted = e.commitConverted();
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->text, "你好");

    e.insert("nihao");
    const auto chosen = e.select(0);
    ASSERT_TRUE(chosen.isCommitted());
    EXPECT_EQ(*chosen.commit, Commit("拟好", "nihao", {}, true));
    EXPECT_TRUE(e.state().isEmpty());
    // The sentence is the engine's own candidate, not one of librime's. If librime kept its keys,
    // they would run into the next word typed.
    EXPECT_EQ(e.session().input(), "");

    e.insert("nihao");
    // The highlight was not moved this time, so the sentence in front is committed.
    converted = e.commitConverted();
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->text, "拟好");
}

TEST_F(RimeEngineTest, RespellingLooksAtTheTextBeforeTheCaret) {
    auto& e = engine();
    e.setRespelling(respelling({}, niHaoWords, preferNiHao));
    // Set before typing, so that it is there when the first sentence is scored.
    e.setLeftContext("今天我们说");
    e.insert("nihao");
    // The respelling helper fills the fixture's model, which records its calls as pairs of text
    // and context.
    ASSERT_NE(model, nullptr);
    ASSERT_FALSE(model->calls.empty());
    // Of 今天我们说 only the last two characters reach the model.
    EXPECT_EQ(model->calls.front().second, "们说");
}

TEST_F(RimeEngineTest, PartialSelectionsBecomeClauses) {
    auto& e = engine();
    e.setRespelling(respelling({}, {}, {}));
    // No words and no scores are given, but the service brings a decoder, which the engine needs
    // to tell which keys belong to which chosen part.
    e.insert("womenzhongguo");
    const auto candidates = texts(e.state().candidates);
    const auto women = std::find(candidates.begin(), candidates.end(), "我们");
    ASSERT_NE(women, candidates.end());
    // Choosing 我们 uses up "women" only; "zhongguo" goes on composing.
    EXPECT_TRUE(e.select(static_cast<int>(women - candidates.begin())).isContinued());
    EXPECT_EQ(e.chosen(), std::vector<std::string>{"我们"});
    ASSERT_FALSE(e.state().candidates.empty());
    EXPECT_EQ(e.state().candidates[0].text, "中国");
    const auto result = e.select(0);
    ASSERT_TRUE(result.isCommitted());
    // The commit joins the chosen parts, and its reading is all the keys. The clauses pair each
    // part with its own keys: "women" with 我们, "zhongguo" with 中国.
    EXPECT_EQ(result.commit->text, "我们中国");
    EXPECT_EQ(result.commit->reading, "womenzhongguo");
    EXPECT_EQ(result.commit->clauses,
              (std::vector<Commit::Clause>{{"women", "我们"}, {"zhongguo", "中国"}}));
    // Compare the next test: without clauses the same text is marked as a possible word.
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
    // Selects a candidate by its text. ASSERT macros need a function that returns nothing, so a
    // missing word is reported with EXPECT.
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
    // No respelling is set yet, hence no decoder to split the keys. The text is complete all the
    // same, and only the clauses are missing.
    EXPECT_TRUE(result.commit->clauses.empty());
    EXPECT_TRUE(result.commit->mayBeWord);

    // The emoji the sample offers for 你好 is no ideograph.
    e.setRespelling(respelling({}, {}, {}));
    // Now a decoder is there, but the second part is an emoji, and that alone is enough to drop
    // the clauses of the whole commit.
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
    // The composition is under way: its candidates change script without a key being typed again.
    e.setScript(ChineseScript::traditional);
    EXPECT_EQ(e.state().candidates[0].text, "發展");
    e.setScript(ChineseScript::japanese);
    EXPECT_EQ(e.state().candidates[0].text, "発展");
    e.clear();
    // Set while idle, the script applies to the next composition.
    e.setScript(ChineseScript::traditionalTaiwan);
    e.insert("fazhan");
    EXPECT_EQ(e.state().candidates[0].text, "發展");
}

TEST_F(RimeEngineTest, ReloadsTheUserDictionaryOnlyWhenIdle) {
    auto& e = engine();
    e.insert("ni");
    // Refused while "ni" is composed, and the keys stay. Once cleared, the same call succeeds and
    // leaves a live session.
    EXPECT_FALSE(e.reloadUserDictionary());
    EXPECT_EQ(e.state().reading, "ni");
    e.clear();
    EXPECT_TRUE(e.reloadUserDictionary());
    EXPECT_TRUE(e.session().isLive());
}

TEST_F(RimeEngineTest, RestoresAReadingAndReopensAfterARedeployment) {
    auto& e = engine();
    // Puts a reading back as if it had been typed, with its candidates.
    e.restore("zhongguo");
    EXPECT_EQ(e.state().candidates[0].text, "中国");
    e.clear();

    // A new deployment makes the open session stale, and the engine does not notice until it is
    // used.
    runtime.setNeedsDeployment();
    deployOrFail();
    EXPECT_FALSE(e.session().isLive());
    // Keys on a stale session do nothing; commits give nothing.
    e.deleteBackward();
    // On a stale session a choice reports that it continues, without a commit.
    EXPECT_TRUE(e.select(0).isContinued());
    EXPECT_EQ(e.commitConverted(), std::nullopt);
    // Inserting opens a new session by itself, and the keys go into that one.
    e.insert("nihao");
    EXPECT_TRUE(e.session().isLive());
    EXPECT_EQ(e.state().candidates[0].text, "你好");
}

// Learned words reach librime through the one user dictionary file, spelled for
// the keyboard's dictionary: toneless for the pinyin keyboards, tone-marked for
// zhuyin. 拟国 is in no table, so only the learned row can offer it.
TEST_F(RimeEngineTest, LearnedWordsReachTheDictionaryOfEitherKeyboard) {
    // The learned reading carries tone digits; each keyboard's decoder spells it its own way.
    const std::vector<RimeUserDictionary::Word> learned = {{"ni3guo2", "拟国", 9}};
    for (auto keyboard : {ChineseKeyboard::pinyin, ChineseKeyboard::zhuyin}) {
        RimeSchema schema;
        schema.keyboard = keyboard;
        auto decoder = PinyinDecoder::make(schema, test::sampleSyllables(), test::engineSharedData());
        ASSERT_TRUE(decoder);
        // Written before the deployment and before the session opens, so each round finds the rows
        // of its own keyboard and not those of the round before.
        RimeUserDictionary::write(RimeUserDictionary::table(learned, *decoder, nullptr, keyboard), user.path());
        deployOrFail(schema);
        // A plain session without the engine, so no respelling can be the source of the word.
        RimeSession session(runtime, ChineseScript::simplified);
        ASSERT_TRUE(session.open());
        // Zhuyin input has tone digits and a mark between the syllables; pinyin input has neither.
        session.setInput(keyboard == ChineseKeyboard::zhuyin ? "ni3'guo2" : "niguo");
        const auto shown = texts(session.candidates(30));
        EXPECT_NE(std::find(shown.begin(), shown.end(), "拟国"), shown.end()) << rawValue(keyboard);
    }
}
