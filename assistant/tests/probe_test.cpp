/*
 * Runs the language model probe over scripted or unavailable models and checks what it prints,
 * which requests it sends and whether it succeeds. A test hands a JSON setup to the fixture's
 * probe(), which scripts the models, starts the probe and moves the manual clock until the
 * callback delivers a result. The printed text gathers in one stream, which the tests compare with
 * the expected report. The folder given to the probe for its settings suites is then searched for
 * leftovers. The last test leaves the manual clock and uses the blocking runner on a real main
 * loop.
 */
#include <sstream>

#include "assistant/language_model_probe.h"
#include "assistant/tests/assistant_rig.h"
#include "platform/files.h"

namespace ravo::testing {
namespace {

using json = nlohmann::ordered_json;

class ProbeTest : public AssistantRig {
protected:
    // Just a path: the fixture does not create the folder, so a test may put a folder, a plain
    // file or nothing there before probing.
    std::filesystem::path suites = folder / "defaults";
    // Collects the output of every probe in a test, so a test that compares several runs has to
    // empty it in between.
    std::ostringstream out;

    // Runs the probe to its end on the manual clock; the result flag.
    std::optional<bool> probe(platform::LanguageModels& with) {
        // Stays empty if the callback has not come after 100 steps. An empty optional equals
        // neither true nor false, so a probe that hangs fails either expectation instead of
        // passing as a failed probe.
        std::optional<bool> result;
        probeLanguageModels(with, loop, suites, out, [&](bool r) { result = r; });
        for (int i = 0; i < 100 && !result; ++i) wait(1);
        return result;
    }
    // The levels probed do not depend on the off passed here: the tests below still expect
    // sections for onDevice and privateCloudCompute.
    std::optional<bool> probe(const json& setup) {
        script(setup, LanguageModelLevel::off);
        return probe(*models);
    }
    bool suitesLeft() const {
        // directory_iterator throws on a missing path, and a probe that stopped early may not have
        // created the folder, so a missing folder counts as nothing left.
        if (!std::filesystem::exists(suites)) return false;
        for (const auto& entry : std::filesystem::directory_iterator(suites))
            if (entry.path().filename().string().starts_with("ravo-probe-")) return true;
        return false;
    }
};

// Matches one whole prompt, not a prefix, so other translation requests need rules of their own.
// The delay of 1.5 is what the report shows as "1.500 seconds".
const json translationRule = {{"prompt", "Translate the text into English.\n\nText:\n今日はいい天気ですね。"},
                              {"content", {{"texts", {"Nice weather today, isn't it?"}}}},
                              {"delay", 1.5}};

TEST_F(ProbeTest, OnThisPlatformItReportsTheModelsUnavailableAndFails) {
    platform::UnavailableLanguageModels none(loop);
    EXPECT_EQ(probe(none), false);
    EXPECT_EQ(out.str(),
              "On this computer: unavailable (no language model on this platform)\n"
              "Cloud model: not available here\n");
    EXPECT_FALSE(suitesLeft());
}

TEST_F(ProbeTest, NoModelThatCanAnswerPrintsOnlyTheAvailability) {
    struct Case {
        const char* name;
        json setup;
        std::string printed;
    } cases[] = {
        {"no entitlement, the system model unavailable",
         {{"models", {{"system", {{"available", false}, {"reason", "modelNotReady"}}}}}},
         "On this computer: unavailable (modelNotReady)\nCloud model: not available here\n"},
        {"both models unavailable", bothModelsUsable(), ""},
    };
    // Both models start out usable and are then overridden with different reasons, so a report
    // that swapped the two would not match.
    cases[1].setup["models"]["system"] = {{"available", false}, {"reason", "deviceNotEligible"}};
    cases[1].setup["models"]["privateCloudCompute"] = {{"available", false}, {"reason", "modelNotReady"}};
    cases[1].printed =
        "On this computer: unavailable (deviceNotEligible)\n"
        "Cloud model: unavailable (modelNotReady), quota limit reached: false\n";
    for (auto& c : cases) {
        // Without this the second case would be compared with the text of both runs.
        out.str("");
        EXPECT_EQ(probe(c.setup), false) << c.name;
        EXPECT_EQ(out.str(), c.printed) << c.name;
        EXPECT_TRUE(requests().empty()) << c.name;
        EXPECT_FALSE(suitesLeft()) << c.name;
    }
}

// The system model is marked available on purpose: "supported" being false must win, leaving no
// availability lines and no requests.
TEST_F(ProbeTest, AnUnsupportedSystemPrintsOneLine) {
    EXPECT_EQ(probe(json{{"supported", false}, {"models", {{"system", {{"available", true}}}}}}), false);
    EXPECT_EQ(out.str(), "This system offers no language model.\n");
    EXPECT_TRUE(requests().empty());
}

// The sample prompt fits both translationRule and the later English prefix rule. The expected text
// shows the first answering the sample, and the prefix rule the suggestion. The clock moves in
// steps of 1, yet 1.500 is printed, so the time is taken when the answer comes, not when a step
// ends.
TEST_F(ProbeTest, WithoutTheEntitlementOnlyTheOnDeviceLevelRuns) {
    const json setup = {
        {"models", {{"system", {{"available", true}}}}},
        {"rules",
         {translationRule,
          {{"prefix", "Translate the text into Chinese"}, {"content", {{"texts", {"贵社的记者"}}}}},
          {{"prefix", "Translate the text into English"}, {"content", {{"texts", {"The reporter"}}}}}}}};
    EXPECT_EQ(probe(setup), true);
    EXPECT_EQ(out.str(),
              "On this computer: available\n"
              "Cloud model: not available here\n"
              "— onDevice\n"
              "  translate: [\"Nice weather today, isn't it?\"] (1.500 seconds)\n"
              "  suggestions: CompositionSuggestions(conversions: [], translations: [chinese: \"贵社的记者\", english: "
              "\"The reporter\"])\n");
    // Stronger than finding no cloud request: without the entitlement the cloud model must not
    // even be created.
    EXPECT_EQ(models->privateCloudModelsMade(), 0u);
    EXPECT_FALSE(suitesLeft());
}

// The on-device model fails each translation here, which gives empty lists under its heading,
// while the cloud model answers. The result is still true, so one working level is enough.
TEST_F(ProbeTest, WithTheEntitlementItAsksDirectlyAndProbesBothLevels) {
    auto setup = bothModelsUsable(
        {{{"model", "privateCloudCompute"}, {"prompt", "Reply with the single word: ready"}, {"content", "ready"}},
         {{"model", "privateCloudCompute"},
          {"prefix", "Input method composition"},
          {"content", {{"conversion", "記者が"}, {"japanese", ""}, {"chinese", "记者"}, {"english", "Reporter"}}}},
         {{"model", "privateCloudCompute"}, {"prefix", "Translate"}, {"content", {{"texts", {"Fine day"}}}}},
         {{"model", "system"}, {"prefix", "Translate"}, {"error", "GenerationError"}}});
    setup["models"]["privateCloudCompute"]["quotaLimitReached"] = false;
    EXPECT_EQ(probe(setup), true);
    EXPECT_EQ(out.str(),
              "On this computer: available\n"
              "Cloud model: available, quota limit reached: false\n"
              "Cloud model direct: ready\n"
              "— onDevice\n"
              "  translate: [] (0.000 seconds)\n"
              "  suggestions: CompositionSuggestions(conversions: [], translations: [])\n"
              "— privateCloudCompute\n"
              "  translate: [\"Fine day\"] (0.000 seconds)\n"
              "  suggestions: CompositionSuggestions(conversions: [\"記者が\"], translations: [chinese: \"记者\", "
              "english: \"Reporter\"])\n");
    const auto sent = requests();
    // Stops the test before sent[0] is read from an empty list.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].prompt, "Reply with the single word: ready");
    EXPECT_FALSE(sent[0].instructions);  // a session with no instructions
    EXPECT_FALSE(sent[0].schema);        // a plain-text answer
    EXPECT_EQ(sent[0].options, platform::GenerationOptions{});
    EXPECT_FALSE(suitesLeft());
}

// The direct request goes out even though the cloud model reports itself unavailable, and the
// printed line carries the scripted message, not the error's name. No rule answers a translation,
// so the result is false.
TEST_F(ProbeTest, AFailedDirectRequestPrintsTheErrorAndGoesOn) {
    auto setup = bothModelsUsable({{{"prompt", "Reply with the single word: ready"},
                                    {"error", "NetworkError"},
                                    {"message", "the network connection was lost"}}});
    setup["models"]["privateCloudCompute"] = {{"available", false}, {"reason", "modelNotReady"}};
    EXPECT_EQ(probe(setup), false);
    const std::string text = out.str();
    EXPECT_NE(text.find("Cloud model: unavailable (modelNotReady), quota limit reached: false\n"
                        "Cloud model direct: the network connection was lost\n"
                        "— onDevice\n"),
              std::string::npos)
        << text;
    // The cloud level keeps its section after the direct request failed.
    EXPECT_NE(text.find("— privateCloudCompute\n"), std::string::npos);
}

TEST_F(ProbeTest, TheApplicationsOwnPreferencesAreLeftAlone) {
    std::filesystem::create_directories(suites);
    platform::UserDefaults own("com.vessmark.inputmethod.Ravo", suites);
    PreferencesStore ownStore(own, {"en"}, center);
    // Read after the store is built, so whatever building it writes belongs to the baseline and is
    // not blamed on the probe.
    const auto before = platform::readFile(own.file());
    int announced = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        std::string(PreferencesStore::didChangeNotification), nullptr, [&](const platform::Notification&) { ++announced; });
    probe(json{{"models", {{"system", {{"available", true}}}}}, {"rules", {translationRule}}});
    EXPECT_EQ(platform::readFile(own.file()), before);
    // Preference changes the probe makes for its own runs must not reach observers on the
    // process-wide center.
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(suitesLeft());
    // Nothing but the program's own settings file (and its lock).
    for (const auto& entry : std::filesystem::directory_iterator(suites))
        EXPECT_TRUE(entry.path() == own.file() || entry.path() == own.lockFile()) << entry.path();
}

TEST_F(ProbeTest, ALevelWhoseSuiteCannotBeOpenedIsSkippedSilently) {
    // A plain file where the folder should be keeps any suite from being opened. The level then
    // prints no heading and sends nothing. suitesLeft() is not used here because
    // directory_iterator would throw on a file.
    platform::atomicWrite(suites, "not a folder");
    EXPECT_EQ(probe(json{{"models", {{"system", {{"available", true}}}}}, {"rules", {translationRule}}}), false);
    EXPECT_EQ(out.str(), "On this computer: available\nCloud model: not available here\n");
    EXPECT_TRUE(requests().empty());
}

TEST_F(ProbeTest, TheBlockingRunnerGivesTheExitStatus) {
    // The system clock here: the scripted answers come at once.
    platform::MainLoop realLoop;
    // The runner blocks until the probe ends, so nobody could move a manual clock meanwhile; these
    // models therefore run on realLoop.
    platform::ScriptedLanguageModels scripted(
        realLoop, platform::ScriptedLanguageModels::Script::parse(
                      {{"models", {{"system", {{"available", true}}}}},
                       {"rules", {{{"prefix", "Translate"}, {"content", {{"texts", {"Fine"}}}}}}}}));
    // Success becomes 0 and failure 1, as a process exit status expects, the reverse of the bool
    // that probe() returns.
    EXPECT_EQ(runLanguageModelProbe(scripted, realLoop, suites, out), 0);
    platform::UnavailableLanguageModels none(realLoop);
    EXPECT_EQ(runLanguageModelProbe(none, realLoop, suites, out), 1);
    EXPECT_FALSE(suitesLeft());
}

}  // namespace
}  // namespace ravo::testing
