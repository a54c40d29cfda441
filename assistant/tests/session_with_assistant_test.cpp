// The input session asking the assistant over scripted models: what the user
// sees when answers come late or for a reading already typed past.

#include <gtest/gtest.h>

#include <algorithm>

#include "assistant/apple_language_assistant.h"
#include "platform/language_model/scripted_language_models.h"
#include "platform/log.h"
#include "platform/testing/temporary_folder.h"
#include "input/testing/scripted_engine.h"
#include "input/testing/session_rig.h"

namespace ravo {
namespace {

using json = nlohmann::ordered_json;
using Request = platform::ScriptedLanguageModels::Request;

// The newline after the reading ends the match: the rule for "zhongguoren" does not also catch
// "zhongguorenmin". The other three texts are empty, leaving the conversion as the one scripted
// text to look for.
json conversionRule(const std::string& reading, const std::string& conversion, double delay) {
    return {{"model", "privateCloudCompute"},
            {"prefix", "Input method composition in Chinese.\nReading (pinyin): " + reading + "\n"},
            {"content", {{"conversion", conversion}, {"japanese", ""}, {"chinese", ""}, {"english", ""}}},
            {"delay", delay}};
}

class SessionWithAssistant : public ::testing::Test, protected testing::SessionRig {
protected:
    platform::testing::TemporaryFolder folder{"ravo-session-assistant"};
    platform::UserDefaults defaults{"test", folder.path()};
    platform::NotificationCenter center;
    // Built from defaults and center, and defaults from folder, so these members must stay
    // declared in this order.
    PreferencesStore store{defaults, {"en"}, center};
    // Null until begin() runs, because each test brings its own rules.
    std::unique_ptr<platform::ScriptedLanguageModels> models;

    void SetUp() override { platform::LogStore::shared().setStderrLevel(platform::LogLevel::fault); }

    // Call once at the start of a test, before any key. The engine is registered and the settings
    // are updated before start() reads them; the assistant is attached last.
    void begin(const json& rules) {
        auto chinese = std::make_shared<testing::ScriptedEngine>(
            EngineTraits{EngineTraits::Composition::live, true, true, false});
        // The engine's own words differ from the scripted conversions (中国人 against 中國人), so
        // finding a scripted text in the list proves that it came from the model.
        chinese->words = {{"zhongguoren", "中国人"}, {"zhongguorenmin", "中国人民"}};
        source->engines[InputMode::chinese] = chinese;
        models = std::make_unique<platform::ScriptedLanguageModels>(
            loop, platform::ScriptedLanguageModels::Script::parse(
                      {{"entitlements", {{"com.apple.developer.private-cloud-compute", true}}},
                       {"models", {{"system", {{"available", true}}}, {"privateCloudCompute", {{"available", true}}}}},
                       {"rules", rules}}));
        // The session and the assistant read the same settings, as in the program.
        store.update([](Preferences& p) {
            p.languageModel = LanguageModelLevel::privateCloudCompute;
            p.modelForConversion = true;
        });
        start(store.preferences());
        session->setAssistant(std::make_shared<AppleLanguageAssistant>(store, *models, loop));
    }

    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& c : session->candidateList().candidates) out.push_back(c.text);
        return out;
    }
    bool shows(const std::string& text) const {
        // Kept in a local because begin() and end() must come from the same vector, and shown()
        // returns a new one at each call.
        const auto list = shown();
        return std::find(list.begin(), list.end(), text) != list.end();
    }
    void wait(double s) { loop.advance(platform::seconds(s)); }
};

TEST_F(SessionWithAssistant, AModelConversionJoinsTheCandidatesWhenItArrives) {
    begin(json::array({conversionRule("zhongguoren", "中國人", 1)}));
    press("zhongguoren");
    // The request is out by 0.5 s and its answer takes 1 s, so it cannot be there yet, but is due
    // by 1.5 s, where the next wait ends.
    wait(0.5);
    ASSERT_EQ(models->requests().size(), 1u);
    EXPECT_FALSE(shows("中國人"));
    wait(1);
    EXPECT_TRUE(shows("中國人"));
}

TEST_F(SessionWithAssistant, AnAnswerForAReadingTypedPastIsCancelledAndNeverShown) {
    begin(json::array({conversionRule("zhongguoren", "中國人", 2), conversionRule("zhongguorenmin", "中华人民", 1)}));
    press("zhongguoren");
    wait(0.5);  // the first request is out; its answer is due in 2 s
    press("min");
    // Runs to 5.5 s, well past the 2.5 s by which the first answer would have come, so its absence
    // is due to the cancellation and not to stopping early.
    wait(5);
    const auto sent = models->requests();
    // Fourteen letters make two requests, one for each pause in typing.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].outcome, Request::Outcome::cancelled);
    EXPECT_EQ(sent[1].outcome, Request::Outcome::answered);
    EXPECT_TRUE(shows("中华人民"));
    EXPECT_FALSE(shows("中國人"));
}

TEST_F(SessionWithAssistant, ACommitCancelsTheRequestInFlight) {
    begin(json::array({conversionRule("zhongguoren", "中國人", 2)}));
    press("zhongguoren");
    wait(0.5);
    // Commits at 0.5 s, before the answer can arrive.
    press("space");
    wait(5);
    ASSERT_EQ(models->requests().size(), 1u);
    EXPECT_EQ(models->requests()[0].outcome, Request::Outcome::cancelled);
    // The list must stay empty after the commit; a late answer must not bring candidates back for
    // text already committed.
    EXPECT_TRUE(session->candidateList().candidates.empty());
}

}  // namespace
}  // namespace ravo
