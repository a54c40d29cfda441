// The composing phase over scripted conversion results.

#include <algorithm>

#include <gtest/gtest.h>

#include "core/keyboard/kana_layout.h"
#include "duskell/tests/engine_fixture.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

using namespace ravo::testing;
using Role = CompositionSegment::Role;

// The counterpart for the phase before any clause is focused, with romaji typing unless a test
// changes it. Each key updates the composition and may ask the scripted requests for a conversion;
// that one result can serve both the predictions and the live text. Many tests therefore check the
// list of strings asked for as well as the state, because a needless request would not show in the
// text.
class Composing : public ::testing::Test {
protected:
    void SetUp() override {
        dictionary = smallDictionary(folder.path() / "dictionary", {element("今日", "きょう")});
        // Typed as k, a: two input elements.
        requests->results["か"] = {{candidate({element("蚊", "か")}, 2, -5), candidate({element("か", "か")}, 2, -6)}, {}};
        requests->results["かんじ"] = {{candidate("漢字", "かんじ", -5), candidate("感じ", "かんじ", -6)}, {}};
        make();
    }

    // Starts from the default settings, unlike a kana keyboard where one key is one kana. The
    // script and its record of requests survive the change of engine.
    void make(std::function<void(DuskellEngine::Configuration&)> change = {}) {
        DuskellEngine::Configuration configuration(folder.path());
        if (change) change(configuration);
        engine = std::make_unique<DuskellEngine>(configuration, dictionary, requests);
    }

    // Must stay the first member: members are destroyed in reverse order, so the folder outlasts
    // the engine and the dictionary that use it.
    platform::testing::TemporaryFolder folder{"duskell-composing"};
    std::shared_ptr<kk::DicdataStore> dictionary;
    std::shared_ptr<ScriptedRequests> requests = std::make_shared<ScriptedRequests>();
    std::unique_ptr<DuskellEngine> engine;
};

TEST_F(Composing, AcceptsPrintableKeysOfTheTypingStyle) {
    // A key has to be one printable character. Spaces of either width, the tab and the two-letter
    // ab are refused in both styles; a kana or the long mark ー is accepted when typing kana but
    // not romaji.
    const struct {
        const char* typed;
        bool romaji;
        bool kana;
    } cases[] = {{"a", true, true}, {" ", false, false}, {"あ", false, true}, {"ab", false, false},
                 {"ー", false, true}, {"~", true, true}, {"\t", false, false}, {"\u3000", false, false}};
    for (const auto& c : cases) {
        make();
        EXPECT_EQ(engine->accepts(c.typed), c.romaji) << c.typed;
        make([](auto& configuration) { configuration.kanaInput = true; });
        EXPECT_EQ(engine->accepts(c.typed), c.kana) << c.typed;
    }
}

TEST_F(Composing, RomajiBecomeKanaWithTheirReadingAndTypedKeys) {
    engine->insert("k");
    engine->insert("a");
    const auto state = engine->state();
    EXPECT_EQ(state.segments, (std::vector<CompositionSegment>{{"か", Role::input}}));
    // The caret counts the one kana, not the two keys. Both counts exist side by side: the typed
    // text below is still ka.
    EXPECT_EQ(state.caret, 1);
    EXPECT_EQ(state.reading, "か");
    EXPECT_EQ(state.typed, "ka");
    // Nothing is highlighted while composing, which is an empty value and not index 0.
    EXPECT_FALSE(state.highlightedIndex);
    ASSERT_EQ(state.candidates.size(), 2u);
    EXPECT_EQ(state.candidates[1].engineIndex(), 1);
}

TEST_F(Composing, SoundMarksCombineWithTheKanaBeforeThem) {
    make([](auto& configuration) { configuration.kanaInput = true; });
    // On an empty composition the mark is kept as a character of its own.
    engine->insert(KanaLayout::voicedMark);  // nothing to combine with
    EXPECT_EQ(engine->state().markedText(), "゛");
    engine->clear();
    engine->insert("か");
    engine->insert(KanaLayout::voicedMark);
    // The mark replaces か with が instead of being added, so the length and the caret stay at one.
    EXPECT_EQ(engine->state().markedText(), "が");
    EXPECT_EQ(engine->state().caret, 1);
    engine->insert("あ");
    engine->insert(KanaLayout::semiVoicedMark);  // あ has no semi-voiced form
    // The voiced kana before あ is left alone: a mark looks at the one character directly before
    // it.
    EXPECT_EQ(engine->state().markedText(), "があ゜");
}

