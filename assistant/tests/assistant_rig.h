/*
 * Gives the assistant tests a fixture in which time moves only when a test advances the clock. A
 * test first calls script() to load the models' answers and set the level, then asks through
 * suggest() or revise(), and finally reads back the requests sent and the lines logged. Each
 * script() call replaces models and assistant but keeps the store, clock and loop.
 */
#pragma once
// An assistant over scripted models on a manual clock, with its own
// preferences and a log read back per test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assistant/apple_language_assistant.h"
#include "core/log.h"
#include "platform/language_model/scripted_language_models.h"
#include "platform/testing/temporary_folder.h"

namespace ravo::testing {

using Kind = platform::LanguageModel::Kind;
using Request = platform::ScriptedLanguageModels::Request;

// With the default empty rules both models are available, but a prompt sent to them fails with
// NoMatchingRule.
inline nlohmann::ordered_json bothModelsUsable(nlohmann::ordered_json rules = nlohmann::ordered_json::array()) {
    return {{"entitlements", {{"com.apple.developer.private-cloud-compute", true}}},
            {"models", {{"system", {{"available", true}}}, {"privateCloudCompute", {{"available", true}}}}},
            {"rules", std::move(rules)}};
}

class AssistantRig : public ::testing::Test {
protected:
    // Members are declared after what they refer to, so destruction runs from the assistant back
    // to the clock.
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    platform::testing::TemporaryFolder folder{"ravo-assistant"};
    platform::UserDefaults defaults{"test", folder.path()};
    platform::NotificationCenter center;
    PreferencesStore store{defaults, {"en"}, center};
    std::unique_ptr<platform::ScriptedLanguageModels> models;
    std::unique_ptr<AppleLanguageAssistant> assistant;

    void SetUp() override {
        // The log store is shared by the whole process, so entries of an earlier test would
        // otherwise show up in logLines().
        platform::LogStore::shared().setStderrLevel(platform::LogLevel::fault);
        platform::LogStore::shared().clear();
    }

    void script(const nlohmann::ordered_json& json, LanguageModelLevel level) {
        // The old assistant refers to the old models, so it goes before they are replaced.
        assistant.reset();
        models = std::make_unique<platform::ScriptedLanguageModels>(loop,
                                                                    platform::ScriptedLanguageModels::Script::parse(json));
        store.update([level](Preferences& p) { p.languageModel = level; });
        assistant = std::make_unique<AppleLanguageAssistant>(store, *models, loop);
    }

    std::vector<Request> requests() const { return models->requests(); }

    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        for (const auto& e : platform::LogStore::shared().entries(Log::subsystem)) lines.push_back(e.message);
        return lines;
    }

    // Runs every answer due within `s` seconds.
    void wait(double s) { loop.advance(platform::seconds(s)); }

    // An empty optional means no answer came within the virtual time; an answer with nothing in it
    // is still an answer. The callback writes to a local, so the answer must not arrive later than
    // `within`.
    std::optional<CompositionSuggestions> suggest(const CompositionRequest& request, double within = 10) {
        std::optional<CompositionSuggestions> answer;
        assistant->suggest(request, [&](CompositionSuggestions s) { answer = std::move(s); });
        wait(within);
        return answer;
    }

    std::optional<std::vector<std::string>> revise(const TextTask& task, const std::string& text, double within = 10) {
        std::optional<std::vector<std::string>> answer;
        assistant->revise(task, text, [&](std::vector<std::string> r) { answer = std::move(r); });
        wait(within);
        return answer;
    }
};

// The defaults ask for a conversion and two translations, in the order Chinese, English.
inline CompositionRequest kishaRequest(bool convert = true,
                                       std::vector<AssistLanguage> translations = {AssistLanguage::chinese,
                                                                                   AssistLanguage::english}) {
    return CompositionRequest(InputMode::japanese, "きしゃのきしゃがきしゃできしゃした", "貴社の記者が汽車で帰社した", "",
                              convert, std::move(translations));
}

}  // namespace ravo::testing
