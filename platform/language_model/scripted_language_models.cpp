/*
 * Answers model requests from a list of rules, for use where no real model exists. A script is
 * parsed and checked once, then held in one state object that the services, their models and their
 * sessions share. A request picks its rule and outcome at once, is recorded, and reaches its
 * completion through the main loop after the rule's delay. Since models read the shared state on
 * each query, a changed availability shows in models already handed out.
 */
#include "platform/language_model/scripted_language_models.h"

#include "platform/files.h"
#include "platform/json.h"

namespace platform {

using Kind = LanguageModel::Kind;
using Request = ScriptedLanguageModels::Request;

// Shared by the models and their sessions; touched only on the loop's thread.
struct ScriptedLanguageModels::State {
    State(MainLoop& l, Script s) : loop(l), script(std::move(s)) {}
    MainLoop& loop;
    Script script;
    std::vector<Request> requests;
    std::size_t privateCloudModels = 0;

    // Gives a reference into the script, so callers see what setModelState last stored.
    const ModelState& model(Kind kind) const {
        return kind == Kind::system ? script.system : script.privateCloudCompute;
    }
    // The first rule whose conditions all hold wins, so order in the script matters: a rule with
    // no model, prompt or prefix matches everything and hides the rules after it. The pointer
    // refers into the script's rule list, which must not change while it is in use.
    const Rule* match(Kind kind, const std::string& prompt) const {
        for (const auto& rule : script.rules) {
            if (rule.model && *rule.model != kind) continue;
            if (rule.prompt && *rule.prompt != prompt) continue;
            // The comparison stops at the prompt's end, so a short prompt needs no length check:
            // prefix "Sum" against prompt "Su" compares "Su" with "Sum" and does not match. An
            // empty prefix matches every prompt.
            if (rule.prefix && prompt.compare(0, rule.prefix->size(), *rule.prefix) != 0) continue;
            return &rule;
        }
        return nullptr;
    }
};

namespace {

LanguageModelError scriptError(const std::string& what) { return LanguageModelError("ScriptError", what); }

// An unknown name throws instead of leaving the rule open to both models, so a misspelling cannot
// widen what a rule matches.
Kind kindNamed(const std::string& name) {
    if (name == "system") return Kind::system;
    if (name == "privateCloudCompute") return Kind::privateCloudCompute;
    throw scriptError("unknown model \"" + name + "\"");
}

// Only an absent key gives nullopt. A key that is present with null or another type throws, and
// the error names the key and the place it was found. Numbers convert among themselves, so a delay
// of 2 reads as 2.0.
template <typename T, typename Json>
std::optional<T> optionalField(const Json& object, const char* key, const char* where) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    try {
        return it->template get<T>();
    } catch (const nlohmann::json::exception&) {
        throw scriptError(std::string("\"") + key + "\" of " + where + " has the wrong type");
    }
}

ScriptedLanguageModels::ModelState modelState(const nlohmann::ordered_json& models, const char* name) {
    ScriptedLanguageModels::ModelState state;
    // This reason stays only when the script has no entry for the model; an entry replaces it
    // below.
    state.availability.reason = "not in the script";
    auto it = models.find(name);
    if (it == models.end()) return state;
    if (!it->is_object()) throw scriptError(std::string("model \"") + name + "\" is not an object");
    state.availability.isAvailable = optionalField<bool>(*it, "available", name).value_or(false);
    // An available model has an empty reason, and a "reason" in its entry is then not read at all.
    state.availability.reason = state.availability.isAvailable
                                    ? std::string()
                                    : optionalField<std::string>(*it, "reason", name).value_or("not available");
    state.quota.isLimitReached = optionalField<bool>(*it, "quotaLimitReached", name).value_or(false);
    return state;
}

// One conversation that remembers only its instructions: each prompt is matched by itself, so
// earlier requests do not influence the answer. Both respond methods go through answer and differ
// in what they record and in how they decode the rule's content.
class ScriptedSession final : public LanguageModelSession {
public:
    ScriptedSession(std::shared_ptr<ScriptedLanguageModels::State> state, Kind kind,
                    std::optional<std::string> instructions)
        : state_(std::move(state)), kind_(kind), instructions_(std::move(instructions)) {}