TEST_F(Composing, LiveConversionConvertsTheKanaBeforePendingRomaji) {
    make([](auto& configuration) { configuration.liveConversion = true; });
    for (const char* key : {"k", "a", "n", "j", "i", "n"}) engine->insert(key);
    // The first n became ん when j followed. The last one could still begin a syllable, so it stays
    // a letter.
    EXPECT_EQ(engine->composing().convertTarget, "かんじn");
    // The live text converts the settled part かんじ and appends the pending n as typed.
    EXPECT_EQ(engine->state().segments, (std::vector<CompositionSegment>{{"漢字n", Role::input}}));
    EXPECT_EQ(engine->state().caret, 3);
    // The live text is the conversion of かんじ, asked for once, on the key that typed it.
    EXPECT_EQ(std::count(requests->asked.begin(), requests->asked.end(), "かんじ"), 1);
    // The predictions do ask with the pending letter included, which makes a second string beside
    // かんじ.
    EXPECT_EQ(requests->asked.back(), "かんじn");
    // The caret inside the kana shows them as they are.
    engine->moveCaret(CaretMotion::left);
    // The plain text has four characters, so one step left of the end is 3. The display is longer
    // than the live text 漢字n and the caret has to be counted in what is shown.
    EXPECT_EQ(engine->state().markedText(), "かんじn");
    EXPECT_EQ(engine->state().caret, 3);
    engine->moveCaret(CaretMotion::end);
    EXPECT_EQ(engine->state().markedText(), "漢字n");
    // Return settles the n first and commits the live text of the whole.
    requests->results["かんじん"] = {{candidate("肝心", "かんじん", -5)}, {}};
    const auto commit = engine->commitConverted();
    ASSERT_TRUE(commit);
    // かんじん is converted afresh rather than joining 漢字 with ん, so the committed text can differ
    // from the one last shown.
    EXPECT_EQ(*commit, Commit("肝心", "かんじん", {{"かんじん", "肝心"}}, true));
}

// With no romaji pending the live text's request is the predictions' request.
TEST_F(Composing, OneRequestServesPredictionsAndLiveTextOfKana) {
    make([](auto& configuration) {
        configuration.liveConversion = true;
        configuration.kanaInput = true;
    });
    for (const char* kana : {"か", "ん", "じ"}) engine->insert(kana);
    // Three keys and three requests. A separate one for the live text would show up as a repeated
    // string.
    EXPECT_EQ(requests->asked, (std::vector<std::string>{"か", "かん", "かんじ"}));
    EXPECT_EQ(engine->liveText(), "漢字");
}

// A pending romaji letter leaves the kana of the key before: its request is
// kept, so each key asks for one conversion, the predictions' own.
TEST_F(Composing, OneRequestAKeyServesPredictionsAndLiveTextOfRomaji) {
    make([](auto& configuration) { configuration.liveConversion = true; });
    // Traced: k asks k; a asks か and shows 蚊; the next k asks かk but shows 蚊 from the request
    // before it, plus the letter. かき and かきく have no entry, so their kana appear unchanged.
    const struct {
        const char* key;
        const char* asked;
        const char* shown;
    } steps[] = {{"k", "k", "k"}, {"a", "か", "蚊"}, {"k", "かk", "蚊k"}, {"i", "かき", "かき"},
                 {"k", "かきk", "かきk"}, {"u", "かきく", "かきく"}};
    std::vector<std::string> asked;
    for (const auto& step : steps) {
        engine->insert(step.key);
        asked.push_back(step.asked);
        // Compares the whole list so far, so an extra request fails at the key that caused it.
        EXPECT_EQ(requests->asked, asked) << step.key;
        EXPECT_EQ(engine->state().markedText(), step.shown) << step.key;
    }
    EXPECT_EQ(texts(engine->predictions()), (std::vector<std::string>{}));
    // Backspace to a composition asked for before the last two is asked again.
    engine->deleteBackward();
    engine->deleteBackward();
    // かきく less two kana is か, whose result is shown again.
    EXPECT_EQ(engine->state().markedText(), "蚊");
    // The request for か was too far back to have been kept, so it appears at the end of the list a
    // second time.
    EXPECT_EQ(requests->asked.back(), "か");
}

TEST_F(Composing, NothingButLettersHasNoLiveText) {
    make([](auto& configuration) {
        configuration.liveConversion = true;
        configuration.kanaInput = true;
    });
    // The letters are accepted as they are under kana typing. With no kana among them there is
    // nothing to convert, and the live text is absent rather than equal to the input.
    for (const char* key : {"a", "b", "c"}) engine->insert(key);
    EXPECT_EQ(engine->composing().convertTarget, "abc");
    EXPECT_FALSE(engine->liveText());
    EXPECT_EQ(engine->state().markedText(), "abc");
}

