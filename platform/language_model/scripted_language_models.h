#pragma once
// Language models that answer from a rule file, for tests and for a person who
// names the file; every request is recorded. The file is a JSON object:
//
//   {"supported": true,
//    "entitlements": {"com.apple.developer.private-cloud-compute": true},
//    "models": {"system": {"available": true},
//               "privateCloudCompute": {"available": false, "reason": "...", "quotaLimitReached": false}},
//    "rules": [{"model": "system", "prompt": "exact prompt", "content": {...}, "delay": 1.5},
//              {"prefix": "Translate", "error": "GenerationError", "message": "..."}]}
//
// Every key is optional (models default to unavailable). A request takes the
// first rule whose model (when given) and prompt (exact) or prefix match; its
// answer is "content" (an object for a structured request, a string for a plain
// one) or a failure of the type "error", delivered after "delay" seconds on the
// loop's clock. A request no rule matches fails with "NoMatchingRule".

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/language_model/language_model.h"

namespace platform {

class ScriptedLanguageModels final : public LanguageModels {
public:
    struct Rule {
        std::optional<LanguageModel::Kind> model;
        std::optional<std::string> prompt;
        std::optional<std::string> prefix;
        std::optional<nlohmann::ordered_json> content;
        std::optional<std::string> error;
        std::string message;
        double delay = 0;
    };
    struct ModelState {
        ModelAvailability availability;
        QuotaUsage quota;
    };
    struct Script {
        bool supported = true;
        nlohmann::json entitlements = nlohmann::json::object();
        ModelState system;
        ModelState privateCloudCompute;
        std::vector<Rule> rules;

        // Throws LanguageModelError "ScriptError" naming what is wrong.
        static Script parse(const nlohmann::ordered_json& json);
        // Throws FileError when unreadable, LanguageModelError when malformed.
        static Script load(const std::filesystem::path& file);
    };

    struct Request {
        enum class Outcome { pending, answered, failed, cancelled };
        LanguageModel::Kind model;
        std::optional<std::string> instructions;
        std::string prompt;
        std::optional<GenerationSchema> schema;  // none for a plain-text request
        bool includeSchemaInPrompt = false;
        GenerationOptions options;
        Outcome outcome = Outcome::pending;
    };

    // `loop` runs the answers and outlives the models.
    ScriptedLanguageModels(MainLoop& loop, Script script);

    bool isSupported() const override;
    std::shared_ptr<LanguageModel> systemModel() override;
    std::shared_ptr<LanguageModel> makePrivateCloudModel() override;

    // Every request so far, in the order made.
    std::vector<Request> requests() const;
    // How many private cloud handles were created.
    std::size_t privateCloudModelsMade() const;
    // Changes what the models report from now on (rules stay).
    void setModelState(LanguageModel::Kind kind, ModelState state);

    struct State;

protected:
    std::optional<nlohmann::json> entitlementValue(const std::string& name) const override;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<LanguageModel> system_;
};

}  // namespace platform