    void respond(const std::string& prompt, const GenerationSchema& schema, bool includeSchemaInPrompt,
                 const GenerationOptions& options, CancellationToken cancellation,
                 std::function<void(LanguageModelOutcome<GeneratedContent>)> completion) override {
        answer<GeneratedContent>(Request{kind_, instructions_, prompt, schema, includeSchemaInPrompt, options},
                                 std::move(cancellation), std::move(completion),
                                 [](const nlohmann::ordered_json& content) -> LanguageModelOutcome<GeneratedContent> {
                                     // The schema is recorded but not compared with the answer. A
                                     // missing or mistyped property therefore shows only when the
                                     // caller reads it through GeneratedContent.
                                     if (!content.is_object())
                                         return LanguageModelError("DecodingFailure", "the answer is not an object");
                                     return GeneratedContent{std::nullopt, content};
                                 });
    }

    void respond(const std::string& prompt, const GenerationOptions& options, CancellationToken cancellation,
                 std::function<void(LanguageModelOutcome<std::string>)> completion) override {
        // A plain request has no schema, so it is recorded with nullopt and false in those places.
        answer<std::string>(Request{kind_, instructions_, prompt, std::nullopt, false, options},
                            std::move(cancellation), std::move(completion),
                            [](const nlohmann::ordered_json& content) -> LanguageModelOutcome<std::string> {
                                if (!content.is_string())
                                    return LanguageModelError("DecodingFailure", "the answer is not a text");
                                return content.get<std::string>();
                            });
    }

private:
    // Settles the outcome now and delivers it later. The model's availability is not consulted, so
    // a matching rule answers even for a model reported as unavailable.
    template <typename T, typename Decode>
    void answer(Request request, CancellationToken cancellation,
                std::function<void(LanguageModelOutcome<T>)> completion, Decode decode) {
        auto& state = *state_;
        const Rule* rule = state.match(kind_, request.prompt);
        // This error stands unless a rule matches, and with no rule the delay stays zero; the
        // failure still travels through the loop.
        LanguageModelOutcome<T> outcome = LanguageModelError("NoMatchingRule", "no rule answers the prompt");
        double delay = 0;
        if (rule) {
            delay = rule->delay;
            if (rule->error) outcome = LanguageModelError(*rule->error, rule->message);
            else outcome = decode(*rule->content);
        }
        // The task keeps an index because later requests can make the vector reallocate, which
        // would leave a reference dangling. Entries must therefore not be removed or reordered
        // while tasks are pending.
        const std::size_t index = state.requests.size();
        state.requests.push_back(std::move(request));
        // The captured state keeps the record alive even if the session and the services are gone
        // before the delay ends. The lambda is mutable so that it can move the outcome out.
        state.loop.postAfter(seconds(delay), [state = state_, index, cancellation, outcome = std::move(outcome),
                                              completion = std::move(completion)]() mutable {
            auto& recorded = state->requests[index];
            // Tested after the delay, so a cancel during the wait is recorded and the completion
            // does not run.
            if (cancellation.isCancelled()) {
                recorded.outcome = Request::Outcome::cancelled;
                return;
            }
            // Index 0 is the answer and index 1 the error. The record is written before the
            // completion runs, because the move empties the outcome and the completion may send
            // another request, which can invalidate this reference.
            recorded.outcome = outcome.index() == 0 ? Request::Outcome::answered : Request::Outcome::failed;
            completion(std::move(outcome));
        });
    }

    using Rule = ScriptedLanguageModels::Rule;
    std::shared_ptr<ScriptedLanguageModels::State> state_;
    Kind kind_;
    std::optional<std::string> instructions_;
};

class ScriptedModel final : public LanguageModel {
public:
    ScriptedModel(std::shared_ptr<ScriptedLanguageModels::State> state, Kind kind)
        : state_(std::move(state)), kind_(kind) {}
    Kind kind() const override { return kind_; }
    ModelAvailability availability() const override { return state_->model(kind_).availability; }
    QuotaUsage quotaUsage() const override { return state_->model(kind_).quota; }
    std::shared_ptr<LanguageModelSession> makeSession(std::optional<std::string> instructions) const override {
        return std::make_shared<ScriptedSession>(state_, kind_, std::move(instructions));
    }

private:
    std::shared_ptr<ScriptedLanguageModels::State> state_;
    Kind kind_;
};

}  // namespace