TEST_F(Composing, PredictionsAreTheFirstNineResults) {
    std::vector<kk::Candidate> many;
    // Twelve results with falling values, alternating in the last argument, to show that both
    // sorts are numbered in one run from 0 to 8.
    for (int i = 0; i < 12; ++i) many.push_back(candidate("木" + std::to_string(i), "き", -5.0f - i, i % 2 == 0));
    requests->results["き"] = {many, {}};
    engine->insert("k");
    engine->insert("i");
    ASSERT_EQ(engine->state().candidates.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(engine->state().candidates[static_cast<std::size_t>(i)].source, Candidate::Source::engine(i));
    // The live conversion is off by default, so without predictions nothing needs a result.
    make([](auto& configuration) { configuration.predictions = false; });
    // The requests object is the one the previous engine used, so the count has to be compared
    // with this starting value, not with zero.
    const auto asked = requests->asked.size();
    engine->insert("k");
    engine->insert("i");
    EXPECT_TRUE(engine->state().candidates.empty());
    EXPECT_EQ(requests->asked.size(), asked);  // nothing to ask without predictions or live conversion
}

TEST_F(Composing, CandidatesCarryTheirReadingAndNameKind) {
    // A name kind is given when each word of the candidate has a name class: 1290 and 1291
    // together remain a person, 1288 with 1293 becomes other. One ordinary word, 1285, is enough
    // to leave the kind empty.
    const struct {
        std::vector<std::int64_t> classes;
        std::optional<Candidate::Name> name;
    } cases[] = {{{1290}, Candidate::Name::person}, {{1290, 1291}, Candidate::Name::person}, {{1293}, Candidate::Name::place},
                 {{1288, 1293}, Candidate::Name::other}, {{1285}, std::nullopt}, {{1290, 1285}, std::nullopt}};
    for (const auto& c : cases) {
        std::vector<kk::DicdataElement> words;
        for (auto cid : c.classes) words.push_back(element("今", "こ", cid));
        requests->results["こ"] = {{candidate(words, 1)}, {}};
        engine->clear();
        engine->insert("k");
        engine->insert("o");
        ASSERT_EQ(engine->state().candidates.size(), 1u);
        EXPECT_EQ(engine->state().candidates[0].name, c.name) << c.classes.front();
    }
    requests->results["きょう"] = {{candidate("今日", "きょう"), candidate("きょう", "きょう")}, {}};
    engine->clear();
    for (const char* key : {"k", "y", "o", "u"}) engine->insert(key);
    // The reading is attached when it tells the user something. For きょう the text already is the
    // reading, so the annotation is absent.
    EXPECT_EQ(engine->state().candidates[0].annotation, "きょう");
    EXPECT_FALSE(engine->state().candidates[1].annotation);
}

TEST_F(Composing, DeletingAndMovingTheCaret) {
    engine->deleteBackward();  // nothing composed: nothing republished
    EXPECT_TRUE(requests->asked.empty());
    for (const char* key : {"k", "a", "n", "j", "i"}) engine->insert(key);
    const auto asked = requests->asked.size();
    engine->deleteForward();  // at the end: the same state, published again
    // The n before j settled into ん, giving three kana from five keys.
    EXPECT_EQ(engine->state().markedText(), "かんじ");
    EXPECT_EQ(requests->asked.size(), asked);  // answered by the cached request
    engine->moveCaret(CaretMotion::start);
    // The caret is already at 0 and must stay there.
    engine->moveCaret(CaretMotion::left);
    EXPECT_EQ(engine->state().caret, 0);
    engine->deleteForward();
    EXPECT_EQ(engine->state().markedText(), "んじ");
    engine->moveCaret(CaretMotion::end);
    // Likewise at the other end: two kana are left, so the caret stays at 2.
    engine->moveCaret(CaretMotion::right);
    EXPECT_EQ(engine->state().caret, 2);
    engine->deleteBackward();
    engine->deleteBackward();
    // Deleting the last kana has to lead to the same state as a fresh engine, with no candidates
    // or typed keys left behind.
    EXPECT_EQ(engine->state(), CompositionState::empty());
    EXPECT_TRUE(engine->predictions().empty());
}

TEST_F(Composing, TheLeftContextInvalidatesTheCachedRequestOnlyWhenItChanges) {
    for (const char* key : {"k", "a"}) engine->insert(key);
    const auto asked = requests->asked.size();
    // The context was empty already, so setting it to empty keeps the stored result.
    engine->setLeftContext("");
    engine->moveCaret(CaretMotion::end);
    EXPECT_EQ(requests->asked.size(), asked);
    engine->setLeftContext("昨日は");
    // A move to the end changes no text but publishes again, which brings out whether the stored
    // result was still valid. The changed context costs exactly one new request.
    engine->moveCaret(CaretMotion::end);
    EXPECT_EQ(requests->asked.size(), asked + 1);
}

TEST_F(Composing, TypingWhileConvertingFixesTheHighlightedClause) {
    for (const char* key : {"k", "a"}) engine->insert(key);
    engine->convert();
    engine->convert();  // か
    // The new key does not extend the converted text. It fixes the highlighted か as a clause and
    // begins new input behind it.
    engine->insert("k");
    EXPECT_EQ(engine->state().segments, (std::vector<CompositionSegment>{{"か", Role::converted}, {"k", Role::input}}));
    // The typed keys and the reading keep covering the fixed clause, so both still describe the
    // whole composition.
    EXPECT_EQ(engine->state().typed, "kak");
    EXPECT_EQ(engine->state().reading, "かk");
}

}  // namespace
}  // namespace ravo
