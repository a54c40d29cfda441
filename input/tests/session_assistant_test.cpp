/*
 * Checks when the session asks the assistant for suggestions and what it does with the answers. A
 * request goes out after the reading has stood still for a while, and its answer is used only if
 * the composition it was made for is still there. The scripted assistant stores each request with
 * its callback, so a test decides when an answer arrives, even too late. Revising a selection
 * takes the same path through the session but uses its own list of requests.
 */
#include "input/testing/scripted_assistant.h"
#include "input/tests/session_fixture.h"

namespace ravo {
namespace {

using testing::ScriptedAssistant;

class AssistantTest : public SessionTest {
protected:
    std::shared_ptr<ScriptedAssistant> assistant = std::make_shared<ScriptedAssistant>();

    void SetUp() override {
        SessionTest::SetUp();
        chinese->words.push_back({"zhongguoren", "中国人们"});
        Preferences p;
        p.languageModel = LanguageModelLevel::privateCloudCompute;
        p.modelForConversion = true;
        p.modelForTranslation = true;
        start(p);
        session->setAssistant(assistant);
    }
    // Advances the loop's clock by hand, so timers fire without real waiting.
    void wait(double s) { loop.advance(platform::seconds(s)); }
};

// Seven characters are too few for a request. The "o" makes eight and starts the wait, and the "r"
// starts it anew: 0.3 s later nothing has been asked, at 0.5 s the request goes out with the newer
// reading. Standing still longer does not ask again.
TEST_F(AssistantTest, AsksOnceForAReadingThatStoodStill) {
    press("zhonggu");  // 7 characters
    wait(1);
    EXPECT_TRUE(assistant->suggestions.empty());
    press("o");
    wait(0.3);
    press("r");  // within the wait: the request moves on
    wait(0.3);
    EXPECT_TRUE(assistant->suggestions.empty());
    wait(0.2);
    ASSERT_EQ(assistant->suggestions.size(), 1u);
    const auto& r = assistant->suggestions[0].request;
    EXPECT_EQ(r.reading, "zhongguor");
    EXPECT_TRUE(r.convert);
    EXPECT_EQ(r.translations, (std::vector<AssistLanguage>{AssistLanguage::japanese, AssistLanguage::english}));
    wait(2);
    EXPECT_EQ(assistant->suggestions.size(), 1u);
}

// Answers are trimmed and blank ones dropped, so three conversions leave two. 中国人 goes first,
// followed by 中華人 and the translation, and the engine's shorter 中 moves down to fourth.
TEST_F(AssistantTest, AnswersComeAfterTheFirstCandidate) {
    press("zhongguoren");
    wait(0.5);
    ASSERT_EQ(assistant->suggestions.size(), 1u);
    CompositionSuggestions answer;
    answer.conversions = {" 中国人 ", "中華人", "   "};
    answer.translations[AssistLanguage::english] = "Chinese people";
    assistant->answer(0, answer);
    const auto& list = session->candidateList().candidates;
    ASSERT_GE(list.size(), 5u);
    EXPECT_EQ(list[0].text, "中国人");
    EXPECT_EQ(list[1], Candidate("中華人", Candidate::Source::model(true)));
    EXPECT_EQ(list[2], Candidate("Chinese people", Candidate::Source::model(false)));
    EXPECT_EQ(list[3].text, "中");
    // Key 3 picks index 2, the translation.
    press("3");  // a translation is committed but not learned
    EXPECT_EQ(client->inserted.back(), "Chinese people");
    EXPECT_EQ(store->learnCalls, 0);
}

TEST_F(AssistantTest, StaleAndCancelledAnswersAreDropped) {
    press("zhongguoren");
    wait(0.5);
    // The reading is now shorter than the one asked about, so the answer no longer fits it.
    press("delete");
    assistant->answer(0, CompositionSuggestions{{"中华人"}, {}});
    EXPECT_FALSE(session->suggestions());
    press("n");
    wait(0.5);
    ASSERT_EQ(assistant->suggestions.size(), 2u);
    press("space");  // committing cancels the request in flight
    assistant->answer(1, CompositionSuggestions{{"中华人"}, {}});
    EXPECT_FALSE(session->suggestions());
}

// The on-device model is asked to translate but not to convert. Double pinyin rules out conversion
// too, so with translation switched off no request is left to send. Switching learning off stops
// requests altogether, and revising with them.
TEST_F(AssistantTest, TheOnDeviceModelAndDoublePinyinOnlyTranslate) {
    setPrefs([](Preferences& p) { p.languageModel = LanguageModelLevel::onDevice; });
    press("zhongguoren");
    wait(0.5);
    ASSERT_EQ(assistant->suggestions.size(), 1u);
    EXPECT_FALSE(assistant->suggestions[0].request.convert);
    press("escape");
    setPrefs([](Preferences& p) {
        p.languageModel = LanguageModelLevel::privateCloudCompute;
        p.pinyinScheme = PinyinScheme::xiaohe;
        p.modelForTranslation = false;
    });
    press("zhongguoren");
    wait(0.5);
    EXPECT_EQ(assistant->suggestions.size(), 1u);  // neither convert nor translate: nothing asked
    setPrefs([](Preferences& p) { p.learningEnabled = false; p.modelForTranslation = true; });
    press("zhongguoren");
    wait(0.5);
    EXPECT_EQ(assistant->suggestions.size(), 1u);
    EXPECT_FALSE(session->canReviseSelection());
}

TEST_F(AssistantTest, RevisingASelection) {
    // An empty selection and one of 2001 characters are both refused before the assistant is
    // asked.
    client->select("");
    session->revise(TextTask::rewrite(RewriteStyle::formal));
    EXPECT_TRUE(assistant->revisions.empty());
    client->select(std::string(2001, 'x'));
    session->revise(TextTask::rewrite(RewriteStyle::formal));
    EXPECT_TRUE(assistant->revisions.empty());

    // Emptied so that the later comparisons see only what the revisions put there.
    client->text.clear();
    client->caret = 0;
    client->select("hi there");
    ASSERT_TRUE(session->canReviseSelection());
    session->revise(TextTask::rewrite(RewriteStyle::formal));
    ASSERT_EQ(assistant->revisions.size(), 1u);
    EXPECT_EQ(marked(), "hi there");
    EXPECT_EQ(shown(), std::vector<std::string>{"hi there"});
    // Calls the stored callback. The second answer equals the original, which is already listed
    // first, so only one is added.
    assistant->revisions[0].second({"Hello there.", "hi there"});
    EXPECT_EQ(shown(), (std::vector<std::string>{"hi there", "Hello there."}));
    press("2");
    EXPECT_EQ(client->text, "Hello there.");
    EXPECT_EQ(store->learnCalls, 0);
    EXPECT_FALSE(session->undoable());

    // The selection was taken into the composition, so escape has to put it back. The callback is
    // still held by the test and fires after that, when it must not reopen the composition or
    // change the text.
    client->select("again");
    session->revise(TextTask::translate(AssistLanguage::japanese));
    press("escape");  // the selection goes back unchanged
    EXPECT_EQ(client->text, "Hello there.again");
    assistant->revisions[1].second({"もう一度"});  // too late: ignored
    EXPECT_TRUE(session->isEmpty());
    EXPECT_EQ(client->text, "Hello there.again");
}

}  // namespace
}  // namespace ravo