// Builds a script from JSON and throws ScriptError at the first part that does not fit, so no
// half-read script gets out. Absent parts take defaults: supported, both models unavailable, no
// rules.
ScriptedLanguageModels::Script ScriptedLanguageModels::Script::parse(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw scriptError("the script is not a JSON object");
    Script script;
    script.supported = optionalField<bool>(json, "supported", "the script").value_or(true);
    if (auto it = json.find("entitlements"); it != json.end()) {
        if (!it->is_object()) throw scriptError("\"entitlements\" is not an object");
        script.entitlements = nlohmann::json(*it);
    }
    // The default covers an absent key only; a "models" that is null or a list is refused by the
    // check below.
    const auto models = json.value("models", nlohmann::ordered_json::object());
    if (!models.is_object()) throw scriptError("\"models\" is not an object");
    script.system = modelState(models, "system");
    script.privateCloudCompute = modelState(models, "privateCloudCompute");
    const auto rules = json.value("rules", nlohmann::ordered_json::array());
    if (!rules.is_array()) throw scriptError("\"rules\" is not a list");
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto& r = rules[i];
        // Rules are counted from one in messages, so index 0 is reported as "rule 1".
        const std::string where = "rule " + std::to_string(i + 1);
        if (!r.is_object()) throw scriptError(where + " is not an object");
        Rule rule;
        if (auto model = optionalField<std::string>(r, "model", where.c_str())) rule.model = kindNamed(*model);
        rule.prompt = optionalField<std::string>(r, "prompt", where.c_str());
        rule.prefix = optionalField<std::string>(r, "prefix", where.c_str());
        rule.error = optionalField<std::string>(r, "error", where.c_str());
        rule.message = optionalField<std::string>(r, "message", where.c_str()).value_or("scripted failure");
        rule.delay = optionalField<double>(r, "delay", where.c_str()).value_or(0);
        // Any JSON value is accepted here, since the kind of request that will match is not yet
        // known. A text answers plain requests and an object structured ones; a mismatch becomes a
        // DecodingFailure when the request is made.
        if (auto it = r.find("content"); it != r.end()) rule.content = *it;
        // Equal flags mean both or neither is present, and either case is refused.
        if (rule.content.has_value() == rule.error.has_value())
            throw scriptError(where + " needs either \"content\" or \"error\"");
        if (rule.delay < 0) throw scriptError(where + " has a negative delay");
        script.rules.push_back(std::move(rule));
    }
    return script;
}

ScriptedLanguageModels::Script ScriptedLanguageModels::Script::load(const std::filesystem::path& file) {
    const auto json = parseJSON(readFile(file));
    // Bad syntax and nesting beyond parseJSON's default depth both come back as a discarded value,
    // so both give this message.
    if (json.is_discarded()) throw scriptError("not JSON: " + file.string());
    return parse(nlohmann::ordered_json(json));
}

ScriptedLanguageModels::ScriptedLanguageModels(MainLoop& loop, Script script)
    : state_(std::make_shared<State>(loop, std::move(script))) {}

bool ScriptedLanguageModels::isSupported() const { return state_->script.supported; }

// The model is kept for later calls and, unlike the private cloud handles, is not counted.
std::shared_ptr<LanguageModel> ScriptedLanguageModels::systemModel() {
    if (!system_) system_ = std::make_shared<ScriptedModel>(state_, Kind::system);
    return system_;
}

std::shared_ptr<LanguageModel> ScriptedLanguageModels::makePrivateCloudModel() {
    ++state_->privateCloudModels;
    return std::make_shared<ScriptedModel>(state_, Kind::privateCloudCompute);
}

// Returns a copy, so a list taken while a request is waiting does not show its later outcome.
std::vector<Request> ScriptedLanguageModels::requests() const { return state_->requests; }

std::size_t ScriptedLanguageModels::privateCloudModelsMade() const { return state_->privateCloudModels; }

// Replaces availability and quota together, so a caller that changes one must also supply the
// other.
void ScriptedLanguageModels::setModelState(Kind kind, ModelState state) {
    (kind == Kind::system ? state_->script.system : state_->script.privateCloudCompute) = std::move(state);
}

// Gives the raw value; hasEntitlement decides whether it grants anything, so a number 1 or a text
// "true" does not count as granted.
std::optional<nlohmann::json> ScriptedLanguageModels::entitlementValue(const std::string& name) const {
    auto it = state_->script.entitlements.find(name);
    if (it == state_->script.entitlements.end()) return std::nullopt;
    return *it;
}

}  // namespace platform
